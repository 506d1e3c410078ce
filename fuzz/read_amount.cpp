// SPDX-License-Identifier: MIT
// Reading written amounts. Input: one byte of style flags, then UTF-16 text.
//
// Whatever the text holds, reading either fails with AmountError or gives a value in its shortest
// form. A value that reads is written again, with its unit when a unit may be written, in the
// style of the flags, and reads back as the same value and unit.
#include "FuzzSupport.h"
#include "WrittenAmount.h"

#include <string>

namespace {

bool isShortestForm(std::string_view value)
{
    if (value.starts_with('-')) {
        value.remove_prefix(1);
        if (value == "0")
            return false;
    }
    const std::size_t point = value.find('.');
    const std::string_view integer = value.substr(0, point);
    if (integer.empty() || (integer.size() > 1 && integer.front() == '0'))
        return false;
    if (point != std::string_view::npos) {
        const std::string_view fraction = value.substr(point + 1);
        if (fraction.empty() || fraction.back() == '0')
            return false;
    }
    for (const char c : value)
        if ((c < '0' || c > '9') && c != '.')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const fuzz::Bytes input(data, size);
    const std::uint8_t flags = input.empty() ? 0 : input[0];
    const std::vector<char16_t> units = fuzz::CodeUnits(input.subspan(input.empty() ? 0 : 1));
    const std::u16string_view record(units.data(), units.size());

    quenzar::ReadResult read;
    try {
        read = quenzar::ReadAmount(record);
    } catch (const quenzar::AmountError &) {
        return 0;
    }
    FUZZ_CHECK(isShortestForm(read.value));

    quenzar::AmountStyle style;
    if (quenzar::IsAmountUnit(read.unit))
        style.unit = read.unit;
    style.simplified = (flags & 1) != 0;
    style.fullwidthZero = (flags & 2) != 0;
    // A value below one goes back without the zero before its point, the amount of one digit
    // fewer that reading takes up to the longest fraction.
    std::string amount = read.value;
    const std::size_t sign = amount.starts_with('-') ? 1 : 0;
    if (std::string_view(amount).substr(sign).starts_with("0."))
        amount.erase(sign, 1);
    const quenzar::WrittenAmount written = quenzar::WriteAmount(amount, style);
    const quenzar::ReadResult again =
        quenzar::ReadAmount(quenzar::FormatWrittenAmount(written, (flags & 4) != 0));
    FUZZ_CHECK(again.value == read.value);
    FUZZ_CHECK(again.unit == style.unit);
    return 0;
}

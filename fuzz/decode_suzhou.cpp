// SPDX-License-Identifier: MIT
// Reading Suzhou text back into digits. Input: four bytes of a number, then UTF-16 text.
//
// The text, whatever it holds, reads as ASCII digits only, and as no more digits than it has code
// units unless it is one whole fixed form, which reads as its value. The number, written by the
// forward conversion from its decimal text, reads back as the digits of its magnitude.
#include "Blanks.h"
#include "FuzzSupport.h"
#include "IntegerRule.h"
#include "SuzhouDecoder.h"
#include "SuzhouEncoder.h"
#include "SuzhouGlyphs.h"

#include <optional>
#include <string>

namespace {

// The value of the fixed form that @p text is, apart from blanks, or nothing.
std::optional<std::int32_t> wholeFixedForm(std::u16string_view text)
{
    while (!text.empty() && quenzar::IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && quenzar::IsBlank(text.back()))
        text.remove_suffix(1);

    // Variant signs that count as the ones of the table inside a whole form.
    std::u16string signs;
    for (const char16_t c : text) {
        switch (c) {
        case u'〸':
            signs += u'十';
            break;
        case u'〹':
        case u'廿':
            signs += u'卄';
            break;
        case u'〺':
            signs += u'卅';
            break;
        case u'萬':
            signs += u'万';
            break;
        case u'〇':
            signs += u'０';
            break;
        default:
            signs += c;
        }
    }
    for (const quenzar::RoundForm &entry : quenzar::RoundForms)
        if (entry.form == signs) return entry.value;
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto [value, rest] = fuzz::SplitValue({data, size});
    const std::vector<char16_t> units = fuzz::CodeUnits(rest);
    const std::u16string_view text(units.data(), units.size());

    const std::string digits = quenzar::DecodeSuzhou(text);
    for (const char c : digits)
        FUZZ_CHECK(c >= '0' && c <= '9');
    if (const auto fixed = wholeFixedForm(text))
        FUZZ_CHECK(digits == std::to_string(*fixed));
    else
        FUZZ_CHECK(digits.size() <= text.size());

    const std::u16string written = quenzar::EncodeSuzhou(value, quenzar::DecimalText(value));
    const std::int64_t magnitude = value < 0 ? -std::int64_t(value) : value;
    FUZZ_CHECK(quenzar::DecodeSuzhou(written) == std::to_string(magnitude));
    return 0;
}

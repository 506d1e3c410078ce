// SPDX-License-Identifier: MIT
// The integer-reading rule against a plain model of it. The rule reads digit by digit within
// 32 bits; the model strips the blanks, the sign and the prefix, checks the digit set, counts the
// significant digits and only then computes, on 64 bits. Both must agree on every text: accepted
// or rejected, the value, and whether a hexadecimal prefix was read.
#include "FuzzSupport.h"
#include "IntegerRule.h"

#include <optional>

namespace {

using quenzar::IntegerReading;

// The value of @p c as a digit of @p base, or -1.
int digitValue(char c, int base)
{
    constexpr std::string_view digits = "0123456789abcdefABCDEF";
    const std::size_t at = digits.find(c);
    if (at == std::string_view::npos) return -1;
    const int value = at < 16 ? int(at) : int(at) - 6;
    return value < base ? value : -1;
}

std::optional<IntegerReading> model(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);

    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') text.remove_prefix(1);

    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (digitValue(c, base) < 0) return std::nullopt;

    const std::size_t firstSignificant = text.find_first_not_of('0');
    const std::string_view significant = firstSignificant == std::string_view::npos
                                             ? std::string_view()
                                             : text.substr(firstSignificant);
    if (significant.size() > (base == 16 ? 8u : 10u)) return std::nullopt;
    std::int64_t magnitude = 0;
    for (const char c : significant)
        magnitude = magnitude * base + digitValue(c, base);

    constexpr std::int64_t twoTo31 = std::int64_t(1) << 31;
    constexpr std::int64_t twoTo32 = std::int64_t(1) << 32;
    if (base == 16) {
        // Eight hex digits are 32 bits of two's complement; a "-" negates them modulo 2^32.
        const std::int64_t bits = negative ? (twoTo32 - magnitude) % twoTo32 : magnitude;
        const std::int64_t value = bits >= twoTo31 ? bits - twoTo32 : bits;
        return IntegerReading{std::int32_t(value), true};
    }
    if (magnitude > (negative ? twoTo31 : twoTo31 - 1)) return std::nullopt;
    return IntegerReading{std::int32_t(negative ? -magnitude : magnitude), false};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = fuzz::AsText({data, size});
    const std::optional<IntegerReading> reading = quenzar::ParseInteger(text);
    const std::optional<IntegerReading> expected = model(text);
    FUZZ_CHECK(reading.has_value() == expected.has_value());
    if (!reading) return 0;
    FUZZ_CHECK(reading->value == expected->value);
    FUZZ_CHECK(reading->hexadecimal == expected->hexadecimal);

    // The decimal text of any value read is itself read back as that value.
    const auto again = quenzar::ParseInteger(quenzar::DecimalText(reading->value));
    FUZZ_CHECK(again == (IntegerReading{reading->value, false}));
    return 0;
}

// SPDX-License-Identifier: MIT
#include "IntegerRule.h"

#include <charconv>

namespace quenzar {

namespace {

// Turns the text of a number into a 32-bit value and a value back into decimal text. ParseInteger
// moves one index past blanks, sign and prefix, then runs either the hexadecimal or the decimal
// digit loop to the end of the text. It reports a rejection as an empty optional, which
// ReadInteger turns into an EConvertError. The reading's hexadecimal flag later tells
// ForwardDigitText whether the typed digits can be used as they are.
int hexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<IntegerReading> ParseInteger(std::string_view text) noexcept
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hexadecimal = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hexadecimal = true;
        i += 1;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hexadecimal = true;
        i += 2;
    }
    // No digit is left to read: "", "-", "$" and "0x" all stop here, while a lone "0" goes on
    // because it needs an x to count as a prefix.
    if (i == n)
        return std::nullopt;

    std::uint32_t magnitude = 0;
    if (hexadecimal) {
        for (; i < n; ++i) {
            const int digit = hexDigit(text[i]);
            // Tested before multiplying: 0x0FFFFFFF * 16 + 15 is 0xFFFFFFFF, so the product cannot
            // wrap. Leading zeros keep the magnitude at 0 and are not limited.
            if (digit < 0 || magnitude > 0x0FFFFFFFu)
                return std::nullopt;
            magnitude = magnitude * 16 + static_cast<std::uint32_t>(digit);
        }
        // The 32 bits are a two's-complement number; a "-" negates them modulo 2^32.
        const std::uint32_t bits = negative ? 0u - magnitude : magnitude;
        return IntegerReading{static_cast<std::int32_t>(bits), true};
    }

    for (; i < n; ++i) {
        const char c = text[i];
        // The largest magnitude let through gives at most 2147483649, which still fits in 32
        // unsigned bits; the exact limit is tested after the loop.
        if (c < '0' || c > '9' || magnitude > 214748364u)
            return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (magnitude > (negative ? 2147483648u : 2147483647u))
        return std::nullopt;
    const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : magnitude;
    return IntegerReading{static_cast<std::int32_t>(value), false};
}

namespace {

std::string invalidIntegerMessage(std::string_view text)
{
    const std::size_t slot = InvalidIntegerMessage.find("%s");
    std::string message(InvalidIntegerMessage.substr(0, slot));
    message += text;
    message += InvalidIntegerMessage.substr(slot + 2);
    return message;
}

} // namespace

EConvertError::EConvertError(std::string_view text)
    : std::runtime_error(invalidIntegerMessage(text)), m_message(invalidIntegerMessage(text))
{
}

IntegerReading ReadInteger(std::string_view text)
{
    if (const auto reading = ParseInteger(text))
        return *reading;
    throw EConvertError(text);
}

std::string DecimalText(std::int32_t value)
{
    // Room for the eleven characters of -2147483648; to_chars writes no terminator, so the length
    // comes from its end pointer.
    char buffer[12];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string ForwardDigitText(std::string_view typed, const IntegerReading &reading)
{
    return reading.hexadecimal ? DecimalText(reading.value) : std::string(typed);
}

} // namespace quenzar

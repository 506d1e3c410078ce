// SPDX-License-Identifier: MIT
#pragma once

#include "Messages.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenzar {

/// What the integer-reading rule made of a text.
struct IntegerReading
{
    std::int32_t value = 0;
    /// The text carried a hexadecimal prefix ($, x, X, 0x or 0X after the blanks and sign).
    bool hexadecimal = false;

    friend bool operator==(const IntegerReading &, const IntegerReading &) = default;
};

/**
 * @brief The integer-reading rule of the edit boxes.
 *
 * Leading spaces (code 32 only), at most one sign, then either a hexadecimal prefix and hex
 * digits (at most eight significant ones; 80000000 to FFFFFFFF read as negative numbers) or
 * decimal digits within the 32-bit signed range. Nothing may follow the digits.
 *
 * @return the reading, or nothing when the text is rejected.
 */
std::optional<IntegerReading> ParseInteger(std::string_view text) noexcept;

/// The message of a rejected text, with "%s" standing for the text: the reason of
/// Refusal::NotAnInteger after the quoted text.
inline constexpr std::string_view InvalidIntegerMessage = "'%s' is not a valid integer value";

/// The error of a rejected text: InvalidIntegerMessage with the text in it.
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(std::string_view text);
    /// The whole message; unlike what(), it keeps a NUL that the text may hold.
    const std::string &message() const noexcept { return m_message; }
    /// Why the text was refused: always Refusal::NotAnInteger.
    static constexpr Refusal refusal() noexcept { return Refusal::NotAnInteger; }

private:
    std::string m_message;
};

/// ParseInteger(), throwing EConvertError with the whole text when it is rejected.
IntegerReading ReadInteger(std::string_view text);

/// The decimal text of @p value: a "-" when negative, no leading zeros, no separators.
std::string DecimalText(std::int32_t value);

/**
 * @brief The text whose digits the forward conversion writes for a box holding @p typed.
 *
 * A decimal text supplies its own digits, leading zeros and sign included. A hexadecimal text
 * supplies the decimal text of its value instead, so that the glyphs show the number that was
 * read and not the letters of its hexadecimal form.
 */
std::string ForwardDigitText(std::string_view typed, const IntegerReading &reading);

} // namespace quenzar

// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

namespace quenzar {

/**
 * @brief True for a blank of the text rules: the Unicode White_Space characters, U+0009 to
 * U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and
 * U+3000.
 *
 * The written amounts, their units and records, and the whole fixed forms of the reverse
 * conversion all take these. The integer-reading rule has blanks of its own (ParseInteger()).
 */
constexpr bool IsBlank(char32_t c) noexcept
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

/// The length in bytes of the blank (IsBlank()) that UTF-8 @p text begins with, or 0.
constexpr std::size_t Utf8BlankLength(std::string_view text) noexcept
{
    if (text.empty())
        return 0;
    const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) < 0x80)
        return IsBlank(byte(0)) ? 1 : 0;
    if (text.size() >= 2 && byte(0) >= 0xC2 && byte(0) <= 0xDF && (byte(1) & 0xC0) == 0x80)
        return IsBlank(char32_t(byte(0) & 0x1F) << 6 | (byte(1) & 0x3F)) ? 2 : 0;
    if (text.size() >= 3 && byte(0) >= 0xE0 && byte(0) <= 0xEF && (byte(1) & 0xC0) == 0x80 &&
        (byte(2) & 0xC0) == 0x80)
        return IsBlank(char32_t(byte(0) & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 |
                       (byte(2) & 0x3F))
                   ? 3
                   : 0;
    return 0;
}

} // namespace quenzar

// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quenzar {

/// Appends @p text to @p out in UTF-8; a lone surrogate becomes U+FFFD.
void AppendUtf8(std::string &out, std::u16string_view text);

/**
 * @brief Replaces @p out with @p text converted from UTF-8 to UTF-16.
 *
 * Only well-formed UTF-8 is taken: no overlong forms, no surrogates, nothing above U+10FFFF and
 * no cut sequences.
 * @return false, with @p out unspecified, when @p text is not well-formed.
 */
bool ToUtf16(std::string_view text, std::u16string &out);

/// The most characters that ShownText() shows whole.
inline constexpr std::size_t LongestShownText = 80;

/**
 * @brief @p text as a message shows it: valid UTF-8 is kept, and each byte that is not part of
 * a well-formed sequence, and each byte of a control character (U+0000 to U+001F, U+007F to
 * U+009F), is written as \\xFF, its value in two upper-case hexadecimal digits. A backslash is
 * written \\\\, so that every escape in a message is one of these.
 *
 * A text of more than LongestShownText characters (a byte shown escaped, or a control character,
 * counts as one) is
 * shortened to its first and last 32 characters with "…" between them.
 * @return the shown text, and whether it was shortened.
 */
std::pair<std::string, bool> ShownText(std::string_view text);

/// @p text escaped as ShownText() escapes it, never shortened.
std::string EscapedText(std::string_view text);

/**
 * @brief Appends @p text to @p out as a JSON string, in double quotes: the quote, the backslash
 * and the control characters below U+0020 escaped, every other byte as it is.
 */
void AppendJsonString(std::string &out, std::string_view text);

} // namespace quenzar

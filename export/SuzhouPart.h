// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace quenzar {

/// The longest piece that ExtractSuzhouPart() takes from a line, in code units.
inline constexpr std::size_t SuzhouPartLength = 10;

/**
 * @brief The piece of a memo line that the text export saves: the Suzhou column of a preview
 * line.
 *
 * After the first ":" (U+003A only), the code units up to U+0020 are skipped, then at most ten
 * code units are taken and their trailing code units up to U+0020 dropped. A line without a
 * colon gives its first ten code units without leading and trailing code units up to U+0020.
 * When the tenth code unit taken is the first half of a surrogate pair, the piece ends before
 * it, so that a valid line gives a valid piece. The piece is a view into @p line. Never fails.
 */
std::u16string_view ExtractSuzhouPart(std::u16string_view line) noexcept;

/// The text before the first ":" of @p line without surrounding code units up to U+0020; empty
/// when the line has no colon.
std::u16string_view ExtractNumberPart(std::u16string_view line) noexcept;

} // namespace quenzar

// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace quenzar {

/**
 * @brief Reads Suzhou numeral text back into ASCII digits.
 *
 * A text that is, apart from surrounding blanks (IsBlank()), exactly
 * one fixed form reads as the decimal text of its value: 十 gives 10, 〤十 gives 40, 〡千 gives
 * 1000. Inside such a form 〸 〹 〺 count as 十 卄 卅, 廿 as 卄, 萬 as 万 and 〇 as ０: 〤十萬
 * gives 400000.
 *
 * Every other text is transcribed glyph by glyph: ０ and 〇 give 0, 〡 and 一 give 1, 〢 and 二
 * give 2, 〣 and 三 give 3, 〤 to 〩 give 4 to 9, and every other code unit, unit signs included,
 * gives nothing. The result is a string of digits, not a number: leading zeros stay and nothing
 * is limited in range. Pure; never fails.
 */
std::string DecodeSuzhou(std::u16string_view text);

/// The digit that one code unit reads as in the glyph-by-glyph transcription, or 0 for none.
char DecodeGlyph(char16_t glyph) noexcept;

} // namespace quenzar

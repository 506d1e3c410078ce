// SPDX-License-Identifier: MIT
#include "SuzhouDecoder.h"

#include "Blanks.h"
#include "IntegerRule.h"
#include "SuzhouGlyphs.h"

#include <optional>

namespace quenzar {

namespace {

// The longest fixed form has three signs.
constexpr std::size_t LongestRoundForm = 3;

// Reads Suzhou text back as ASCII digits in two attempts. The first trims blanks, maps variant
// signs to the ones the table of fixed forms uses, and looks the whole text up there. If that
// finds nothing, each code unit is transcribed by itself and those without a digit are dropped.
char16_t fixedFormSign(char16_t c) noexcept
{
    switch (c) {
    case u'\u3038': // 〸
        return u'十';
    case u'\u3039': // 〹
    case u'\u5EFF': // 廿
        return u'卄';
    case u'\u303A': // 〺
        return u'卅';
    case u'\u842C': // 萬
        return u'万';
    case u'\u3007': // 〇
        return u'０';
    default:
        return c;
    }
}

std::optional<std::int32_t> wholeFixedForm(std::u16string_view text) noexcept
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    const std::size_t length = last - first;
    // The upper limit also keeps the copy below within the bounds of signs.
    if (length == 0 || length > LongestRoundForm)
        return std::nullopt;
    char16_t signs[LongestRoundForm];
    for (std::size_t i = 0; i < length; ++i)
        signs[i] = fixedFormSign(text[first + i]);
    return RoundFormValue(std::u16string_view(signs, length));
}

} // namespace

char DecodeGlyph(char16_t glyph) noexcept
{
    // The nine glyphs have consecutive code points, so the offset from the first gives the digit:
    // U+3024 is 3 past it and reads as '4'.
    if (glyph >= u'\u3021' && glyph <= u'\u3029')
        return static_cast<char>('1' + (glyph - u'\u3021'));
    switch (glyph) {
    case u'\uFF10': // ０
    case u'\u3007': // 〇
        return '0';
    case u'\u4E00': // 一
        return '1';
    case u'\u4E8C': // 二
        return '2';
    case u'\u4E09': // 三
        return '3';
    default:
        return 0;
    }
}

std::string DecodeSuzhou(std::u16string_view text)
{
    // Tried first because transcription drops unit signs: 〤十 would read as 4 and not 40.
    if (const auto value = wholeFixedForm(text))
        return DecimalText(*value);
    std::string digits;
    for (const char16_t glyph : text)
        if (const char digit = DecodeGlyph(glyph))
            digits.push_back(digit);
    return digits;
}

} // namespace quenzar

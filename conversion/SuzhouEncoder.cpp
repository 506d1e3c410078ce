// SPDX-License-Identifier: MIT
#include "SuzhouEncoder.h"

#include "SuzhouGlyphs.h"

namespace quenzar {

// Writes numbers as Suzhou glyphs appended to a caller's buffer. AppendSuzhou first looks for a
// fixed form; failing that, it maps the digits to vertical glyphs and then lets this pass turn
// some of them, so 1234 becomes 〡二〣〤. AppendDigitGlyphs does the same without fixed forms or a
// pump.
void AlternationPassInPlace(std::span<char16_t> text, EventPump pump)
{
    const std::size_t length = text.size();
    for (std::size_t i = 0; i < length; ++i) {
        // The glyph at i is read after the previous step's replacement, so a glyph that has
        // just turned horizontal never turns the next one.
        if (i + 1 < length && IsVerticalOneToThree(text[i]) && IsVerticalOneToThree(text[i + 1]))
            text[i + 1] = HorizontalOf(text[i + 1]);
        pump();
    }
}

std::u16string AlternationPass(std::u16string text, EventPump pump)
{
    AlternationPassInPlace(text, pump);
    return text;
}

void AppendDigitGlyphs(std::u16string &out, std::string_view digits, char16_t zero, bool alternate)
{
    // Marks where the new glyphs begin, so that a 〡 already at the end of the buffer cannot turn
    // the first of them.
    const std::size_t start = out.size();
    for (const char d : digits) {
        if (d >= '0' && d <= '9')
            out.push_back(d == '0' ? zero : DigitGlyphs[static_cast<std::size_t>(d - '0')]);
    }
    if (alternate)
        AlternationPassInPlace(std::span<char16_t>(out).subspan(start));
}

void AppendSuzhou(std::u16string &out, std::int32_t value, std::string_view digitText,
                  EventPump pump)
{
    // The value alone decides here: 10 with the text "0010" gives 十, and the digits are not looked
    // at.
    if (const auto form = FindRoundForm(value)) {
        out.append(*form);
        return;
    }
    const std::size_t start = out.size();
    for (const char c : digitText) {
        // A sign is skipped, so -12 gives the same glyphs as 12.
        if (c >= '0' && c <= '9')
            out.push_back(DigitGlyphs[static_cast<std::size_t>(c - '0')]);
        pump();
    }
    AlternationPassInPlace(std::span<char16_t>(out).subspan(start), pump);
}

std::u16string EncodeSuzhou(std::int32_t value, std::string_view digitText, EventPump pump)
{
    std::u16string out;
    AppendSuzhou(out, value, digitText, pump);
    return out;
}

} // namespace quenzar

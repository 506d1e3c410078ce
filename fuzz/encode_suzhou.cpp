// SPDX-License-Identifier: MIT
// Writing a number in Suzhou numerals. Input: four bytes of the value, then the digit text, any
// bytes at all.
//
// The result holds only glyphs of the tables. A value with a fixed form gives that form; any
// other gives one glyph per ASCII digit of the text, the digit's glyph or its horizontal form. A
// horizontal form stands right after a vertical 〡 〢 〣, and no two of those stand side by side.
#include "FuzzSupport.h"
#include "SuzhouEncoder.h"
#include "SuzhouGlyphs.h"

#include <string>

namespace {

using quenzar::DigitGlyphs;
using quenzar::HorizontalForms;

// Every glyph the tables hold: the digits, the horizontal forms and the signs of the fixed forms.
std::u16string tableGlyphs()
{
    std::u16string glyphs(DigitGlyphs.begin(), DigitGlyphs.end());
    for (const quenzar::HorizontalForm &form : HorizontalForms)
        glyphs += form.horizontal;
    for (const quenzar::RoundForm &entry : quenzar::RoundForms)
        glyphs += entry.form;
    return glyphs;
}

bool isVertical(char16_t glyph)
{
    return glyph == u'〡' || glyph == u'〢' || glyph == u'〣';
}

bool isHorizontal(char16_t glyph)
{
    for (const quenzar::HorizontalForm &form : HorizontalForms)
        if (glyph == form.horizontal) return true;
    return false;
}

// Whether @p glyph writes the decimal digit @p digit in either of its forms.
bool writesDigit(char16_t glyph, int digit)
{
    if (glyph == DigitGlyphs[std::size_t(digit)]) return true;
    return digit >= 1 && digit <= 3 && glyph == HorizontalForms[std::size_t(digit - 1)].horizontal;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::u16string glyphs = tableGlyphs();

    const auto [value, rest] = fuzz::SplitValue({data, size});
    const std::string_view digitText = fuzz::AsText(rest);
    std::size_t pumpCalls = 0;
    const quenzar::EventPump pump([](void *calls) { ++*static_cast<std::size_t *>(calls); },
                                  &pumpCalls);

    const std::u16string out = quenzar::EncodeSuzhou(value, digitText, pump);
    for (const char16_t glyph : out)
        FUZZ_CHECK(glyphs.find(glyph) != std::u16string::npos);

    if (const auto form = quenzar::FindRoundForm(value)) {
        FUZZ_CHECK(out == *form);
        FUZZ_CHECK(pumpCalls == 0);
    } else {
        std::size_t at = 0;
        for (const char c : digitText) {
            if (c < '0' || c > '9') continue;
            FUZZ_CHECK(at < out.size());
            FUZZ_CHECK(writesDigit(out[at], c - '0'));
            ++at;
        }
        FUZZ_CHECK(at == out.size());
        // Once per character of the text, then once per glyph in the alternation pass.
        FUZZ_CHECK(pumpCalls == digitText.size() + out.size());
    }

    for (std::size_t i = 0; i < out.size(); ++i) {
        if (isHorizontal(out[i])) FUZZ_CHECK(i > 0 && isVertical(out[i - 1]));
        if (i > 0) FUZZ_CHECK(!(isVertical(out[i - 1]) && isVertical(out[i])));
    }
    return 0;
}

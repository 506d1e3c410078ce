// SPDX-License-Identifier: MIT
#include "line/Reading.h"

#include "line/LineConfidence.h"
#include "SuzhouEncoder.h"
#include "Utf8Text.h"

#include <algorithm>
#include <cstdio>
#include <cmath>

namespace quenzar::recognition {

namespace {

void appendConfidence(std::string &out, float value)
{
    if (!std::isfinite(value))
        value = 0;
    // printf's rounding of the float's exact value: the same digits in every front-end.
    char digits[32];
    const int length = std::snprintf(digits, sizeof digits, "%.4f", double(value));
    out.append(digits, std::size_t(std::max(length, 0)));
}

} // namespace

float Reading::confidence() const noexcept
{
    if (glyphs.empty())
        return 0;
    float lowest = 1;
    for (const Glyph &glyph : glyphs)
        lowest = std::min(lowest, glyph.confidence);
    return lowest;
}

bool Reading::doubtful() const noexcept
{
    return !(lineConfidence >= line::DoubtfulBelow());
}

Reading ReadLineOutput(const line::PreparedLine &prepared, const float *logits, std::size_t count)
{
    Reading reading;
    if (logits == nullptr || count == 0 || count % MemberOutputSize != 0)
        return reading;
    const line::LineOutput output{logits, count / MemberOutputSize};
    const line::LineJudgement judgement =
        line::JudgeLine(output, prepared.crop.width, prepared.crop.height, prepared.scaledWidth,
                        prepared.scaledHeight);
    // A member's output is classes by frames: frame t of class c at c * FrameCount + t.
    const std::vector<line::DecodedGlyph> decoded =
        line::DecodeCtc(output.member(judgement.member), line::FrameCount, 1, line::FrameCount);
    for (const line::DecodedGlyph &glyph : decoded) {
        const Box box = line::GlyphBox(prepared, glyph.firstFrame * line::FrameWidth,
                                              glyph.endFrame * line::FrameWidth);
        reading.digits.push_back(static_cast<char>('0' + glyph.digit));
        reading.glyphs.push_back(
            {glyph.digit, glyph.confidence, {box.x, box.y, box.width, box.height}});
    }
    if (!reading.glyphs.empty()) {
        reading.lineConfidence = judgement.probability;
        if (reading.doubtful())
            reading.missingAt = judgement.missingAt;
    }
    return reading;
}

void AppendReadingJson(std::string &out, const Reading &reading)
{
    std::u16string glyphs;
    AppendDigitGlyphs(glyphs, reading.digits, u'〇', true);
    out += "\"digits\":";
    AppendJsonString(out, reading.digits);
    std::string suzhou;
    AppendUtf8(suzhou, glyphs);
    out += ",\"suzhou\":";
    AppendJsonString(out, suzhou);
    out += ",\"confidence\":";
    appendConfidence(out, reading.confidence());
    out += ",\"line_confidence\":";
    appendConfidence(out, reading.lineConfidence);
    out += reading.doubtful() ? ",\"doubtful\":true" : ",\"doubtful\":false";
    out += ",\"missing_at\":";
    out += reading.missingAt >= 0 ? std::to_string(reading.missingAt) : std::string("null");
    out += ",\"glyphs\":[";
    for (std::size_t i = 0; i < reading.glyphs.size(); ++i) {
        const Glyph &glyph = reading.glyphs[i];
        if (i != 0)
            out += ',';
        out += "{\"digit\":" + std::to_string(glyph.digit) + ",\"glyph\":";
        std::string shown;
        if (i < glyphs.size())
            AppendUtf8(shown, std::u16string_view(glyphs).substr(i, 1));
        AppendJsonString(out, shown);
        out += ",\"confidence\":";
        appendConfidence(out, glyph.confidence);
        out += glyph.confidence < LowConfidence ? ",\"low\":true" : ",\"low\":false";
        out += ",\"box\":{\"x\":" + std::to_string(glyph.box.x) +
               ",\"y\":" + std::to_string(glyph.box.y) +
               ",\"width\":" + std::to_string(glyph.box.width) +
               ",\"height\":" + std::to_string(glyph.box.height) + "}}";
    }
    out += ']';
}

} // namespace quenzar::recognition

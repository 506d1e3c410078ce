// SPDX-License-Identifier: MIT
#include "line/Reading.h"

#include "SuzhouEncoder.h"
#include "Utf8Text.h"
#include "line/LineConfidence.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quenzar::recognition {

namespace {

// A confidence with at most four decimals, the same in every front-end.
double fourDecimals(float value)
{
    // JSON has no NaN or infinity, and nlohmann/json would write them as null; 0 keeps the field a
    // number.
    if (!std::isfinite(value))
        return 0;
    // Scaled and rounded as a double so that it prints short: 0.123456 becomes 1234.56, then 1235,
    // then 0.1235. The same value kept as a float would show its binary error once widened for the
    // dump.
    return std::round(double(value) * 10000.0) / 10000.0;
}

} // namespace

float Reading::confidence() const noexcept
{
    if (glyphs.empty())
        return 0;
    // Starts at the top of the confidence range, so 0.97, 0.62 and 0.88 give 0.62.
    float lowest = 1;
    for (const Glyph &glyph : glyphs)
        lowest = std::min(lowest, glyph.confidence);
    return lowest;
}

bool Reading::doubtful() const noexcept
{
    // Written as a negated >= so that a NaN confidence counts as doubtful too, which a plain <
    // would let through. A confidence equal to the threshold is not doubtful.
    return !(lineConfidence >= line::DoubtfulBelow());
}

Reading ReadLineOutput(const line::PreparedLine &prepared, const float *logits, std::size_t count)
{
    Reading reading;
    // With 11 classes and 48 frames a member gives 528 floats, so 1584 floats are three members
    // and 1000 are refused. The refused reading has no digits, confidence 0 and missingAt -1.
    if (logits == nullptr || count == 0 || count % MemberOutputSize != 0)
        return reading;
    const line::LineOutput output{logits, count / MemberOutputSize};
    // The judgement names the member whose reading it scores. The decoding below takes that same
    // member, so that the digits and the probability belong together.
    const line::LineJudgement judgement =
        line::JudgeLine(output, prepared.crop.width, prepared.crop.height, prepared.scaledWidth,
                        prepared.scaledHeight);
    // A member's output is classes by frames: frame t of class c at c * FrameCount + t.
    const std::vector<line::DecodedGlyph> decoded =
        line::DecodeCtc(output.member(judgement.member), line::FrameCount, 1, line::FrameCount);
    for (const line::DecodedGlyph &glyph : decoded) {
        // Frame indexes are scaled to columns of the prepared input first; GlyphBox() then uses
        // the line's preparation to place them in the picture.
        const Box box = line::GlyphBox(prepared, glyph.firstFrame * line::FrameWidth,
                                       glyph.endFrame * line::FrameWidth);
        // Holds for digits 0 to 9 alone, 7 giving '7'. Each pass adds to both digits and glyphs,
        // which keeps index i the same glyph in the two.
        reading.digits.push_back(static_cast<char>('0' + glyph.digit));
        reading.glyphs.push_back(
            {glyph.digit, glyph.confidence, {box.x, box.y, box.width, box.height}});
    }
    // When nothing was decoded, the line confidence stays 0 and missingAt stays -1, whatever the
    // judgement says.
    if (!reading.glyphs.empty()) {
        // Must be set before doubtful() is asked, since that compares this very field.
        reading.lineConfidence = judgement.probability;
        if (reading.doubtful())
            reading.missingAt = judgement.missingAt;
    }
    return reading;
}

void AppendReadingJson(std::string &out, const Reading &reading)
{
    using Json = nlohmann::ordered_json;
    std::u16string glyphs;
    AppendDigitGlyphs(glyphs, reading.digits, u'〇', true);
    const auto utf8 = [](std::u16string_view text) {
        std::string bytes;
        AppendUtf8(bytes, text);
        return bytes;
    };
    Json glyphList = Json::array();
    // The numeral glyphs lie in the Basic Multilingual Plane, one UTF-16 unit each, so unit i is
    // the glyph of digit i. The size check in the loop keeps substr() from throwing if the glyph
    // text is shorter than the list.
    for (std::size_t i = 0; i < reading.glyphs.size(); ++i) {
        const Glyph &glyph = reading.glyphs[i];
        glyphList.push_back(
            {{"digit", glyph.digit},
             {"glyph", i < glyphs.size() ? utf8(std::u16string_view(glyphs).substr(i, 1)) : ""},
             {"confidence", fourDecimals(glyph.confidence)},
             {"low", glyph.confidence < LowConfidence},
             {"box",
              {{"x", glyph.box.x},
               {"y", glyph.box.y},
               {"width", glyph.box.width},
               {"height", glyph.box.height}}}});
    }
    // An ordered_json keeps the fields in the order written here. An index of 0 is a real place,
    // before the first digit, so null stands for negative values only.
    const Json object{
        {"digits", reading.digits},
        {"suzhou", utf8(glyphs)},
        {"confidence", fourDecimals(reading.confidence())},
        {"line_confidence", fourDecimals(reading.lineConfidence)},
        {"doubtful", reading.doubtful()},
        {"missing_at", reading.missingAt >= 0 ? Json(reading.missingAt) : Json(nullptr)},
        {"glyphs", std::move(glyphList)},
    };
    // The fields without the object's braces, for a front-end to put inside its own.
    const std::string text = object.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The dump is compact, so the braces are its first and last characters: from the 7 characters
    // of {"a":1}, the 5 starting at index 1 are kept.
    out.append(text, 1, text.size() - 2);
}

} // namespace quenzar::recognition

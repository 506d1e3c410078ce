// SPDX-License-Identifier: MIT
#include "model/train/LinePreprocessC.h"

#include "line/LineConfidence.h"
#include "line/LinePreprocess.h"
#include "picture/PictureFault.h"
#include "model/train/PreparedHandOver.h"

#include <algorithm>

using namespace quenzar::recognition;

int line::HandOverPrepared(const PreparedLine &prepared, unsigned char *input, int *geometry)
{
    // Each failure returns before anything is written, leaving the caller's buffers as they were.
    switch (prepared.status) {
    case Status::Ok:
        break;
    case Status::BadPixels:
        return 1;
    case Status::TooLarge:
        return 2;
    case Status::NoInk:
        return 3;
    }
    // No length is passed, so the caller must provide room for the whole prepared input, 32 x 192
    // = 6144 bytes.
    std::copy(prepared.input.begin(), prepared.input.end(), input);
    if (geometry != nullptr) {
        // The order is a contract with quenzar_judge_line(), which picks the sizes out by index,
        // and with the training script.
        const int values[] = {prepared.crop.x,      prepared.crop.y,      prepared.crop.width,
                              prepared.crop.height, prepared.scaledWidth, prepared.scaledHeight,
                              prepared.offsetY,     prepared.inkThreshold};
        std::copy(std::begin(values), std::end(values), geometry);
    }
    return 0;
}

extern "C" int quenzar_prepare_line(const unsigned char *pixels, int width, int height,
                                    int channels, long long stride, unsigned char *input,
                                    int *geometry)
{
    // A negative stride would turn into a huge unsigned value in the cast below, so it is refused
    // here as bad pixels.
    if (stride < 0 || input == nullptr)
        return 1;
    const line::PreparedLine prepared = line::Prepare(
        pixels, width, height, channels, static_cast<std::size_t>(stride), MaxImagePixels);
    return line::HandOverPrepared(prepared, input, geometry);
}

extern "C" float quenzar_judge_line(const float *logits, int members, const int *geometry,
                                    float *features, int *missingAt, char *digits)
{
    // A count below 1 is taken as one member, so logits must hold at least one member's block in
    // any case.
    const line::LineOutput output{logits, static_cast<std::size_t>(std::max(members, 1))};
    // Indexes 2 to 5 are the crop's width and height and the scaled width and height, as
    // HandOverPrepared() lays them out. Unlike the output pointers, geometry must not be null.
    const line::LineJudgement judgement =
        line::JudgeLine(output, geometry[2], geometry[3], geometry[4], geometry[5]);
    if (digits != nullptr) {
        // Decodes the member the judgement chose, as ReadLineOutput() does, so that the script
        // sees the digits the recogniser would give.
        const std::vector<line::DecodedGlyph> glyphs =
            line::DecodeCtc(output.member(judgement.member), line::FrameCount, 1, line::FrameCount);
        // The pointer moves along with each digit and ends at the terminator, so 48 digits need 49
        // bytes and an empty reading writes just the terminator.
        for (const line::DecodedGlyph &glyph : glyphs)
            *digits++ = static_cast<char>('0' + glyph.digit);
        *digits = '\0';
    }
    // The array needs room for quenzar_line_feature_count() floats.
    if (features != nullptr)
        std::copy(judgement.features.begin(), judgement.features.end(), features);
    // Passed on as judged, even for a line that is not doubtful, where ReadLineOutput() would
    // leave -1.
    if (missingAt != nullptr)
        *missingAt = judgement.missingAt;
    return judgement.probability;
}

// This and the functions below hand out C++ constants and settings as calls, since ctypes can
// reach exported functions but not constants in a header.
extern "C" int quenzar_line_feature_count(void)
{
    return line::LineFeatureCount;
}

extern "C" float quenzar_line_doubtful_below(void)
{
    return line::DoubtfulBelow();
}

extern "C" int quenzar_line_input_height(void)
{
    return line::InputHeight;
}

extern "C" int quenzar_line_input_width(void)
{
    return line::InputWidth;
}

// SPDX-License-Identifier: MIT
#pragma once

#include "LinePreprocess.h"

#include <array>
#include <string_view>

/**
 * @file
 * How likely a line is to be read right as a whole, dropped and merged glyphs included: plain
 * C++ shared by every front-end and, through a C entry point, by the script that calibrates it.
 *
 * A glyph the model drops has no confidence of its own, so the line is judged by what a dropped
 * glyph leaves behind: readings one glyph longer or shorter that the model's output finds
 * almost as likely as the one read, a gap between glyphs or at an end of the ink where another
 * would fit, one glyph read over the frames of several, and more ink than the glyphs read
 * cover. These measures are joined by a logistic model fitted on held-out lines
 * (LineCalibration.h), so that the probability means what it says.
 */
namespace quenzar::recognition::line {

/// The measures the line's probability is computed from, in the calibration's order.
enum LineFeature {
    BestLogProbability,   ///< log P(reading | output), over every alignment
    InsertionMargin,      ///< the likeliest reading one glyph longer, in log odds to the reading
    DeletionMargin,       ///< the likeliest reading one glyph shorter, likewise
    LowestGlyph,          ///< log(1 - the lowest glyph confidence)
    InkPerGlyph,          ///< log of the ink's width over its height, per glyph read
    WidestGap,            ///< log of the widest space between glyphs, in glyph pitches
    EndRoom,              ///< log of the wider space between the ink's ends and the glyphs
    LongestRun,           ///< log of the most frames one glyph is read over, in pitches
    GlyphCount,           ///< log of the number of glyphs read
    LineFeatureCount
};

/// What the line's output says about the reading as a whole.
struct LineJudgement
{
    std::array<float, LineFeatureCount> features{};
    /// The probability that the whole line is read right (0 to 1).
    float probability = 0;
    /// Where a glyph is likeliest to be missing: the index in the digits read before which it
    /// would stand (0 before the first, the count after the last), or -1 when nothing hints
    /// at one.
    int missingAt = -1;
};

/// Lines whose probability of being right is below this are doubtful.
float DoubtfulBelow() noexcept;

/**
 * @brief Judges the reading in the line model's output @p logits (ClassCount rows of
 * FrameCount values, class by class) of a line whose crop, as Prepare() made it, is
 * @p cropWidth by @p cropHeight pixels scaled to @p scaledWidth by @p scaledHeight.
 */
LineJudgement JudgeLine(const float *logits, int cropWidth, int cropHeight, int scaledWidth,
                        int scaledHeight);

} // namespace quenzar::recognition::line

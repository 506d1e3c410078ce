// SPDX-License-Identifier: MIT
#pragma once

#include "line/LinePreprocess.h"

#include <array>
#include <cstddef>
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
    BestLogProbability, ///< log P(reading | output), over every alignment, member by member
    InsertionMargin,    ///< the likeliest reading one glyph longer, in log odds to the reading
    DeletionMargin,     ///< the likeliest reading one glyph shorter, likewise
    LowestGlyph,        ///< log(1 - the lowest glyph confidence)
    InkPerGlyph,        ///< log of the ink's width over its height, per glyph read
    WidestGap,          ///< log of the widest space between glyphs, in glyph pitches
    EndRoom,            ///< log of the wider space between the ink's ends and the glyphs
    LongestRun,         ///< log of the most frames one glyph is read over, in pitches
    GlyphCount,         ///< log of the number of glyphs read
    MembersAgreeing,    ///< the share of the member networks that read the reading themselves
    RivalMargin,        ///< the likeliest other member's reading, in log odds to the reading
    LineFeatureCount
};

/// The output of the line model for one line: `members` blocks of ClassCount rows of
/// FrameCount values (class by class), one a member network.
struct LineOutput
{
    const float *logits = nullptr;
    std::size_t members = 1;
    /// Member @p k's block.
    const float *member(std::size_t k) const noexcept
    {
        return logits + k * static_cast<std::size_t>(ClassCount) * FrameCount;
    }
};

/// What the line's output says about the reading as a whole.
struct LineJudgement
{
    /// The member whose reading the line is read as: each member's own reading is scored by
    /// its probability under every member, over every alignment, and the likeliest wins (the
    /// first member that reads it gives its frames). With one member, that member.
    std::size_t member = 0;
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
 * @brief Chooses the reading in the line model's @p output (LineJudgement::member) and judges it,
 * for a line whose crop, as Prepare() made it, is @p cropWidth by @p cropHeight pixels scaled to
 * @p scaledWidth by @p scaledHeight.
 */
LineJudgement JudgeLine(const LineOutput &output, int cropWidth, int cropHeight, int scaledWidth,
                        int scaledHeight);

} // namespace quenzar::recognition::line

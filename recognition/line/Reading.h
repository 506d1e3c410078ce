// SPDX-License-Identifier: MIT
#pragma once

#include "line/LinePreprocess.h"
#include "picture/Pixels.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/**
 * @file
 * What a line reads as, and the one step that reads it out of the line model's output: plain C++
 * shared by the desktop's recogniser and the web page, so that both give the same digits,
 * confidences, boxes and JSON for the same picture.
 */
namespace quenzar::recognition {

/// One glyph read: its digit (0 to 9), how sure the model is of it (0 to 1), and where it is.
struct Glyph
{
    int digit = 0;
    float confidence = 0;
    Box box;
};

/// What one line reads as: its ASCII digits, one Glyph per digit in the same order.
struct Reading
{
    std::string digits;
    std::vector<Glyph> glyphs;
    /// The probability that the whole line is read right, no glyph dropped, merged or misread
    /// (LineConfidence.h), or 0 when nothing was read.
    float lineConfidence = 0;
    /// Where a glyph may be missing, when the line is doubtful: the index in `digits` before
    /// which it would stand (0 before the first, digits.size() after the last), else -1.
    int missingAt = -1;
    /// The lowest glyph confidence, or 0 when nothing was read.
    float confidence() const noexcept;
    /// Whether the line is worth a second look as a whole: its line confidence is below the
    /// threshold chosen on held-out lines (line::DoubtfulBelow()). Glyphs below LowConfidence
    /// are marked on their own.
    bool doubtful() const noexcept;
};

/// Glyph confidences below this are worth a second look by the user.
inline constexpr float LowConfidence = 0.9f;

/// The floats of the line model's output for one line a member network gives.
inline constexpr std::size_t MemberOutputSize =
    static_cast<std::size_t>(line::ClassCount) * line::FrameCount;

/**
 * @brief The digits in the line model's output @p logits for @p prepared, each with its
 * confidence and its box in the picture. Empty when the model reads no digit.
 *
 * The output is @p count floats: for each member network of the model, ClassCount rows of
 * FrameCount values, class by class (a count that is no positive multiple of MemberOutputSize
 * reads as nothing). The members' readings are weighed by line::JudgeLine().
 */
Reading ReadLineOutput(const line::PreparedLine &prepared, const float *logits, std::size_t count);

/**
 * @brief Appends the JSON fields of @p reading, without braces, for a front-end to put inside
 * its object: `"digits"`, `"suzhou"` (the digits in glyphs as the two-line notation writes them,
 * zero as 〇 and every second glyph of a run of 〡 〢 〣 horizontal), `"confidence"` (the lowest,
 * 0 when nothing was read), `"line_confidence"` (the probability that the whole line is right),
 * `"doubtful"`, `"missing_at"` (Reading::missingAt, or null) and `"glyphs"`: one object a digit
 * with its `"digit"`, its `"glyph"` (as it stands in `"suzhou"`), its `"confidence"`, `"low"`
 * (below LowConfidence) and its
 * `"box"` (`x`, `y`, `width`, `height`). Written through nlohmann/json;
 * confidences have at most four decimals.
 */
void AppendReadingJson(std::string &out, const Reading &reading);

} // namespace quenzar::recognition

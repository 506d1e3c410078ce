// SPDX-License-Identifier: MIT
#pragma once

#include "picture/Pixels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/**
 * @file
 * Turning a picture of one written line into the line model's input, and the model's output
 * back into digits: plain C++ with integer arithmetic only, so that the training script (through
 * the C entry points of LinePreprocessC.h), the desktop core and the web page compute the same
 * bytes from the same pixels.
 */
namespace quenzar::recognition::line {

/// The height of the model's input, in pixels.
inline constexpr int InputHeight = 32;
/// The width of the model's input; a line is scaled to fit it and padded on the right.
inline constexpr int InputWidth = 192;
/// Input columns per output frame of the model.
inline constexpr int FrameWidth = 4;
/// Output frames of the model for one line.
inline constexpr int FrameCount = InputWidth / FrameWidth;
/// Classes of the model's output: the CTC blank (0), then the digits 0 to 9 (1 to 10).
inline constexpr int ClassCount = 11;

/// The gray level of the pixel at @p pixel: 1, 3 or 4 channels, alpha composited over white.
std::uint8_t GrayOf(const std::uint8_t *pixel, int channels) noexcept;

/// The gray level that best splits @p histogram in two classes (Otsu's), computed in integers:
/// levels up to it are the darker class.
int SplitLevel(const std::array<std::uint64_t, 256> &histogram) noexcept;

/// What a picture holds, which decides how it is laid out in the model's input.
enum class Layout {
    DigitRow, ///< digits: levelled when the line slopes, and drawn DigitStretch times as wide
    PlaceRow, ///< place and unit characters: drawn as they stand
};

/// How many times as wide as its own proportions a row of digits is drawn in the input, as
/// far as the input's width allows: a glyph then spans enough frames for a digit written twice
/// to be read twice, with a blank frame between.
inline constexpr int DigitStretch = 2;

/// Why a picture cannot be prepared.
enum class Status {
    Ok,
    BadPixels, ///< no data, no size, a channel count other than 1, 3 or 4, or a short stride
    TooLarge,  ///< more pixels than the caller allows
    NoInk,     ///< nothing darker than the paper
};

/// A line ready for the model, with what is needed to map its columns back to the picture.
struct PreparedLine
{
    Status status = Status::BadPixels;
    /// InputHeight rows of InputWidth bytes: 255 paper, 0 the darkest ink.
    std::vector<std::uint8_t> input;
    /// The part of the picture that holds the ink.
    Box crop;
    /// The size the crop was scaled to (a row of digits to as much as DigitStretch times its
    /// proportions), and the row of the input where it starts (it starts at the input's first
    /// column).
    int scaledWidth = 0;
    int scaledHeight = 0;
    int offsetY = 0;
    /// The gray level below which a pixel of the picture counts as ink.
    int inkThreshold = 0;
    /// The picture in gray, one byte a pixel, alpha composited over white, turned to dark on
    /// light when it was written light on dark, and straightened when its line slopes.
    std::vector<std::uint8_t> gray;
    int width = 0;
    int height = 0;
    /// Whether the picture was written light on dark.
    bool inverted = false;
    /// Straightening: row y of the picture is row y + rowOffset[x] of `gray` in column x.
    /// Empty when the line was level, and then `gray` has the picture's rows.
    std::vector<int> rowOffset;
    /// The picture's own height.
    int pictureHeight = 0;
};

/// The rectangle @p rect of a prepared line's `gray`, in the picture's pixels: the rectangle
/// that holds its columns as they were before straightening, within the picture.
Box PictureRect(const PreparedLine &line, Box rect);

/**
 * @brief Prepares the picture at @p data for the line model.
 *
 * @p channels is 1 (gray), 3 (RGB) or 4 (RGBA, straight alpha); rows are @p stride bytes apart.
 * Pictures of more than @p maxPixels pixels are refused before anything is allocated.
 *
 * Writing light on a dark ground (most of the picture's border darker than the ink threshold,
 * and most of the picture) is turned dark on light. In a Layout::DigitRow, a line of three or
 * more glyphs that slopes by 1.5 to 20 degrees is made level by moving each column up or down
 * (the least-squares line through its ink, ruling rows left out of it, and painted as paper
 * along the top and bottom edges), so that a turned picture reads as a level one, and the line
 * is drawn wider than its proportions (DigitStretch).
 */
PreparedLine Prepare(const std::uint8_t *data, int width, int height, int channels,
                     std::size_t stride, std::int64_t maxPixels, Layout layout = Layout::DigitRow);

/**
 * @brief The model's input tensor for a prepared line's @p input bytes: ink as 1, paper as 0,
 * one float a byte in the same order (1 x 1 x InputHeight x InputWidth).
 */
std::vector<float> ModelInput(const std::vector<std::uint8_t> &input);

/// A run of frames whose likeliest class is the same, as greedy CTC decoding reads them.
struct CtcRun
{
    /// The class: 0 the CTC blank.
    int label = 0;
    /// The first and one past the last frame of the run.
    int firstFrame = 0;
    int endFrame = 0;
    /// The sum over the run's frames of the label's probability (the softmax of the frame).
    double probability = 0;
};

/**
 * @brief Greedy CTC decoding: the runs of the likeliest class of each of @p frames frames of
 * @p classes logits, in order, blanks among them; the logit of class c at frame t is at
 * @p logits[c * @p classStride + t * @p frameStride]. A tie goes to the lower class. Every
 * model's output is decoded through this: the digits (DecodeCtc()), the line's confidence and
 * the place rows.
 */
std::vector<CtcRun> GreedyRuns(const float *logits, int frames, int classes,
                               std::size_t frameStride, std::size_t classStride);

/// One digit decoded from the model's output.
struct DecodedGlyph
{
    int digit = 0;
    /// The mean probability of the digit over the frames that read it.
    float confidence = 0;
    /// The first and one past the last frame of the glyph, extended to the blanks around it.
    int firstFrame = 0;
    int endFrame = 0;
};

/**
 * @brief Greedy CTC decoding of @p frames frames of ClassCount logits each.
 *
 * @p classStride and @p frameStride are the distances, in floats, between two classes of a
 * frame and between two frames, so that both layouts of the model's output can be read.
 */
std::vector<DecodedGlyph> DecodeCtc(const float *logits, int frames, std::size_t frameStride,
                                    std::size_t classStride);

/// The box in the picture's pixels of the ink of the input columns [firstColumn, endColumn).
Box GlyphBox(const PreparedLine &line, int firstColumn, int endColumn);

} // namespace quenzar::recognition::line

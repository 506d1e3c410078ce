// SPDX-License-Identifier: MIT
#pragma once

#include "PictureFault.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/**
 * @file
 * Reading brush-written Suzhou numerals from a picture of one line of a ledger.
 *
 * The recogniser finds the ink, normalises the line to the model's height, runs the line model
 * (an ONNX network run through OpenCV's dnn module) and decodes its CTC output into digits, each
 * with a confidence and a box. No Qt and no image codecs here: a front-end hands over pixels,
 * decoded by itself or by DecodeImageFile() (ImageFile.h).
 */
namespace quenzar::recognition {

/// Pixels lent by a front-end: 8 bits a channel, rows top to bottom, `stride` bytes apart.
struct PixelView
{
    const std::uint8_t *data = nullptr;
    int width = 0;
    int height = 0;
    /// 1 gray, 3 RGB or 4 RGBA (straight alpha, in that byte order).
    int channels = 0;
    std::size_t stride = 0;
};

/// A rectangle in the pixels of the picture that was read.
struct Box
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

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
    /// The lowest glyph confidence, or 0 when nothing was read.
    float confidence() const noexcept;
};

/**
 * @brief The line model, loaded once and used for any number of pictures.
 *
 * Not thread-safe: one Recognizer a thread.
 */
class Recognizer
{
public:
    /// Loads the model built into the library. Throws RecognitionError if it cannot be loaded.
    Recognizer();
    ~Recognizer();
    Recognizer(const Recognizer &) = delete;
    Recognizer &operator=(const Recognizer &) = delete;

    /**
     * @brief Reads the numeral written in @p image.
     *
     * Throws RecognitionError "no numeral found in the picture" when the picture holds no ink
     * or the model reads no digit in it, and for pixels that are not a picture (no size, wrong
     * channel count, over MaxImagePixels).
     */
    Reading Read(const PixelView &image);

    /**
     * @brief The model's raw output for one prepared line (see LinePreprocess.h): ClassCount
     * rows of FrameCount logits, class by class.
     */
    std::vector<float> Logits(const std::vector<std::uint8_t> &input);

private:
    struct Model;
    std::unique_ptr<Model> model_;
};

/// Glyph confidences below this are worth a second look by the user.
inline constexpr float LowConfidence = 0.9f;

} // namespace quenzar::recognition

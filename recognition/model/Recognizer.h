// SPDX-License-Identifier: MIT
#pragma once

#include "model/Network.h"
#include "picture/PictureFault.h"
#include "line/Reading.h"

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
 * (the ONNX file suzhou-lines.onnx, run through OpenCV's dnn module: Network.h) and decodes its CTC
 * output into digits, each with a confidence and a box. No Qt and no image codecs here: a front-end
 * hands over pixels, decoded by itself or by DecodeImageFile() (ImageFile.h).
 */
namespace quenzar::recognition {

/**
 * @brief The line model, loaded once and used for any number of pictures.
 *
 * Not thread-safe: one Recognizer a thread.
 */
class Recognizer
{
public:
    /// Loads the line model's file (ModelFiles.h). Throws RecognitionError (ModelUnavailable)
    /// when it is missing or cannot be loaded, naming the file and the folders looked in.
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
    /// The raw outputs for several prepared lines, run in batches (Network::Logits()).
    std::vector<std::vector<float>> Logits(std::span<const std::vector<std::uint8_t> *const> inputs)
    {
        return m_lines.Logits(inputs);
    }

private:
    Network m_lines;
};

} // namespace quenzar::recognition

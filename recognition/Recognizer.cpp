// SPDX-License-Identifier: MIT
#include "Recognizer.h"

#include "LinePreprocess.h"
#include "ModelData.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>

namespace quenzar::recognition {

namespace {

const char *const NoNumeral = "no numeral found in the picture";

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

struct Recognizer::Model
{
    cv::dnn::Net net;
};

Recognizer::Recognizer() : model_(std::make_unique<Model>())
{
    const std::span<const std::uint8_t> bytes = LineModelBytes();
    try {
        model_->net =
            cv::dnn::readNetFromONNX(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    } catch (const cv::Exception &) {
        throw RecognitionError("the recognition model cannot be loaded");
    }
    if (model_->net.empty())
        throw RecognitionError("the recognition model cannot be loaded");
    model_->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    model_->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

Recognizer::~Recognizer() = default;

std::vector<float> Recognizer::Logits(const std::vector<std::uint8_t> &input)
{
    if (input.size() != static_cast<std::size_t>(line::InputHeight) * line::InputWidth)
        throw RecognitionError("a prepared line has the wrong size");
    const int shape[] = {1, 1, line::InputHeight, line::InputWidth};
    std::vector<float> values = line::ModelInput(input);
    const cv::Mat blob(4, shape, CV_32F, values.data());
    model_->net.setInput(blob);
    const cv::Mat out = model_->net.forward();
    if (out.total() != static_cast<std::size_t>(line::ClassCount) * line::FrameCount)
        throw RecognitionError("the recognition model gave an output of an unexpected size");
    const cv::Mat contiguous = out.isContinuous() ? out : out.clone();
    const float *data = contiguous.ptr<float>();
    return std::vector<float>(data, data + contiguous.total());
}

Reading Recognizer::Read(const PixelView &image)
{
    if (image.data == nullptr || image.width <= 0 || image.height <= 0)
        throw RecognitionError("the picture has no pixels");
    if (image.channels != 1 && image.channels != 3 && image.channels != 4)
        throw RecognitionError("the picture's pixels have " + std::to_string(image.channels) +
                               " channels, not 1, 3 or 4");
    if (static_cast<std::int64_t>(image.width) * image.height > MaxImagePixels)
        throw RecognitionError("the picture is larger than 40 megapixels");
    if (image.stride < static_cast<std::size_t>(image.width) * image.channels)
        throw RecognitionError("the picture's rows are shorter than its width");

    const line::PreparedLine prepared = line::Prepare(image.data, image.width, image.height,
                                                      image.channels, image.stride, MaxImagePixels);
    if (prepared.status == line::Status::NoInk)
        throw RecognitionError(NoNumeral);
    if (prepared.status != line::Status::Ok)
        throw RecognitionError("the picture cannot be read");

    const std::vector<float> logits = Logits(prepared.input);
    // The model's output is classes by frames: frame t of class c at c * FrameCount + t.
    const std::vector<line::DecodedGlyph> decoded =
        line::DecodeCtc(logits.data(), line::FrameCount, 1, line::FrameCount);
    if (decoded.empty())
        throw RecognitionError(NoNumeral);

    Reading reading;
    for (const line::DecodedGlyph &glyph : decoded) {
        const line::Rect box = line::GlyphBox(prepared, glyph.firstFrame * line::FrameWidth,
                                              glyph.endFrame * line::FrameWidth);
        reading.digits.push_back(static_cast<char>('0' + glyph.digit));
        reading.glyphs.push_back(
            {glyph.digit, glyph.confidence, {box.x, box.y, box.width, box.height}});
    }
    return reading;
}

} // namespace quenzar::recognition

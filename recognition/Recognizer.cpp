// SPDX-License-Identifier: MIT
#include "Recognizer.h"

#include "LinePreprocess.h"
#include "ModelData.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

namespace quenzar::recognition {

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
        throw RecognitionError(PictureFault::ModelUnavailable);
    }
    if (model_->net.empty())
        throw RecognitionError(PictureFault::ModelUnavailable);
    model_->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    model_->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

Recognizer::~Recognizer() = default;

std::vector<float> Recognizer::Logits(const std::vector<std::uint8_t> &input)
{
    if (input.size() != static_cast<std::size_t>(line::InputHeight) * line::InputWidth)
        throw RecognitionError(PictureFault::Damaged, "a prepared line has the wrong size");
    const int shape[] = {1, 1, line::InputHeight, line::InputWidth};
    std::vector<float> values = line::ModelInput(input);
    const cv::Mat blob(4, shape, CV_32F, values.data());
    cv::Mat out;
    try {
        model_->net.setInput(blob);
        out = model_->net.forward();
    } catch (const cv::Exception &error) {
        if (error.code == cv::Error::StsNoMem)
            throw RecognitionError(PictureFault::NotEnoughMemory);
        throw RecognitionError(PictureFault::ModelUnavailable, error.err);
    }
    if (out.total() != static_cast<std::size_t>(line::ClassCount) * line::FrameCount)
        throw RecognitionError(PictureFault::ModelUnavailable, "its output has an unexpected size");
    const cv::Mat contiguous = out.isContinuous() ? out : out.clone();
    const float *data = contiguous.ptr<float>();
    return std::vector<float>(data, data + contiguous.total());
}

Reading Recognizer::Read(const PixelView &image)
{
    if (image.data == nullptr || image.width <= 0 || image.height <= 0)
        throw RecognitionError(PictureFault::NoPixels);
    if (image.channels != 1 && image.channels != 3 && image.channels != 4)
        throw RecognitionError(PictureFault::Damaged, "its pixels have " +
                                                          std::to_string(image.channels) +
                                                          " channels, not 1, 3 or 4");
    CheckImageSize(std::uint64_t(image.width), std::uint64_t(image.height));
    if (image.stride < static_cast<std::size_t>(image.width) * image.channels)
        throw RecognitionError(PictureFault::Damaged, "its rows are shorter than its width");

    const line::PreparedLine prepared = line::Prepare(image.data, image.width, image.height,
                                                      image.channels, image.stride, MaxImagePixels);
    if (prepared.status == line::Status::NoInk)
        throw RecognitionError(PictureFault::NoNumeral);
    if (prepared.status != line::Status::Ok)
        throw RecognitionError(PictureFault::Damaged);

    const std::vector<float> logits = Logits(prepared.input);
    Reading reading = ReadLineOutput(prepared, logits.data());
    if (reading.digits.empty())
        throw RecognitionError(PictureFault::NoNumeral);
    return reading;
}

} // namespace quenzar::recognition

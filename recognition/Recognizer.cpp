// SPDX-License-Identifier: MIT
#include "Recognizer.h"

#include "LinePreprocess.h"

namespace quenzar::recognition {

namespace {

// The line model's file, found as ModelFiles.h says.
constexpr std::string_view LineModelFile = "suzhou-lines.onnx";

} // namespace

Recognizer::Recognizer() : m_lines(LineModelFile, line::ClassCount) {}

Recognizer::~Recognizer() = default;

std::vector<float> Recognizer::Logits(const std::vector<std::uint8_t> &input)
{
    return m_lines.Logits(input);
}

// Checks the view before a pixel is touched, then prepares the line, runs the model and decodes
// its output. The caller gets at least one digit or an exception.
Reading Recognizer::Read(const PixelView &image)
{
    if (image.data == nullptr || image.width <= 0 || image.height <= 0)
        throw RecognitionError(PictureFault::NoPixels);
    if (image.channels != 1 && image.channels != 3 && image.channels != 4)
        throw RecognitionError(PictureFault::Damaged, "its pixels have " +
                                                          std::to_string(image.channels) +
                                                          " channels, not 1, 3 or 4");
    // The casts to unsigned rely on the check above: a negative size would turn into a huge one.
    CheckImageSize(std::uint64_t(image.width), std::uint64_t(image.height));
    // Multiplied as size_t, so a wide row cannot overflow int. A row of 100 RGB pixels needs a
    // stride of at least 300; more is padding.
    if (image.stride < static_cast<std::size_t>(image.width) * image.channels)
        throw RecognitionError(PictureFault::Damaged, "its rows are shorter than its width");

    const line::PreparedLine prepared = line::Prepare(image.data, image.width, image.height,
                                                      image.channels, image.stride, MaxImagePixels);
    // No ink is an ordinary outcome with its own fault; any other failure of the preparation
    // counts as a damaged picture.
    if (prepared.status == line::Status::NoInk)
        throw RecognitionError(PictureFault::NoNumeral);
    if (prepared.status != line::Status::Ok)
        throw RecognitionError(PictureFault::Damaged);

    const std::vector<float> logits = Logits(prepared.input);
    Reading reading = ReadLineOutput(prepared, logits.data());
    // Ink was found, but the model read no digit in it.
    if (reading.digits.empty())
        throw RecognitionError(PictureFault::NoNumeral);
    return reading;
}

} // namespace quenzar::recognition

// SPDX-License-Identifier: MIT
#include "model/Recognizer.h"

#include "line/LinePreprocess.h"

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

Reading Recognizer::Read(const PixelView &image)
{
    CheckPixels(image);

    const line::PreparedLine prepared = line::Prepare(image.data, image.width, image.height,
                                                      image.channels, image.stride, MaxImagePixels);
    // No ink gets its own fault, as the picture itself is sound; the other failures are reported
    // as damaged pixels.
    if (prepared.status == line::Status::NoInk)
        throw RecognitionError(PictureFault::NoNumeral);
    if (prepared.status != line::Status::Ok)
        throw RecognitionError(PictureFault::Damaged);

    // Kept in a variable because ReadLineOutput() gets a bare pointer into it. The Reading holds
    // its own digits and boxes, so nothing points here afterwards.
    const std::vector<float> logits = Logits(prepared.input);
    Reading reading = ReadLineOutput(prepared, logits.data(), logits.size());
    // An output with no digit and one whose size ReadLineOutput() refuses both arrive here empty,
    // so a caller never receives a Reading without digits.
    if (reading.digits.empty())
        throw RecognitionError(PictureFault::NoNumeral);
    return reading;
}

} // namespace quenzar::recognition

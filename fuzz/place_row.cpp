// SPDX-License-Identifier: MIT
// Preparing pixels for the place model (a stack laid out as a row) and reading its output.
// Input: a width (first byte, plus one), a channel count (second byte: 1, 3 or 4), the bytes
// between rows (third byte), then the pixels.
//
// A prepared place row has the model's input size whatever the stack's cuts; the prepared bytes,
// read as logits, give a place row the amount rule takes, or nothing.
#include "FuzzSupport.h"
#include "line/LinePreprocess.h"
#include "page/PlaceRow.h"

using namespace quenzar::recognition;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const int width = data[0] + 1;
    const int channels = data[1] % 3 == 0 ? 1 : data[1] % 3 == 1 ? 3 : 4;
    const std::size_t stride = std::size_t(width) * channels + data[2] % 8;
    const fuzz::Bytes pixels(data + 3, size - 3);
    const int height = int(pixels.size() / stride);
    if (height == 0)
        return 0;
    const line::PreparedLine prepared =
        place::Prepare({pixels.data(), width, height, channels, stride});
    FUZZ_CHECK(prepared.status == line::Status::Ok || prepared.status == line::Status::NoInk);
    if (prepared.status != line::Status::Ok)
        return 0;
    FUZZ_CHECK(prepared.input.size() == std::size_t(line::InputHeight) * line::InputWidth);

    std::vector<float> logits(std::size_t(line::FrameCount) * place::ClassCount());
    for (std::size_t i = 0; i < logits.size(); ++i)
        logits[i] = float(prepared.input[i % prepared.input.size()]) / 16.0f;
    const place::PlaceText read = place::ReadPlaceOutput(logits.data(), logits.size());
    FUZZ_CHECK(read.confidence >= 0 && read.confidence <= 1);
    FUZZ_CHECK(read.text.empty() == (read.place.empty() && read.unit.empty()));
    if (!read.text.empty())
        FUZZ_CHECK(place::ParsePlaceRow(read.text).text == read.text);
    return 0;
}

// SPDX-License-Identifier: MIT
// Preparing pixels for the line model and reading its output. Input: a width (first byte, plus
// one), a channel count (second byte: 1, 3 or 4), the bytes between rows (third byte), then the
// pixels.
//
// A prepared line has the model's input size, and its crop and the boxes of its glyphs lie inside
// the picture. The prepared bytes, read as logits, decode into digits whose frames and
// confidences stay in range.
#include "FuzzSupport.h"
#include "line/LinePreprocess.h"
#include "picture/PictureFault.h"

namespace {

using namespace quenzar::recognition;

bool inside(const Box &box, int width, int height)
{
    return box.x >= 0 && box.y >= 0 && box.width >= 0 && box.height >= 0 &&
           box.x + box.width <= width && box.y + box.height <= height;
}

} // namespace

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
        line::Prepare(pixels.data(), width, height, channels, stride, MaxImagePixels);
    FUZZ_CHECK(prepared.status == line::Status::Ok || prepared.status == line::Status::NoInk);
    if (prepared.status != line::Status::Ok)
        return 0;
    FUZZ_CHECK(prepared.input.size() == std::size_t(line::InputHeight) * line::InputWidth);
    // The crop is in the prepared gray (taller than the picture once a line is levelled); mapped
    // back, it lies in the picture.
    FUZZ_CHECK(inside(prepared.crop, prepared.width, prepared.height));
    FUZZ_CHECK(inside(line::PictureRect(prepared, prepared.crop), width, height));
    FUZZ_CHECK(prepared.scaledWidth >= 1 && prepared.scaledWidth <= line::InputWidth);
    FUZZ_CHECK(prepared.scaledHeight >= 1 && prepared.offsetY >= 0 &&
               prepared.offsetY + prepared.scaledHeight <= line::InputHeight);

    std::vector<float> logits(std::size_t(line::FrameCount) * line::ClassCount);
    for (std::size_t i = 0; i < logits.size(); ++i)
        logits[i] = float(prepared.input[i]) / 16.0f;
    const auto glyphs = line::DecodeCtc(logits.data(), line::FrameCount, 1, line::FrameCount);
    for (const line::DecodedGlyph &glyph : glyphs) {
        FUZZ_CHECK(glyph.digit >= 0 && glyph.digit <= 9);
        FUZZ_CHECK(glyph.confidence >= 0 && glyph.confidence <= 1);
        FUZZ_CHECK(glyph.firstFrame >= 0 && glyph.firstFrame < glyph.endFrame &&
                   glyph.endFrame <= line::FrameCount);
        const Box box = line::GlyphBox(prepared, glyph.firstFrame * line::FrameWidth,
                                              glyph.endFrame * line::FrameWidth);
        FUZZ_CHECK(inside(box, width, height));
    }
    return 0;
}

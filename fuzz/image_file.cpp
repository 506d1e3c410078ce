// SPDX-License-Identifier: MIT
// Decoding picture files and preparing them for the line model. Input: the bytes of a file.
//
// Whatever the bytes, decoding either fails with RecognitionError or gives a picture of at most
// MaxImagePixels whose pixel buffer holds exactly its samples. A decoded picture is prepared for
// the line model: a prepared line has the model's input size, and its crop and the boxes of its
// glyphs lie inside the picture. The prepared bytes, read as logits, decode into digits whose
// frames and confidences stay in range.
#include "FuzzSupport.h"
#include "ImageFile.h"
#include "LinePreprocess.h"

namespace {

using namespace quenzar::recognition;

bool inside(const line::Rect &box, int width, int height)
{
    return box.x >= 0 && box.y >= 0 && box.width >= 0 && box.height >= 0 &&
           box.x + box.width <= width && box.y + box.height <= height;
}

void prepare(const DecodedImage &image)
{
    const PixelView view = image.view();
    const line::PreparedLine prepared = line::Prepare(view.data, view.width, view.height,
                                                      view.channels, view.stride, MaxImagePixels);
    FUZZ_CHECK(prepared.status == line::Status::Ok || prepared.status == line::Status::NoInk);
    if (prepared.status != line::Status::Ok)
        return;
    FUZZ_CHECK(prepared.input.size() == std::size_t(line::InputHeight) * line::InputWidth);
    FUZZ_CHECK(inside(prepared.crop, image.width, image.height));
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
        const line::Rect box = line::GlyphBox(prepared, glyph.firstFrame * line::FrameWidth,
                                              glyph.endFrame * line::FrameWidth);
        FUZZ_CHECK(inside(box, image.width, image.height));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const DecodedImage image = DecodeImageFile(fuzz::Bytes(data, size));
        FUZZ_CHECK(image.width > 0 && image.height > 0);
        FUZZ_CHECK(std::int64_t(image.width) * image.height <= MaxImagePixels);
        FUZZ_CHECK(image.channels == 1 || image.channels == 3 || image.channels == 4);
        FUZZ_CHECK(image.pixels.size() ==
                   std::size_t(image.width) * std::size_t(image.height) * image.channels);
        prepare(image);
    } catch (const RecognitionError &) {
    }
    return 0;
}

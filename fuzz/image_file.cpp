// SPDX-License-Identifier: MIT
// Decoding picture files. Input: the bytes of a file.
//
// Whatever the bytes, decoding either fails with RecognitionError or gives a picture of at most
// MaxImagePixels whose pixel buffer holds exactly its samples, every one of them initialised.
#include "FuzzSupport.h"
#include "ImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quenzar::recognition;
    try {
        const DecodedImage image = DecodeImageFile(fuzz::Bytes(data, size));
        FUZZ_CHECK(image.width > 0 && image.height > 0);
        FUZZ_CHECK(std::int64_t(image.width) * image.height <= MaxImagePixels);
        FUZZ_CHECK(image.channels == 1 || image.channels == 3 || image.channels == 4);
        FUZZ_CHECK(image.pixels.size() ==
                   std::size_t(image.width) * std::size_t(image.height) * image.channels);
        const PixelView view = image.view();
        FUZZ_CHECK(view.data == image.pixels.data() &&
                   view.stride == std::size_t(image.width) * image.channels);
        // Every sample read once, so that a sample left unwritten would show under MSan-like
        // checks and a buffer too short under AddressSanitizer.
        unsigned sum = 0;
        for (const std::uint8_t sample : image.pixels)
            sum += sample;
        volatile unsigned sink = sum;
        (void)sink;
    } catch (const RecognitionError &) {
    }
    return 0;
}

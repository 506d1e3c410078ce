// SPDX-License-Identifier: MIT
// Decoding picture files. Input: the bytes of a file.
//
// Whatever the bytes, decoding either fails with RecognitionError or gives a picture within the
// pixel limit whose pixel buffer holds exactly its samples. The limit is small here (65,536
// pixels), so that a header's claim never costs a mutation more than a few hundred kilobytes and
// the decoders are run tens of thousands of times a second.
#include "FuzzSupport.h"
#include "ImageFile.h"

namespace {

using namespace quenzar::recognition;

constexpr std::int64_t MostPixels = 1 << 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const DecodedImage image = DecodeImageFile(fuzz::Bytes(data, size), MostPixels);
        FUZZ_CHECK(image.width > 0 && image.height > 0);
        FUZZ_CHECK(std::int64_t(image.width) * image.height <= MostPixels);
        FUZZ_CHECK(image.channels == 1 || image.channels == 3 || image.channels == 4);
        FUZZ_CHECK(image.pixels.size() ==
                   std::size_t(image.width) * std::size_t(image.height) * image.channels);
    } catch (const RecognitionError &error) {
        FUZZ_CHECK(error.fault() != PictureFault::NoNumeral);
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// Decoding picture files, every page of a TIFF. Input: the bytes of a file.
//
// Whatever the bytes, decoding either fails with RecognitionError or gives pages within the
// pixel limit whose pixel buffers hold exactly their samples, at most MaxPictureFilePages of
// them, the first the same as DecodeImageFile() gives. The limit is small here (65,536
// pixels), so that a header's claim never costs a mutation more than a few hundred kilobytes and
// the decoders are run tens of thousands of times a second.
#include "FuzzSupport.h"
#include "picture/ImageFile.h"

namespace {

using namespace quenzar::recognition;

constexpr std::int64_t MostPixels = 1 << 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto bytes = fuzz::Bytes(data, size);
    std::vector<std::uint8_t> first;
    int pages = 0;
    try {
        ImagePages file(bytes, MostPixels);
        while (const std::optional<DecodedImage> image = file.Next()) {
            FUZZ_CHECK(image->width > 0 && image->height > 0);
            FUZZ_CHECK(std::int64_t(image->width) * image->height <= MostPixels);
            FUZZ_CHECK(image->channels == 1 || image->channels == 3 || image->channels == 4);
            FUZZ_CHECK(image->pixels.size() ==
                       std::size_t(image->width) * std::size_t(image->height) * image->channels);
            FUZZ_CHECK(++pages <= MaxPictureFilePages);
            if (pages == 1)
                first.assign(image->pixels.begin(), image->pixels.end());
        }
        FUZZ_CHECK(pages >= 1);
    } catch (const RecognitionError &error) {
        FUZZ_CHECK(error.fault() != PictureFault::NoNumeral);
    }
    // The first page alone is the one the walk through the pages began with.
    if (pages >= 1) {
        const DecodedImage alone = DecodeImageFile(bytes, MostPixels);
        FUZZ_CHECK(
            std::equal(alone.pixels.begin(), alone.pixels.end(), first.begin(), first.end()));
    }
    return 0;
}

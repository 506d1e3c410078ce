// SPDX-License-Identifier: MIT
// The page finder alone: the ink, its parts and its rows found in a picture, no model run (the
// reading of a page in stages is page_reading's). Input: a width (first byte, plus one), a
// channel count (second byte: 1, 3 or 4), then the pixels, a picture of a few thousand pixels
// that the finder looks at as it is (its working scale for a page of this size).
//
// Each working pixel's label names a part or none; every part and row lies inside the page, a
// row's parts are parts, left to right, inside its box, rows run top to bottom; a row's clean
// crop has the row's size; a place row's parts are parts, not taken, top to bottom.
#include "PageInput.h"
#include "page/PageFinder.h"
#include "picture/PictureFault.h"

#include <algorithm>

namespace {

using namespace quenzar::recognition;

bool contains(const Box &outer, const Box &inner)
{
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<PixelView> picture = fuzz::PageOf(data, size);
    if (!picture)
        return 0;
    const page::Ink ink = page::FindInk(*picture);
    // The ink's boxes are in the levelled page's pixels: the picture's own when it was level.
    const int width = ink.gray.width;
    const int height = ink.gray.height;

    FUZZ_CHECK(ink.pictureWidth == picture->width && ink.pictureHeight == picture->height);
    FUZZ_CHECK(ink.skew != 0.0f || (width == picture->width && height == picture->height));
    FUZZ_CHECK(ink.gray.pixels.size() == std::size_t(width) * height);
    FUZZ_CHECK(ink.scale >= 1);
    FUZZ_CHECK(ink.labels.size() == std::size_t(ink.labelWidth) * ink.labelHeight);
    FUZZ_CHECK(ink.paper.pixels.size() == ink.labels.size());
    for (const std::int32_t label : ink.labels)
        FUZZ_CHECK(label >= 0 && std::size_t(label) <= ink.blobs.size());
    for (const page::Blob &blob : ink.blobs) {
        FUZZ_CHECK(fuzz::Inside(blob.box, width, height));
        FUZZ_CHECK(blob.area > 0);
    }
    std::vector<bool> taken(ink.blobs.size(), false);
    int lastTop = -1;
    for (const page::Row &row : ink.rows) {
        FUZZ_CHECK(!row.blobs.empty());
        FUZZ_CHECK(fuzz::Inside(row.box, width, height));
        FUZZ_CHECK(row.box.y >= lastTop);
        lastTop = row.box.y;
        int lastLeft = -1;
        for (const int i : row.blobs) {
            FUZZ_CHECK(i >= 0 && std::size_t(i) < ink.blobs.size());
            FUZZ_CHECK(contains(row.box, ink.blobs[i].box));
            FUZZ_CHECK(ink.blobs[i].box.x >= lastLeft);
            lastLeft = ink.blobs[i].box.x;
            taken[i] = true;
        }
        const page::GrayImage crop = page::CleanCrop(ink, row.box, row.blobs);
        FUZZ_CHECK(crop.width == row.box.width && crop.height == row.box.height);
        FUZZ_CHECK(crop.pixels.size() == std::size_t(crop.width) * crop.height);
    }
    for (const page::Row &row : ink.rows) {
        const std::vector<int> place =
            page::PlaceBlobs(ink, row.box, row.box.width / 2, std::max(1, row.glyphHeight), taken);
        int lastTop = -1;
        for (const int i : place) {
            FUZZ_CHECK(i >= 0 && std::size_t(i) < ink.blobs.size() && !taken[i]);
            FUZZ_CHECK(ink.blobs[i].box.y >= lastTop);
            lastTop = ink.blobs[i].box.y;
        }
    }
    return 0;
}

// SPDX-License-Identifier: MIT
#pragma once

#include "line/Reading.h"

#include <cstdint>
#include <vector>

/**
 * @file
 * The rows of ink on a page that may be written amounts, found without any model: the paper
 * flattened and thresholded, ruling lines taken out, the ink's connected parts grouped into
 * horizontal rows of glyphs of like height. The page reader has each row read by the line model
 * and keeps the ones that read as numerals.
 *
 * A page turned by a few degrees is first levelled: its skew is measured once on the ink, and
 * the page turned back by it onto a larger sheet (the levelled page). Then every box of Ink is in
 * the levelled page's pixels, and PictureBox() gives where it lies in the picture.
 */
namespace quenzar::recognition::page {

/// A picture in gray, one byte a pixel.
struct GrayImage
{
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
};

/// One connected part of the ink, in the page's pixels.
struct Blob
{
    Box box;
    /// Ink pixels, at the finder's working scale.
    int area = 0;
};

/// A row of blobs side by side that may be an amount's digits.
struct Row
{
    Box box;
    /// Indexes into Ink::blobs, left to right.
    std::vector<int> blobs;
    /// The typical glyph height of the row.
    int glyphHeight = 0;
};

/// What the finder made of a page.
struct Ink
{
    /// The page in gray at full size, levelled (the picture itself when it was level).
    GrayImage gray;
    /// The angle the picture's writing was turned by, in degrees, clockwise as the picture is
    /// seen (a line of writing running down to the right); 0 when it was taken as level.
    float skew = 0.0f;
    /// The picture's size, in pixels.
    int pictureWidth = 0;
    int pictureHeight = 0;
    /// The paper's gray level around each working pixel, and the working scale (page pixels a
    /// working pixel, across and down).
    int scale = 1;
    GrayImage paper;
    /// Blob index + 1 of each working pixel, 0 for paper and ruling.
    std::vector<std::int32_t> labels;
    int labelWidth = 0;
    int labelHeight = 0;
    std::vector<Blob> blobs;
    /// The rows, top to bottom.
    std::vector<Row> rows;
    /// True when the page's writing runs in columns rather than rows.
    bool columns = false;
};

/// Finds the ink and its rows in @p page (pixels checked by the caller).
Ink FindInk(const PixelView &page);

/**
 * @brief The skew of a page, in tenths of a degree clockwise, from its ink (one byte a pixel,
 * nonzero for ink): the angle in -6..6 degrees whose rows and columns of ink are the sharpest
 * (the variance of the projections across and down largest), 0 unless that is clearly sharper
 * than upright.
 */
int SkewOf(const std::vector<std::uint8_t> &ink, int width, int height);

/**
 * @brief Where @p box of the levelled page lies in the picture: the box holding its corners
 * turned back, within the picture. The box itself when the page was level.
 */
Box PictureBox(const Ink &ink, const Box &box);

/**
 * @brief A gray picture of @p box of the page holding only the ink of @p blobs, the rest paper:
 * what the line model reads for a row, free of its neighbours and of ruling.
 */
GrayImage CleanCrop(const Ink &ink, const Box &box, const std::vector<int> &blobs);

/// The blobs under @p below's first @p firstWidth pixels that make its place row, top to bottom.
std::vector<int> PlaceBlobs(const Ink &ink, const Box &below, int firstWidth, int glyphHeight,
                            const std::vector<bool> &taken);

} // namespace quenzar::recognition::page

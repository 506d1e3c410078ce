// SPDX-License-Identifier: MIT
#pragma once

#include "line/Reading.h"
#include "page/Page.h"
#include "picture/Pixels.h"

#include <functional>

/**
 * @file
 * The readers the window hands to what reads its pictures, given when the window is made: the
 * models by default, or fakes in their place (tests).
 */

/// What reads the window's pictures; an empty reader stands for the models.
struct Readers
{
    /// Reads the numeral in pixels, in place of the line model.
    using LineReader =
        std::function<quenzar::recognition::Reading(const quenzar::recognition::PixelView &)>;
    /// Reads the amounts of a page, in place of the page reader.
    using PageReader = std::function<quenzar::recognition::PageReading(
        const quenzar::recognition::PixelView &, const quenzar::recognition::PageProgress &)>;

    /// Reads a picture given to the window; while it is set and page is not, every picture is
    /// read as one line.
    LineReader line;
    /// Reads a picture as a page (a cut line among its kinds).
    PageReader page;
    /// Reads a rectangle drawn on a page view, in place of the page's reader.
    LineReader crop;
};

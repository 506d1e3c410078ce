// SPDX-License-Identifier: MIT
#pragma once

#include "page/Page.h"
#include "picture/Pixels.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

/**
 * @file
 * A searchable PDF of ledger pages, through libharu: each page the picture, and over each amount
 * its value and digits as invisible text, so that a viewer finds and selects them there. For the
 * desktop programs; the web page has no part in it.
 */
namespace quenzar::pdf {

/// A picture's pixels an inch, across and down.
struct Resolution
{
    double x = 72;
    double y = 72;
};

/**
 * @brief The resolution that the picture file @p file states: a PNG's pHYs chunk in pixels a
 * metre, a JPEG's JFIF density in dots an inch or a centimetre, a TIFF's first XResolution and
 * YResolution. Nothing when it states none, only an aspect ratio, or one outside 10 to 10,000
 * pixels an inch.
 */
std::optional<Resolution> PictureResolution(std::span<const std::uint8_t> file);

/// A PDF that cannot be made (libharu's error code in the message), or memory that runs out.
class PdfError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/**
 * @brief A PDF of one page a picture, built page by page in memory.
 *
 * A page is as large as the picture at the resolution its file gives (PictureResolution()), or
 * at 72 pixels an inch (one point a pixel) when it gives none, scaled down only where a side
 * would pass the 14,400 points a PDF page may have, and shows every pixel of the picture (kept
 * as AddPage()'s Pixels say). Each amount's text is in the Helvetica of every viewer, in text
 * render mode 3 (invisible), stretched over its box: the value (such as 10975.8) over the upper
 * half of the digit row's box and its digits (109758) over the lower half; the digits over the
 * whole box when the value is unknown.
 */
class SearchablePdf
{
public:
    /// @p creator names the program in the document's information.
    explicit SearchablePdf(const std::string &creator);
    ~SearchablePdf();
    SearchablePdf(const SearchablePdf &) = delete;
    SearchablePdf &operator=(const SearchablePdf &) = delete;

    /// How a page's picture is kept in the PDF.
    enum class Pixels {
        /// Deflated, every sample as it is: for pictures from lossless files.
        Lossless,
        /// As a JPEG of quality 92: for pictures that were JPEG files already, a ninth of the
        /// size.
        Jpeg,
    };

    /// Adds a page of @p picture (gray, RGB or RGBA; RGBA shown over white) and the text of
    /// @p reading's amounts. @throws PdfError.
    void AddPage(const recognition::PixelView &picture, const recognition::PageReading &reading,
                 Pixels pixels = Pixels::Lossless,
                 std::optional<Resolution> resolution = std::nullopt);

    /// The number of pages added.
    int pages() const noexcept { return m_pages; }

    /// The whole document. @throws PdfError.
    std::string Bytes();

    /// How many points a pixel of a picture @p width × @p height at @p resolution takes on its
    /// page, across and down.
    static std::pair<double, double> PointsPerPixel(int width, int height,
                                                    std::optional<Resolution> resolution) noexcept;

private:
    struct Document;
    std::unique_ptr<Document> m_document;
    int m_pages = 0;
};

} // namespace quenzar::pdf

// SPDX-License-Identifier: MIT
#include "pdf/SearchablePdf.h"

#include <hpdf.h>
#include <jpeglib.h>

#include <csetjmp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quenzar::pdf {

namespace {

// The largest side of a PDF page, in points.
constexpr double MostPoints = 14400;

// libharu calls this on a failure and goes on, so the error is only noted here and
// Document::check() throws it later, once control is back in C++ code.
extern "C" void keepError(HPDF_STATUS error, HPDF_STATUS detail, void *data)
{
    auto *first = static_cast<HPDF_STATUS *>(data);
    // Only the first error is kept, since one failed call often makes the calls after it fail too.
    if (*first == 0)
        *first = error;
    (void)detail;
}

// libjpeg's errors, taken back to the call instead of ending the process.
struct JpegErrors
{
    // Must stay the first member: libjpeg hands back a pointer to the manager, and jpegFailed()
    // casts that to the whole JpegErrors to reach the jump buffer.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg expects its error_exit never to return, so this jumps to the setjmp() in jpegOf(), which
// then sees 1 instead of 0.
extern "C" void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->jump, 1);
}

// @p samples (gray or RGB rows with no gap) as a baseline JPEG of @p quality; empty on failure.
std::vector<HPDF_BYTE> jpegOf(const std::vector<HPDF_BYTE> &samples, int width, int height,
                              int channels, int quality)
{
    // Zeroed, so that jpeg_destroy_compress() finds null pointers if the failure comes before
    // anything is allocated.
    jpeg_compress_struct info{};
    JpegErrors errors;
    // The error manager has to be in place before jpeg_create_compress(), which can already report
    // an error through it.
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    std::vector<HPDF_BYTE> bytes;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_compress(&info);
        // libjpeg allocates the output itself and enlarges it as needed; the caller owns it, hence
        // the free() below.
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = JDIMENSION(width);
        info.image_height = JDIMENSION(height);
        info.input_components = channels;
        info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
        // The defaults depend on in_color_space, so that is set first, and the quality after them,
        // or they would overwrite it.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        // jpeg_write_scanlines() advances next_scanline, which both ends the loop and finds the
        // next row in the samples.
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(samples.data() +
                                                std::size_t(info.next_scanline) * width * channels);
            jpeg_write_scanlines(&info, &row, 1);
        }
        // Writes out what is still held back and settles buffer and size, so the bytes are copied
        // only after it.
        jpeg_finish_compress(&info);
        bytes.assign(buffer, buffer + size);
    }
    // Reached both after a finished picture and after a jump out of a failed one.
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

} // namespace

struct SearchablePdf::Document
{
    // The first libharu error, or 0. libharu holds this field's address, so the Document must not
    // move while doc lives; the unique_ptr keeps it in place.
    HPDF_STATUS error = 0;
    HPDF_Doc doc = nullptr;
    HPDF_Font font = nullptr;

    // Pages, images and the font belong to doc and go with it. It is null when HPDF_New() failed.
    ~Document()
    {
        if (doc)
            HPDF_Free(doc);
    }

    // Called after a group of libharu calls. The code is not cleared by throwing, so once a page
    // has failed, later checks throw the same error again.
    void check()
    {
        if (error == 0)
            return;
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", unsigned(error));
        throw PdfError(std::string("the PDF cannot be made: libharu error ") + code);
    }
};

SearchablePdf::SearchablePdf(const std::string &creator) : m_document(std::make_unique<Document>())
{
    Document &d = *m_document;
    d.doc = HPDF_New(keepError, &d.error);
    if (!d.doc)
        throw PdfError("the PDF cannot be made: not enough memory");
    HPDF_SetCompressionMode(d.doc, HPDF_COMP_ALL);
    HPDF_SetInfoAttr(d.doc, HPDF_INFO_CREATOR, creator.c_str());
    HPDF_SetInfoAttr(d.doc, HPDF_INFO_PRODUCER, creator.c_str());
    d.font = HPDF_GetFont(d.doc, "Helvetica", nullptr);
    d.check();
}

// Defined here because the header only declares Document, and the unique_ptr needs the whole type
// to delete it.
SearchablePdf::~SearchablePdf() = default;

// At 300 pixels an inch a pixel takes 72 / 300 = 0.24 points, so 3000 pixels make 720 points.
// Without a resolution a pixel is one point.
std::pair<double, double>
SearchablePdf::PointsPerPixel(int width, int height, std::optional<Resolution> resolution) noexcept
{
    const Resolution r = resolution.value_or(Resolution{});
    double x = 72 / r.x, y = 72 / r.y;
    const double largest = std::max({width * x, height * y, 1.0});
    // Both factors shrink alike, which keeps the proportions: 20000 points across are scaled by
    // 14400 / 20000 = 0.72, and the height with them.
    if (largest > MostPoints) {
        x *= MostPoints / largest;
        y *= MostPoints / largest;
    }
    return {x, y};
}

namespace {

std::uint32_t bigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | bytes[at + std::size_t(i)];
    return value;
}

// Turns away the zeros that broken or absent fields give, as well as extreme values, so that the
// page falls back on the default size.
std::optional<Resolution> plausible(double x, double y)
{
    const auto fits = [](double dpi) { return dpi >= 10 && dpi <= 10000; };
    if (!fits(x) || !fits(y))
        return std::nullopt;
    return Resolution{x, y};
}

std::optional<Resolution> pngResolution(std::span<const std::uint8_t> file)
{
    // The chunks after the signature, up to the first IDAT: pHYs stands before it.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = bigEndian(file, at, 4);
        const std::span<const std::uint8_t> type = file.subspan(at + 4, 4);
        if (std::equal(type.begin(), type.end(), "IDAT"))
            break;
        if (std::equal(type.begin(), type.end(), "pHYs") && length == 9 &&
            at + 8 + 9 <= file.size()) {
            // Any other unit gives only the shape of a pixel, not its size.
            if (file[at + 16] != 1)
                return std::nullopt;
            // Pixels a metre to pixels an inch: 11811 * 0.0254 is just under 300.
            return plausible(bigEndian(file, at + 8, 4) * 0.0254,
                             bigEndian(file, at + 12, 4) * 0.0254);
        }
        // A chunk is its data plus 12 bytes for length, type and checksum; a 13-byte IHDR at 8
        // leads to 33.
        at += 12 + std::size_t(length);
    }
    return std::nullopt;
}

// The comparison takes five bytes, so the NUL that ends "JFIF" has to match too.
std::optional<Resolution> jpegResolution(std::span<const std::uint8_t> file)
{
    // The JFIF APP0 segment, right after the start of the picture.
    if (file.size() < 20 || file[2] != 0xFF || file[3] != 0xE0 ||
        !std::equal(file.begin() + 6, file.begin() + 11, "JFIF"))
        return std::nullopt;
    const int units = file[13];
    const double x = bigEndian(file, 14, 2), y = bigEndian(file, 16, 2);
    if (units == 1)
        return plausible(x, y);
    // Dots a centimetre: 118 becomes 299.72 an inch. Unit 0, a mere aspect ratio, falls through to
    // nothing.
    if (units == 2)
        return plausible(x * 2.54, y * 2.54);
    return std::nullopt;
}

std::optional<Resolution> tiffResolution(std::span<const std::uint8_t> file)
{
    if (file.size() < 8)
        return std::nullopt;
    const bool little = file[0] == 'I';
    // Reads in the file's byte order and gives 0 beyond its end, so wrong offsets lead to no
    // entries or to values that plausible() rejects.
    const auto number = [&](std::size_t at, int size) -> std::uint32_t {
        if (at + std::size_t(size) > file.size())
            return 0;
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint32_t byte = file[at + std::size_t(little ? i : size - 1 - i)];
            value |= byte << (8 * i);
        }
        return value;
    };
    if (number(2, 2) != 42)
        return std::nullopt;
    const std::size_t directory = number(4, 4);
    const std::uint32_t entries = number(directory, 2);
    double x = 0, y = 0;
    // Inches, the unit TIFF assumes when the file has no ResolutionUnit entry.
    int unit = 2;
    // The cap bounds the work when a damaged file claims a huge count.
    for (std::uint32_t i = 0; i < entries && i < 512; ++i) {
        const std::size_t entry = directory + 2 + std::size_t(i) * 12;
        const std::uint32_t tag = number(entry, 2), type = number(entry + 2, 2);
        if ((tag == 282 || tag == 283) && type == 5) {
            // A rational takes eight bytes, too many for the entry's four-byte value field, which
            // therefore holds the offset of numerator and denominator.
            const std::size_t at = number(entry + 8, 4);
            const std::uint32_t denominator = number(at + 4, 4);
            const double value = denominator ? double(number(at, 4)) / denominator : 0;
            (tag == 282 ? x : y) = value;
        } else if (tag == 296 && type == 3) {
            unit = int(number(entry + 8, 2));
        }
    }
    if (unit == 3)
        return plausible(x * 2.54, y * 2.54);
    if (unit == 2)
        return plausible(x, y);
    return std::nullopt;
}

} // namespace

std::optional<Resolution> PictureResolution(std::span<const std::uint8_t> file)
{
    static constexpr std::uint8_t Png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() >= 8 && std::equal(std::begin(Png), std::end(Png), file.begin()))
        return pngResolution(file);
    if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF)
        return jpegResolution(file);
    if (file.size() >= 4 &&
        ((file[0] == 'I' && file[1] == 'I') || (file[0] == 'M' && file[1] == 'M')))
        return tiffResolution(file);
    return std::nullopt;
}

void SearchablePdf::AddPage(const recognition::PixelView &picture,
                            const recognition::PageReading &reading, Pixels pixels,
                            std::optional<Resolution> resolution)
{
    Document &d = *m_document;
    const int width = picture.width, height = picture.height;
    const auto [across, down] = PointsPerPixel(width, height, resolution);
    const double pageWidth = width * across, pageHeight = height * down;

    // The samples as the PDF takes them: gray or RGB rows with no gap, RGBA over white.
    const bool gray = picture.channels == 1;
    const int channels = gray ? 1 : 3;
    std::vector<HPDF_BYTE> samples(std::size_t(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = picture.data + picture.stride * y;
        HPDF_BYTE *out = samples.data() + std::size_t(y) * width * channels;
        // Copying row by row leaves out whatever the stride adds after the pixels.
        if (picture.channels == channels) {
            std::copy(row, row + std::size_t(width) * channels, out);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *pixel = row + std::size_t(x) * picture.channels;
            const int alpha = picture.channels == 4 ? pixel[3] : 255;
            // Adding 127 rounds to the nearest: a sample of 10 at alpha 100 gives 40525 / 255 =
            // 158.9, stored as 159.
            for (int c = 0; c < 3; ++c)
                out[x * 3 + c] = HPDF_BYTE((pixel[c] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }

    HPDF_Page page = HPDF_AddPage(d.doc);
    d.check();
    HPDF_Page_SetWidth(page, HPDF_REAL(pageWidth));
    HPDF_Page_SetHeight(page, HPDF_REAL(pageHeight));
    std::vector<HPDF_BYTE> jpeg;
    if (pixels == Pixels::Jpeg)
        jpeg = jpegOf(samples, width, height, channels, 92);
    // Without this, an empty result would pass for the lossless case below and store raw samples.
    if (pixels == Pixels::Jpeg && jpeg.empty())
        throw PdfError("the PDF cannot be made: the picture cannot be compressed");
    HPDF_Image image =
        jpeg.empty()
            ? HPDF_LoadRawImageFromMem(d.doc, samples.data(), HPDF_UINT(width), HPDF_UINT(height),
                                       gray ? HPDF_CS_DEVICE_GRAY : HPDF_CS_DEVICE_RGB, 8)
            : HPDF_LoadJpegImageFromMem(d.doc, jpeg.data(), HPDF_UINT(jpeg.size()));
    d.check();
    HPDF_Page_DrawImage(page, image, 0, 0, HPDF_REAL(pageWidth), HPDF_REAL(pageHeight));

    const double ascent = HPDF_Font_GetAscent(d.font) / 1000.0;
    const double descent = HPDF_Font_GetDescent(d.font) / 1000.0;
    // Writes @p text over the rows top to bottom (in pixels) of the box from left to right.
    const auto textOver = [&](const std::string &text, double left, double right, double top,
                              double bottom) {
        if (text.empty() || right <= left || bottom <= top)
            return;
        // Descent is negative, so the difference is the font's full height. With ascent 0.7 and
        // descent -0.2, a box 18 points high gets size 20.
        const double size = (bottom - top) * down / (ascent - descent);
        const double natural =
            HPDF_Font_TextWidth(d.font, reinterpret_cast<const HPDF_BYTE *>(text.data()),
                                HPDF_UINT(text.size()))
                .width /
            1000.0 * size;
        // Widens or narrows the text so that a selection in the viewer covers just the box.
        const double stretch = natural > 0 ? (right - left) * across / natural : 1;
        // PDF measures upwards from the bottom of the page, pixels downwards from the top. On an
        // 800-point page, a top at 100 and an ascent of 14 put the baseline at 686.
        const double baseline = pageHeight - top * down - ascent * size;
        HPDF_Page_SetFontAndSize(page, d.font, HPDF_REAL(size));
        HPDF_Page_SetTextMatrix(page, HPDF_REAL(stretch), 0, 0, 1, HPDF_REAL(left * across),
                                HPDF_REAL(baseline));
        HPDF_Page_ShowText(page, text.c_str());
    };
    HPDF_Page_BeginText(page);
    HPDF_Page_SetTextRenderingMode(page, HPDF_INVISIBLE);
    for (const recognition::PageAmount &amount : reading.amounts) {
        const recognition::Box &box = amount.box;
        if (box.empty())
            continue;
        const double middle = box.y + box.height / 2.0;
        if (amount.value.empty()) {
            textOver(amount.reading.digits, box.x, box.right(), box.y, box.bottom());
        } else {
            textOver(amount.value, box.x, box.right(), box.y, middle);
            textOver(amount.reading.digits, box.x, box.right(), middle, box.bottom());
        }
    }
    HPDF_Page_EndText(page);
    // Catches errors of the drawing and text calls too; the page is counted only if none failed.
    d.check();
    ++m_pages;
}

std::string SearchablePdf::Bytes()
{
    Document &d = *m_document;
    HPDF_SaveToStream(d.doc);
    d.check();
    std::string bytes(HPDF_GetStreamSize(d.doc), '\0');
    // Goes in as the room available and comes back as the bytes read, to which the string is then
    // cut.
    HPDF_UINT32 size = HPDF_UINT32(bytes.size());
    // Reading has to start from the beginning of the saved stream.
    HPDF_ResetStream(d.doc);
    HPDF_ReadFromStream(d.doc, reinterpret_cast<HPDF_BYTE *>(bytes.data()), &size);
    // The stream reports its end once the whole document is read.
    HPDF_ResetError(d.doc);
    // keepError() has noted that end as an error as well; left in place, it would make the next
    // AddPage() or Bytes() throw.
    d.error = 0;
    bytes.resize(size);
    return bytes;
}

} // namespace quenzar::pdf

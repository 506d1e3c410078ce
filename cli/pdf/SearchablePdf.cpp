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

extern "C" void keepError(HPDF_STATUS error, HPDF_STATUS detail, void *data)
{
    auto *first = static_cast<HPDF_STATUS *>(data);
    if (*first == 0)
        *first = error;
    (void)detail;
}

// libjpeg's errors, taken back to the call instead of ending the process.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

extern "C" void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->jump, 1);
}

// @p samples (gray or RGB rows with no gap) as a baseline JPEG of @p quality; empty on failure.
std::vector<HPDF_BYTE> jpegOf(const std::vector<HPDF_BYTE> &samples, int width, int height,
                              int channels, int quality)
{
    jpeg_compress_struct info{};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    std::vector<HPDF_BYTE> bytes;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = JDIMENSION(width);
        info.image_height = JDIMENSION(height);
        info.input_components = channels;
        info.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(samples.data() +
                                                std::size_t(info.next_scanline) * width * channels);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        bytes.assign(buffer, buffer + size);
    }
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

} // namespace

struct SearchablePdf::Document
{
    HPDF_STATUS error = 0;
    HPDF_Doc doc = nullptr;
    HPDF_Font font = nullptr;

    ~Document()
    {
        if (doc)
            HPDF_Free(doc);
    }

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

SearchablePdf::~SearchablePdf() = default;

double SearchablePdf::PointsPerPixel(int width, int height) noexcept
{
    const int side = std::max({width, height, 1});
    return std::min(1.0, MostPoints / side);
}

void SearchablePdf::AddPage(const recognition::PixelView &picture,
                            const recognition::PageReading &reading, Pixels pixels)
{
    Document &d = *m_document;
    const int width = picture.width, height = picture.height;
    const double scale = PointsPerPixel(width, height);
    const double pageWidth = width * scale, pageHeight = height * scale;

    // The samples as the PDF takes them: gray or RGB rows with no gap, RGBA over white.
    const bool gray = picture.channels == 1;
    const int channels = gray ? 1 : 3;
    std::vector<HPDF_BYTE> samples(std::size_t(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = picture.data + picture.stride * y;
        HPDF_BYTE *out = samples.data() + std::size_t(y) * width * channels;
        if (picture.channels == channels) {
            std::copy(row, row + std::size_t(width) * channels, out);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *pixel = row + std::size_t(x) * picture.channels;
            const int alpha = picture.channels == 4 ? pixel[3] : 255;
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
        const double size = (bottom - top) * scale / (ascent - descent);
        const double natural =
            HPDF_Font_TextWidth(d.font, reinterpret_cast<const HPDF_BYTE *>(text.data()),
                                HPDF_UINT(text.size()))
                .width /
            1000.0 * size;
        const double stretch = natural > 0 ? (right - left) * scale / natural : 1;
        const double baseline = pageHeight - top * scale - ascent * size;
        HPDF_Page_SetFontAndSize(page, d.font, HPDF_REAL(size));
        HPDF_Page_SetTextMatrix(page, HPDF_REAL(stretch), 0, 0, 1, HPDF_REAL(left * scale),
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
    d.check();
    ++m_pages;
}

std::string SearchablePdf::Bytes()
{
    Document &d = *m_document;
    HPDF_SaveToStream(d.doc);
    d.check();
    std::string bytes(HPDF_GetStreamSize(d.doc), '\0');
    HPDF_UINT32 size = HPDF_UINT32(bytes.size());
    HPDF_ResetStream(d.doc);
    HPDF_ReadFromStream(d.doc, reinterpret_cast<HPDF_BYTE *>(bytes.data()), &size);
    // The stream reports its end once the whole document is read.
    HPDF_ResetError(d.doc);
    d.error = 0;
    bytes.resize(size);
    return bytes;
}

} // namespace quenzar::pdf

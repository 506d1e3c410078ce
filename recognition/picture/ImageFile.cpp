// SPDX-License-Identifier: MIT
#include "picture/ImageFile.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdarg>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenzar::recognition {

namespace {

// Runs its function when it goes out of scope.
template <class Function> struct Finally
{
    Function function;
    ~Finally() { function(); }
};
template <class Function> Finally(Function) -> Finally<Function>;

bool startsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix)
{
    return bytes.size() >= prefix.size() &&
           std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

DecodedImage allocate(int width, int height, int channels)
{
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * std::size_t(channels));
    return image;
}

// The orientation that an Exif block (the body of a JPEG's APP1 marker) gives its picture, 1 to
// 8 as the Exif tag counts them; 1, as stored, when it gives none or cannot be read.
int exifOrientation(std::span<const std::uint8_t> exif)
{
    constexpr std::uint8_t Signature[] = {'E', 'x', 'i', 'f', 0, 0};
    if (!startsWith(exif, Signature))
        return 1;
    const std::span<const std::uint8_t> tiff = exif.subspan(sizeof Signature);
    if (tiff.size() < 8 || tiff[0] != tiff[1] || (tiff[0] != 'I' && tiff[0] != 'M'))
        return 1;
    const bool little = tiff[0] == 'I';
    const auto read16 = [&](std::size_t at) -> unsigned {
        return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
    };
    const auto read32 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t(read16(at)) | std::uint32_t(read16(at + 2)) << 16
                      : std::uint32_t(read16(at)) << 16 | std::uint32_t(read16(at + 2));
    };
    if (read16(2) != 42)
        return 1;
    const std::uint32_t directory = read32(4);
    if (directory > tiff.size() - 2)
        return 1;
    const unsigned entries = read16(directory);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + std::size_t(i) * 12;
        if (entry + 12 > tiff.size())
            return 1;
        // Orientation: one SHORT, held in the entry itself.
        if (read16(entry) == 0x0112 && read16(entry + 2) == 3 && read32(entry + 4) == 1) {
            const unsigned orientation = read16(entry + 8);
            return orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
        }
    }
    return 1;
}

// @p image turned upright as Exif orientation @p orientation says it is to be shown.
DecodedImage oriented(DecodedImage image, int orientation)
{
    if (orientation <= 1 || orientation > 8)
        return image;
    const int width = image.width;
    const int height = image.height;
    const bool swapped = orientation >= 5;
    DecodedImage turned;
    turned.width = swapped ? height : width;
    turned.height = swapped ? width : height;
    turned.channels = image.channels;
    turned.pixels.resize(image.pixels.size());
    // The stored pixel shown at (x, y) lies at origin + x * across + y * down, in pixels.
    const std::ptrdiff_t w = width;
    const std::ptrdiff_t last = w * height - 1; // the stored picture's last pixel
    std::ptrdiff_t origin = 0, across = 1, down = w;
    switch (orientation) {
    case 2:
        origin = w - 1, across = -1, down = w;
        break;
    case 3:
        origin = last, across = -1, down = -w;
        break;
    case 4:
        origin = last - (w - 1), across = 1, down = -w;
        break;
    case 5:
        origin = 0, across = w, down = 1;
        break;
    case 6:
        origin = last - (w - 1), across = -w, down = 1;
        break;
    case 7:
        origin = last, across = -w, down = -1;
        break;
    case 8:
        origin = w - 1, across = w, down = -1;
        break;
    }
    const std::size_t channels = std::size_t(image.channels);
    const std::uint8_t *const stored = image.pixels.data();
    std::uint8_t *out = turned.pixels.data();
    for (int y = 0; y < turned.height; ++y) {
        std::ptrdiff_t at = origin + y * down;
        for (int x = 0; x < turned.width; ++x, at += across, out += channels)
            std::memcpy(out, stored + std::size_t(at) * channels, channels);
    }
    return turned;
}

[[noreturn]] void unreadable(const char *format, std::string_view detail)
{
    throw RecognitionError(PictureFault::Damaged, std::string(detail), format);
}

DecodedImage decodePng(std::span<const std::uint8_t> bytes, std::int64_t maxPixels)
{
    // The simplified reader keeps libpng's longjmp inside libpng and frees its own state on every
    // failure; palettes, 16-bit samples, transparency and interlacing all come out as 8-bit
    // samples, alpha straight.
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        unreadable("PNG", png.message);
    const auto release = [&png] { png_image_free(&png); };
    int channels;
    if (png.format & PNG_FORMAT_FLAG_ALPHA) {
        png.format = PNG_FORMAT_RGBA;
        channels = 4;
    } else if (png.format & PNG_FORMAT_FLAG_COLOR) {
        png.format = PNG_FORMAT_RGB;
        channels = 3;
    } else {
        png.format = PNG_FORMAT_GRAY;
        channels = 1;
    }
    // 16-bit samples without a gamma of their own are sRGB like 8-bit ones, not linear light.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    DecodedImage image;
    try {
        CheckImageSize(png.width, png.height, maxPixels);
        image = allocate(int(png.width), int(png.height), channels);
    } catch (...) {
        release();
        throw;
    }
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        if (std::string_view(png.message).find("memory") != std::string_view::npos)
            throw std::bad_alloc();
        unreadable("PNG", png.message);
    }
    return image;
}

// libjpeg's failures leave through longjmp to the one setjmp in readJpeg(), with their message.
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool tooManyScans = false;
    // The processor time of the decoding thread by which the picture must be decoded.
    double deadline = 0;
    bool tooSlow = false;
};

// Seconds of processor time the calling thread has used.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The most scans a progressive picture may have: a few dozen in practice, while each one costs a
// pass over the picture's coefficients.
constexpr long MostJpegScans = 500;

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void jpegMessage(j_common_ptr info, int level)
{
    // A warning is corrupt or missing data, which libjpeg would paint over with gray; only
    // stray bytes between markers are harmless.
    if (level < 0 && info->err->msg_code != JWRN_EXTRANEOUS_DATA)
        jpegFailed(info);
}

// Called every few rows of every pass: a picture that has too many scans, or whose data costs
// more processor time than the decoding may take, ends here.
void jpegProgress(j_common_ptr info)
{
    auto *decompress = reinterpret_cast<j_decompress_ptr>(info);
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    if (info->is_decompressor && decompress->input_scan_number > MostJpegScans) {
        errors->tooManyScans = true;
        std::longjmp(errors->jump, 1);
    }
    if (threadSeconds() > errors->deadline) {
        errors->tooSlow = true;
        std::longjmp(errors->jump, 1);
    }
}

// The decoder's state, on the heap: readJpeg() keeps no object of its own that a longjmp would
// skip.
struct JpegDecoder
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    std::vector<std::uint8_t> row;
    DecodedImage image;
    int orientation = 1;
};

enum class JpegOutcome { Read, Failed, TooLarge, UnknownColours };

JpegOutcome readJpeg(JpegDecoder &decoder, std::span<const std::uint8_t> bytes,
                     std::int64_t maxPixels)
{
    jpeg_decompress_struct &info = decoder.info;
    if (setjmp(decoder.errors.jump))
        return JpegOutcome::Failed;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Exif's APP1 marker, for the way a camera held sideways wants its picture shown.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && decoder.orientation == 1)
            decoder.orientation =
                exifOrientation(std::span<const std::uint8_t>(marker->data, marker->data_length));
    }
    if (std::uint64_t(info.image_width) * info.image_height > std::uint64_t(maxPixels))
        return JpegOutcome::TooLarge;
    // libjpeg-turbo keeps no backing store: a decoder that would need more than this fails
    // instead. A progressive picture of MaxImagePixels takes 2 bytes a sample.
    info.mem->max_memory_to_use = 512L * 1024 * 1024;
    bool inverted = false;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        // Adobe's files hold the inks inverted: 0 is full ink.
        inverted = info.saw_Adobe_marker;
        break;
    case JCS_RGB:
    case JCS_YCbCr:
        info.out_color_space = JCS_RGB;
        break;
    default:
        return JpegOutcome::UnknownColours;
    }
    jpeg_start_decompress(&info);
    DecodedImage &image = decoder.image;
    image.width = int(info.output_width);
    image.height = int(info.output_height);
    image.channels = info.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    // The pixels grow row by row into reserved room, so that a picture that declares a large
    // size and breaks off early never has its whole buffer touched.
    image.pixels.reserve(std::size_t(image.width) * std::size_t(image.height) *
                         std::size_t(image.channels));
    decoder.row.resize(std::size_t(info.output_width) * std::size_t(info.output_components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = {decoder.row.data()};
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            return JpegOutcome::Failed;
        const std::uint8_t *const row = decoder.row.data();
        if (info.out_color_space != JCS_CMYK) {
            image.pixels.insert(image.pixels.end(), row, row + decoder.row.size());
            continue;
        }
        for (std::size_t x = 0; x < decoder.row.size(); x += 4) {
            const unsigned key = inverted ? row[x + 3] : 255u - row[x + 3];
            for (std::size_t c = 0; c < 3; ++c) {
                const unsigned ink = inverted ? row[x + c] : 255u - row[x + c];
                image.pixels.push_back(std::uint8_t((ink * key + 127) / 255));
            }
        }
    }
    jpeg_finish_decompress(&info);
    return JpegOutcome::Read;
}

DecodedImage decodeJpeg(std::span<const std::uint8_t> bytes, std::int64_t maxPixels,
                        double maxSeconds)
{
    auto decoder = std::make_unique<JpegDecoder>();
    decoder->errors.deadline = threadSeconds() + maxSeconds;
    jpeg_decompress_struct &info = decoder->info;
    info.err = jpeg_std_error(&decoder->errors.manager);
    decoder->errors.manager.error_exit = jpegFailed;
    decoder->errors.manager.emit_message = jpegMessage;
    decoder->errors.message[0] = '\0';
    decoder->progress.progress_monitor = jpegProgress;
    // jpeg_create_decompress() fails only when out of memory, through the same jump.
    if (setjmp(decoder->errors.jump))
        throw std::bad_alloc();
    jpeg_create_decompress(&info);
    info.progress = &decoder->progress;
    const Finally destroy{[&info] { jpeg_destroy_decompress(&info); }};
    switch (readJpeg(*decoder, bytes, maxPixels)) {
    case JpegOutcome::Read:
        return oriented(std::move(decoder->image), decoder->orientation);
    case JpegOutcome::Failed:
        if (decoder->errors.tooManyScans)
            throw RecognitionError(PictureFault::TooMuchWork, {}, "JPEG");
        if (decoder->errors.tooSlow) {
            char detail[96];
            std::snprintf(detail, sizeof detail,
                          "its decoding takes more than %g seconds of processor time", maxSeconds);
            throw RecognitionError(PictureFault::TooMuchWork, detail, "JPEG");
        }
        if (decoder->errors.manager.msg_code == JERR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        unreadable("JPEG", decoder->errors.message);
    case JpegOutcome::TooLarge:
        CheckImageSize(info.image_width, info.image_height, maxPixels);
        break;
    case JpegOutcome::UnknownColours:
        break;
    }
    throw RecognitionError(PictureFault::Unsupported, "its colours are of a kind that is not read",
                           "JPEG");
}

DecodedImage decodeWebp(std::span<const std::uint8_t> bytes, std::int64_t maxPixels)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        unreadable("WebP", "the WebP decoder is not the one the program was built with");
    const auto status = [](VP8StatusCode code) -> std::string_view {
        switch (code) {
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "it is cut short";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "it uses a feature that is not read";
        case VP8_STATUS_OUT_OF_MEMORY:
            return "out of memory";
        default:
            return "it is damaged";
        }
    };
    const auto failed = [&status](VP8StatusCode code) {
        if (code == VP8_STATUS_OUT_OF_MEMORY)
            throw std::bad_alloc();
        if (code == VP8_STATUS_UNSUPPORTED_FEATURE)
            throw RecognitionError(PictureFault::Unsupported, std::string(status(code)), "WebP");
        unreadable("WebP", status(code));
    };
    VP8StatusCode code = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
    if (code != VP8_STATUS_OK)
        failed(code);
    if (config.input.has_animation)
        throw RecognitionError(PictureFault::Unsupported, "animated pictures are not read", "WebP");
    CheckImageSize(std::uint64_t(config.input.width), std::uint64_t(config.input.height),
                   maxPixels);
    const int channels = config.input.has_alpha ? 4 : 3;
    DecodedImage image = allocate(config.input.width, config.input.height, channels);
    config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = image.width * channels;
    config.output.u.RGBA.size = image.pixels.size();
    code = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (code != VP8_STATUS_OK)
        failed(code);
    return image;
}

// A TIFF read by libtiff from the bytes in memory, its messages kept here instead of going to
// the standard error.
class TiffFile
{
public:
    explicit TiffFile(std::span<const std::uint8_t> bytes) : m_bytes(bytes)
    {
        TIFFOpenOptions *const options = TIFFOpenOptionsAlloc();
        if (!options)
            throw std::bad_alloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, error, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, warning, this);
        // No single buffer of libtiff's own grows beyond what a picture of the largest size
        // needs (16-bit RGBA), whatever a directory claims.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(MaxImagePixels) * 8);
        m_tiff = TIFFClientOpenExt("TIFF", "r", this, read, write, seek, close, size, map, unmap,
                                   options);
        TIFFOpenOptionsFree(options);
        if (!m_tiff)
            failed("it is damaged");
    }
    ~TiffFile()
    {
        if (m_tiff)
            TIFFClose(m_tiff);
    }
    TiffFile(const TiffFile &) = delete;
    TiffFile &operator=(const TiffFile &) = delete;

    // Moves on to the next page: false after the last one.
    bool nextPage()
    {
        if (TIFFLastDirectory(m_tiff))
            return false;
        m_message.clear();
        // libtiff stops without a word at a directory met before.
        if (!TIFFReadDirectory(m_tiff))
            failed("its pages link back to one before");
        return true;
    }

    DecodedImage page(std::int64_t maxPixels, double maxSeconds);

private:
    [[noreturn]] void failed(std::string_view otherwise) const
    {
        const std::string_view message = m_message.empty() ? otherwise : m_message;
        if (message.find("Out of memory") != std::string_view::npos ||
            message.find("Not enough memory") != std::string_view::npos)
            throw std::bad_alloc();
        unreadable("TIFF", message);
    }

    static int error(TIFF *, void *file, const char *, const char *format, va_list values)
    {
        auto *const self = static_cast<TiffFile *>(file);
        // The first error is the cause; later ones follow from it.
        if (self->m_message.empty()) {
            char message[512];
            std::vsnprintf(message, sizeof message, format, values);
            self->m_message = message;
        }
        return 1;
    }
    static int warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

    static tmsize_t read(thandle_t file, void *into, tmsize_t count)
    {
        auto *const self = static_cast<TiffFile *>(file);
        const std::size_t size = self->m_bytes.size();
        const std::size_t from = std::min<std::uint64_t>(self->m_position, size);
        const std::size_t taken = std::min(std::size_t(count), size - from);
        std::memcpy(into, self->m_bytes.data() + from, taken);
        self->m_position = from + taken;
        return tmsize_t(taken);
    }
    static tmsize_t write(thandle_t, void *, tmsize_t) { return 0; }
    static toff_t seek(thandle_t file, toff_t offset, int whence)
    {
        // An offset back from the current place or the end comes as its two's complement.
        auto *const self = static_cast<TiffFile *>(file);
        if (whence == SEEK_CUR)
            offset += self->m_position;
        else if (whence == SEEK_END)
            offset += self->m_bytes.size();
        self->m_position = offset;
        return offset;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t file) { return static_cast<TiffFile *>(file)->m_bytes.size(); }
    // The bytes are in memory already: libtiff reads its strips and tiles from them in place.
    static int map(thandle_t file, void **base, toff_t *size)
    {
        auto *const self = static_cast<TiffFile *>(file);
        *base = const_cast<std::uint8_t *>(self->m_bytes.data());
        *size = self->m_bytes.size();
        return 1;
    }
    static void unmap(thandle_t, void *, toff_t) {}

    std::span<const std::uint8_t> m_bytes;
    std::uint64_t m_position = 0;
    std::string m_message;
    TIFF *m_tiff = nullptr;
};

// The rows of a page decoded at once: whole strips or tiles, about 4 million pixels.
std::uint32_t tiffBand(TIFF *tiff, std::uint32_t width, std::uint32_t height)
{
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    // A page stored from another corner is turned as a whole.
    if (orientation != ORIENTATION_TOPLEFT)
        return height;
    std::uint32_t unit = 0;
    if (TIFFIsTiled(tiff))
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &unit);
    if (unit == 0 || unit >= height)
        return height;
    const std::uint32_t wanted = std::max<std::uint32_t>(1, (std::uint32_t{1} << 22) / width);
    return std::min(height, std::max(unit, wanted / unit * unit));
}

DecodedImage TiffFile::page(std::int64_t maxPixels, double maxSeconds)
{
    const double deadline = threadSeconds() + maxSeconds;
    // A complaint about the directory that libtiff read past is not why the page fails.
    m_message.clear();
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height))
        failed("a page has no size");
    // Every page is checked from its directory before anything is allocated for it.
    CheckImageSize(width, height, maxPixels);
    char reason[1024] = "";
    if (!TIFFRGBAImageOK(m_tiff, reason)) {
        if (!m_message.empty())
            failed(reason);
        throw RecognitionError(PictureFault::Unsupported, reason, "TIFF");
    }
    TIFFRGBAImage rgba{};
    if (!TIFFRGBAImageBegin(&rgba, m_tiff, 1, reason))
        failed(reason);
    const Finally end{[&rgba] { TIFFRGBAImageEnd(&rgba); }};
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    const bool alpha = rgba.alpha != 0;
    const bool gray =
        rgba.photometric == PHOTOMETRIC_MINISBLACK || rgba.photometric == PHOTOMETRIC_MINISWHITE;
    // libtiff gives every pixel as RGBA with its alpha multiplied in, but for gray and alpha,
    // whose samples it hands on as they are stored.
    const bool multiplied = alpha && (!gray || rgba.alpha == EXTRASAMPLE_ASSOCALPHA);
    const int channels = alpha ? 4 : gray ? 1 : 3;
    DecodedImage image = allocate(int(width), int(height), channels);
    const std::uint32_t band = tiffBand(m_tiff, width, height);
    std::vector<std::uint32_t, UnfilledAllocator<std::uint32_t>> raster(std::size_t(width) * band);
    std::uint8_t *out = image.pixels.data();
    for (std::uint32_t row = 0; row < height; row += band) {
        const std::uint32_t rows = std::min(band, height - row);
        rgba.row_offset = int(row);
        rgba.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba, raster.data(), width, rows))
            failed("it is damaged");
        const std::size_t count = std::size_t(width) * rows;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t pixel = raster[i];
            const unsigned r = TIFFGetR(pixel), g = TIFFGetG(pixel), b = TIFFGetB(pixel);
            if (channels == 1) {
                *out++ = std::uint8_t(r);
            } else if (channels == 3) {
                *out++ = std::uint8_t(r);
                *out++ = std::uint8_t(g);
                *out++ = std::uint8_t(b);
            } else {
                const unsigned a = TIFFGetA(pixel);
                const auto straight = [a, multiplied](unsigned c) {
                    if (!multiplied)
                        return std::uint8_t(c);
                    return std::uint8_t(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
                };
                *out++ = straight(r);
                *out++ = straight(gray ? r : g);
                *out++ = straight(gray ? r : b);
                *out++ = std::uint8_t(a);
            }
        }
        if (threadSeconds() > deadline) {
            char detail[96];
            std::snprintf(detail, sizeof detail,
                          "its decoding takes more than %g seconds of processor time", maxSeconds);
            throw RecognitionError(PictureFault::TooMuchWork, detail, "TIFF");
        }
    }
    return image;
}

} // namespace

struct ImagePages::Tiff
{
    explicit Tiff(std::span<const std::uint8_t> bytes) : file(bytes) {}
    TiffFile file;
};

ImagePages::ImagePages(std::span<const std::uint8_t> bytes, std::int64_t maxPixels,
                       double maxSeconds)
    : m_bytes(bytes), m_maxPixels(maxPixels), m_maxSeconds(maxSeconds),
      m_format(CheckPictureFile(bytes, maxPixels).format)
{
    if (m_format == PictureFormat::Tiff)
        m_tiff = std::make_unique<Tiff>(bytes);
}

ImagePages::~ImagePages() = default;

std::optional<DecodedImage> ImagePages::Next()
{
    if (m_format != PictureFormat::Tiff) {
        if (m_pages++ != 0)
            return std::nullopt;
        if (m_format == PictureFormat::Png)
            return decodePng(m_bytes, m_maxPixels);
        if (m_format == PictureFormat::Jpeg)
            return decodeJpeg(m_bytes, m_maxPixels, m_maxSeconds);
        return decodeWebp(m_bytes, m_maxPixels);
    }
    if (m_pages != 0 && !m_tiff->file.nextPage())
        return std::nullopt;
    if (m_pages == MaxPictureFilePages)
        throw RecognitionError(
            PictureFault::Unsupported,
            "it holds more than " + std::to_string(MaxPictureFilePages) + " pages", "TIFF");
    ++m_pages;
    return m_tiff->file.page(m_maxPixels, m_maxSeconds);
}

namespace {

} // namespace

PixelView DecodedImage::view() const noexcept
{
    return {pixels.data(), width, height, channels, std::size_t(width) * std::size_t(channels)};
}

DecodedImage DecodeImageFile(std::span<const std::uint8_t> bytes, std::int64_t maxPixels,
                             double maxSeconds)
{
    // Every file holds at least one page: its check or its decoder refuses it otherwise.
    return *ImagePages(bytes, maxPixels, maxSeconds).Next();
}

std::vector<std::uint8_t> ReadPictureDescriptor(int descriptor)
{
    std::vector<std::uint8_t> bytes;
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        if (std::uint64_t(status.st_size) > MaxImageFileBytes)
            throw RecognitionError(PictureFault::FileTooLarge);
        bytes.reserve(std::size_t(status.st_size));
    }
    constexpr std::size_t Block = std::size_t{1} << 16;
    while (bytes.size() <= MaxImageFileBytes) {
        const std::size_t size = bytes.size();
        bytes.resize(size + Block);
        const ssize_t count = ::read(descriptor, bytes.data() + size, Block);
        bytes.resize(size + std::size_t(count > 0 ? count : 0));
        if (count > 0 || (count < 0 && errno == EINTR))
            continue;
        if (count < 0)
            throw RecognitionError(PictureFault::CannotOpen, std::strerror(errno));
        break;
    }
    if (bytes.empty())
        throw RecognitionError(PictureFault::Empty);
    if (bytes.size() > MaxImageFileBytes)
        throw RecognitionError(PictureFault::FileTooLarge);
    return bytes;
}

std::vector<std::uint8_t> ReadPictureFile(const std::string &path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw RecognitionError(PictureFault::CannotOpen, std::strerror(errno));
    struct Closing
    {
        int descriptor;
        ~Closing() { ::close(descriptor); }
    } closing{descriptor};
    return ReadPictureDescriptor(descriptor);
}

std::vector<DecodedImage> DecodeImagePages(std::span<const std::uint8_t> bytes,
                                           std::int64_t maxPixels, double maxSeconds)
{
    ImagePages file(bytes, maxPixels, maxSeconds);
    std::vector<DecodedImage> pages;
    std::uint64_t pixels = 0;
    while (std::optional<DecodedImage> page = file.Next()) {
        pixels += std::uint64_t(page->width) * std::uint64_t(page->height);
        if (pixels > std::uint64_t(maxPixels) * MaxDecodedPages)
            throw RecognitionError(PictureFault::Unsupported,
                                   "its pages hold more than " +
                                       GroupedNumber(std::uint64_t(maxPixels) * MaxDecodedPages) +
                                       " pixels together",
                                   PictureFormatName(file.format()));
        pages.push_back(std::move(*page));
    }
    return pages;
}

} // namespace quenzar::recognition

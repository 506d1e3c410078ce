// SPDX-License-Identifier: MIT
#pragma once

#include "picture/PictureCheck.h"
#include "picture/PictureFault.h"
#include "picture/Pixels.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

/**
 * @file
 * Picture files read and decoded into pixels with libpng, libjpeg-turbo, libwebp and libtiff, for
 * the front-ends that read files without Qt's readers: each file checked first (PictureCheck.h).
 */
namespace quenzar::recognition {

/**
 * @brief Allocates without filling: a decoder writes every byte of its picture, and a picture
 * that breaks off early never touches the pages of the rows it did not reach.
 */
template <class T> struct UnfilledAllocator : std::allocator<T>
{
    template <class U> struct rebind
    {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <class U> UnfilledAllocator(const UnfilledAllocator<U> &) noexcept {}
    template <class U> void construct(U *at) noexcept { ::new (static_cast<void *>(at)) U; }
    template <class U, class... Arguments> void construct(U *at, Arguments &&...arguments)
    {
        ::new (static_cast<void *>(at)) U(std::forward<Arguments>(arguments)...);
    }
};

/// A decoded picture that owns its pixels.
struct DecodedImage
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>> pixels;
    PixelView view() const noexcept;
};

/**
 * @brief The bytes of the picture file at @p path, for DecodeImageFile().
 *
 * A regular file larger than MaxImageFileBytes is refused from its size, before it is read;
 * any other file stops being read one byte beyond that size. Throws RecognitionError:
 * CannotOpen with the system's reason, Empty, FileTooLarge.
 */
std::vector<std::uint8_t> ReadPictureFile(const std::string &path);

/// ReadPictureFile() of an open @p descriptor (standard input, say), which stays open.
std::vector<std::uint8_t> ReadPictureDescriptor(int descriptor);

/**
 * @brief The most processor time that decoding one JPEG may take, in seconds. Its scans are
 * bounded before it is decoded (JpegBlockBudget()), but a file dense with data (81 MB of noise in
 * a progressive 40 MP picture takes about 5 s) costs in proportion to its bytes: the decoding
 * ends there. A photograph of 40 MP decodes in well under a second.
 */
inline constexpr double MaxDecodeSeconds = 2.0;

/// The most pages of a TIFF file that are read: a file with more is refused (Unsupported).
inline constexpr int MaxPictureFilePages = 1000;

/// DecodeImagePages() gives at most this many pages of the largest size at once (their pixels
/// counted together); ImagePages decodes a file with more a page at a time.
inline constexpr int MaxDecodedPages = 4;

/**
 * @brief Decodes a PNG, JPEG, WebP or TIFF file held in memory (a TIFF's first page).
 *
 * The file is checked first (PictureCheck.h): its size from its header against @p maxPixels,
 * and a JPEG's scans against the work a picture of its size needs, before any pixel buffer is
 * allocated, and a JPEG's decoding ends after @p maxSeconds of the thread's processor time.
 * Throws RecognitionError with a message for the user for bytes that are empty,
 * more than MaxImageFileBytes, not one of those formats, truncated or corrupt, too large or too
 * costly, and std::bad_alloc when memory runs out. Every picture comes out with 8-bit samples:
 * gray (1 channel), RGB (3) or RGBA (4, straight alpha); palettes are expanded, CMYK JPEGs
 * turned into RGB, 16-bit samples reduced. A JPEG is turned upright as its Exif orientation
 * says, as a camera held sideways wants it shown. Animated WebP pictures are refused.
 *
 * A TIFF may be classic or BigTIFF, of any compression libtiff reads (none, LZW, Deflate,
 * PackBits, CCITT fax, JPEG), 1 to 16 bits a sample, gray, RGB, CMYK, YCbCr or with a palette,
 * with or without alpha; its decoding ends after @p maxSeconds a page, as a JPEG's does.
 */
DecodedImage DecodeImageFile(std::span<const std::uint8_t> bytes,
                             std::int64_t maxPixels = MaxImagePixels,
                             double maxSeconds = MaxDecodeSeconds);

/**
 * @brief The pages of a picture file held in memory, decoded one at a time: the one picture of a
 * PNG, JPEG or WebP file, each page of a TIFF file in order, so that only one page's pixels need
 * be held at once.
 *
 * The file is checked when this is made (PictureCheck.h, which gives a TIFF's first page's
 * size); each later page is checked against @p maxPixels from its directory before it is
 * decoded. The bytes must outlive this. Errors as DecodeImageFile(); a TIFF of more than
 * MaxPictureFilePages pages is refused when the page after the last one read is reached, a
 * damaged directory or a loop of directories (Damaged) when it is met.
 */
class ImagePages
{
public:
    explicit ImagePages(std::span<const std::uint8_t> bytes,
                        std::int64_t maxPixels = MaxImagePixels,
                        double maxSeconds = MaxDecodeSeconds);
    ~ImagePages();
    ImagePages(const ImagePages &) = delete;
    ImagePages &operator=(const ImagePages &) = delete;

    /// The file's kind.
    PictureFormat format() const noexcept { return m_format; }
    /// The next page, or nothing after the last one.
    std::optional<DecodedImage> Next();

private:
    struct Tiff;
    std::span<const std::uint8_t> m_bytes;
    std::int64_t m_maxPixels;
    double m_maxSeconds;
    PictureFormat m_format;
    int m_pages = 0;
    std::unique_ptr<Tiff> m_tiff;
};

/**
 * @brief Decodes every page of a picture file held in memory (ImagePages), all at once.
 *
 * Checks, limits and errors as ImagePages, @p maxPixels applying to each page; a file whose
 * pages hold more than MaxDecodedPages times @p maxPixels together is refused (Unsupported) once
 * the page that goes over is decoded.
 */
std::vector<DecodedImage> DecodeImagePages(std::span<const std::uint8_t> bytes,
                                           std::int64_t maxPixels = MaxImagePixels,
                                           double maxSeconds = MaxDecodeSeconds);

} // namespace quenzar::recognition

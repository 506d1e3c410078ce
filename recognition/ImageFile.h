// SPDX-License-Identifier: MIT
#pragma once

#include "PictureCheck.h"
#include "Recognizer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

/**
 * @file
 * Picture files read and decoded into pixels with libpng, libjpeg-turbo and libwebp, for the
 * front-ends that read files without Qt's readers: each file checked first (PictureCheck.h).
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

/**
 * @brief Decodes a PNG, JPEG or WebP file held in memory.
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
 */
DecodedImage DecodeImageFile(std::span<const std::uint8_t> bytes,
                             std::int64_t maxPixels = MaxImagePixels,
                             double maxSeconds = MaxDecodeSeconds);

/**
 * @brief Decodes every page of a picture file held in memory: the one picture of a PNG, JPEG or
 * WebP file, each page of a TIFF file in order. Checks, limits and errors as DecodeImageFile(),
 * @p maxPixels applying to each page.
 */
std::vector<DecodedImage> DecodeImagePages(std::span<const std::uint8_t> bytes,
                                           std::int64_t maxPixels = MaxImagePixels,
                                           double maxSeconds = MaxDecodeSeconds);

} // namespace quenzar::recognition

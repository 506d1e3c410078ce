// SPDX-License-Identifier: MIT
#pragma once

#include "Recognizer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quenzar::recognition {

/// A decoded picture that owns its pixels.
struct DecodedImage
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> pixels;
    PixelView view() const noexcept;
};

/// The largest picture file read, in bytes: room for a picture of MaxImagePixels with 16-bit RGB
/// samples stored without compression. A reader of files need not read further.
inline constexpr std::size_t MaxImageFileBytes = std::size_t{256} << 20;

/**
 * @brief Refuses a picture of @p width × @p height pixels that has none or more than
 * MaxImagePixels, with RecognitionError: "the picture is 8000 × 5001 pixels, more than the
 * 40000000 pixels read". For front-ends that read a picture's size before its pixels.
 */
inline void CheckImageSize(std::uint64_t width, std::uint64_t height)
{
    if (width == 0 || height == 0)
        throw RecognitionError("the picture has no pixels");
    if (width > std::uint64_t(MaxImagePixels) || height > std::uint64_t(MaxImagePixels) ||
        width * height > std::uint64_t(MaxImagePixels)) {
        throw RecognitionError("the picture is " + std::to_string(width) + " × " +
                               std::to_string(height) + " pixels, more than the " +
                               std::to_string(MaxImagePixels) + " pixels read");
    }
}

/// The message of bytes that are no picture of a kind that is read.
inline constexpr const char *NotAPictureMessage =
    "not a picture that can be read: PNG, JPEG and WebP files are read";

/**
 * @brief Decodes a PNG, JPEG or WebP file held in memory.
 *
 * The size is read from the header and checked against MaxImagePixels before any pixel buffer
 * is allocated. Throws RecognitionError with a message for the user for bytes that are empty,
 * more than MaxImageFileBytes, not one of those formats, truncated or corrupt, or too large.
 * Every picture comes out with 8-bit samples: gray (1 channel), RGB (3) or RGBA (4, straight
 * alpha); palettes are expanded, CMYK JPEGs turned into RGB, 16-bit samples reduced. A JPEG
 * is turned upright as its Exif orientation says, as a camera held sideways wants it shown.
 * Animated WebP pictures are refused.
 */
DecodedImage DecodeImageFile(std::span<const std::uint8_t> bytes);

} // namespace quenzar::recognition

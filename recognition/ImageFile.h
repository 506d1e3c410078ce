// SPDX-License-Identifier: MIT
#pragma once

#include "Recognizer.h"

#include <cstddef>
#include <cstdint>
#include <span>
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
 * @brief Decodes a PNG, JPEG or WebP file held in memory.
 *
 * The size is read from the header and checked against MaxImagePixels before any pixel buffer
 * is allocated. Throws RecognitionError with a message for the user for bytes that are empty,
 * more than MaxImageFileBytes, not one of those formats, truncated or corrupt, or too large.
 * Every picture comes out with 8-bit samples: gray (1 channel), RGB (3) or RGBA (4, straight
 * alpha); palettes are expanded, CMYK JPEGs turned into RGB, 16-bit samples reduced. Animated
 * WebP pictures are refused.
 */
DecodedImage DecodeImageFile(std::span<const std::uint8_t> bytes);

} // namespace quenzar::recognition

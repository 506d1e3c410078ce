// SPDX-License-Identifier: MIT
#pragma once

#include "Recognizer.h"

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

/**
 * @brief Decodes a PNG, JPEG or WebP file held in memory.
 *
 * The size is read from the header and checked against MaxImagePixels before any pixel buffer
 * is allocated. Throws RecognitionError with a message for the user for bytes that are empty,
 * not one of those formats, truncated or corrupt, or too large.
 */
DecodedImage DecodeImageFile(std::span<const std::uint8_t> bytes);

} // namespace quenzar::recognition

// SPDX-License-Identifier: MIT
#pragma once

#include "FuzzSupport.h"
#include "picture/Pixels.h"

#include <optional>

namespace fuzz {

/**
 * @brief The picture a page target's input holds: a width (first byte, plus one), a channel
 * count (second byte: 1, 3 or 4), then the pixels, as many whole rows as there are; nothing
 * without a row.
 */
inline std::optional<quenzar::recognition::PixelView> PageOf(const std::uint8_t *data,
                                                             std::size_t size)
{
    if (size < 2)
        return std::nullopt;
    const int width = data[0] + 1;
    const int channels = data[1] % 3 == 0 ? 1 : data[1] % 3 == 1 ? 3 : 4;
    const std::size_t stride = std::size_t(width) * channels;
    const int height = int((size - 2) / stride);
    if (height == 0)
        return std::nullopt;
    return quenzar::recognition::PixelView{data + 2, width, height, channels, stride};
}

/// True when @p box is not empty and lies inside a page of @p width × @p height.
inline bool Inside(const quenzar::recognition::Box &box, int width, int height)
{
    return box.x >= 0 && box.y >= 0 && box.width > 0 && box.height > 0 &&
           box.x + box.width <= width && box.y + box.height <= height;
}

} // namespace fuzz

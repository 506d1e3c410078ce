// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

/**
 * @file
 * The two plain records every room of the reader shares: pixels lent by a front-end, and a
 * rectangle in a picture's pixels, with its union and intersection.
 */
namespace quenzar::recognition {

/// Pixels lent by a front-end: 8 bits a channel, rows top to bottom, `stride` bytes apart.
struct PixelView
{
    const std::uint8_t *data = nullptr;
    int width = 0;
    int height = 0;
    /// 1 gray, 3 RGB or 4 RGBA (straight alpha, in that byte order).
    int channels = 0;
    std::size_t stride = 0;
};

/// A rectangle in the pixels of a picture: the one box type of the reader.
struct Box
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    /// One past the last column and row.
    constexpr int right() const noexcept { return x + width; }
    constexpr int bottom() const noexcept { return y + height; }
    /// True when the box covers no pixel.
    constexpr bool empty() const noexcept { return width <= 0 || height <= 0; }
    constexpr long long area() const noexcept
    {
        return empty() ? 0 : static_cast<long long>(width) * height;
    }
    friend constexpr bool operator==(const Box &, const Box &) = default;
};

/// The smallest box holding @p a and @p b; an empty box adds nothing.
constexpr Box Union(const Box &a, const Box &b) noexcept
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

/// The pixels @p a and @p b share; an empty box (0 × 0 at the origin) when they share none.
constexpr Box Intersection(const Box &a, const Box &b) noexcept
{
    const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const int r = std::min(a.right(), b.right()), t = std::min(a.bottom(), b.bottom());
    if (r <= x || t <= y)
        return {};
    return {x, y, r - x, t - y};
}

} // namespace quenzar::recognition

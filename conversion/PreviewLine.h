// SPDX-License-Identifier: MIT
#pragma once

#include "EventPump.h"

#include <cstdint>
#include <string>

namespace quenzar {

/// The three characters between the number and its Suzhou form in a preview line.
inline constexpr std::u16string_view PreviewSeparator = u" : ";

/**
 * @brief Appends the preview line of @p n to @p out: the decimal text of n, " : ", and
 * EncodeSuzhou() of n and that decimal text. No line break is appended.
 */
void AppendPreviewLine(std::u16string &out, std::int32_t n, EventPump pump = {});

/// The preview line of @p n as its own text.
std::u16string PreviewLine(std::int32_t n, EventPump pump = {});

/// The number of lines of the range @p from to @p to: 0 when to < from, up to 2^32.
constexpr std::uint64_t RangeLineCount(std::int32_t from, std::int32_t to) noexcept
{
    return to < from ? 0 : static_cast<std::uint64_t>(std::int64_t{to} - std::int64_t{from}) + 1;
}

} // namespace quenzar

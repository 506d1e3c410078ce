// SPDX-License-Identifier: MIT
#pragma once

#include "line/LinePreprocess.h"
#include "line/Reading.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/**
 * @file
 * The place row of a written amount (十萬元, 千兩 …), as the place model reads it: the picture of
 * the row prepared for the model, and the model's output read into text. Plain C++, shared by
 * every front-end and (through the C entry points of PlaceRowC.h) the training script.
 */
namespace quenzar::recognition::place {

/**
 * @brief The characters the place model reads, in the order of its classes after the CTC blank:
 * the places (十 百 千 萬 億, the formal 拾 佰 仟, the simplified 万 亿, and 個位 个位) and the
 * units (元 圓 兩 錢 分 釐 厘 角 毫 石 斗 升 斤 擔 文 and the simplified 圆 两 钱 担).
 */
std::u16string_view Characters() noexcept;

/// Classes of the place model's output: the CTC blank (0), then Characters().
std::size_t ClassCount() noexcept;

/**
 * @brief Prepares the picture of a place row for the place model (line::Prepare() with the
 * line model's input size).
 *
 * A row written as a stack, its characters one under the other, is laid out as a row first: the
 * stack is cut at the rows where its ink thins out or stops, into pieces about as tall as the
 * stack is wide, and the pieces are put side by side. The geometry of the result (crop, gray)
 * is then that of the row as laid out, not of @p row.
 */
line::PreparedLine Prepare(const PixelView &row);

/**
 * @brief The gray picture @p gray (@p width x @p height, one byte a pixel) laid out as a row
 * when it holds a stack of characters, as Prepare() does it; @p inkThreshold is the gray level
 * below which a pixel is ink. Returns an empty vector, and leaves @p width and @p height as they
 * are, when the picture is no stack.
 */
std::vector<std::uint8_t> LayOutStack(const std::uint8_t *gray, int &width, int &height,
                                      int inkThreshold);

/// A place row as read.
struct PlaceText
{
    /// The characters as written, such as 拾萬元; empty when the model read nothing or the
    /// characters are no place row.
    std::u16string text;
    /// The first digit's place as ReadAmount() names it (拾 佰 仟 given as 十 百 千), such as
    /// 十萬; empty for a unit alone.
    std::u16string place;
    /// The unit, such as 元; empty for none.
    std::u16string unit;
    /// How sure the model is of the row: the lowest, over its characters, of the mean
    /// probability of the character over the frames that read it. 0 for an empty text.
    float confidence = 0;
};

/**
 * @brief Splits @p text into its place and unit when it is a place row: a place name (十, 千萬,
 * 拾萬, 億, 個位 …) and then at most one unit character, or a unit character alone. Returns a
 * PlaceText without confidence, empty when @p text is no place row.
 */
PlaceText ParsePlaceRow(std::u16string_view text);

/**
 * @brief The text in the place model's output @p logits: @p count values, ClassCount() rows of
 * line::FrameCount, class by class, decoded greedily.
 *
 * Empty when @p count is not the model's size, when the model reads nothing, or when what it
 * reads is no place row (see ParsePlaceRow()): a row of digits or of other writing reads as
 * nothing.
 */
PlaceText ReadPlaceOutput(const float *logits, std::size_t count);

} // namespace quenzar::recognition::place

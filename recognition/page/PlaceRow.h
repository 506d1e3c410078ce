// SPDX-License-Identifier: MIT
#pragma once

#include "line/LinePreprocess.h"
#include "line/Reading.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/**
 * @file
 * The place row of a written amount (十萬元, 千兩 …), as the place model reads it: the picture of
 * the row prepared for the model, and the model's output read into text, or into the likeliest
 * word of the closed vocabulary of place rows. Plain C++, shared by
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

/**
 * @brief Every place row of the closed vocabulary, as ParsePlaceRow() takes them: each place
 * (十 百 千 or 拾 佰 仟, then 萬 億 or 万 亿, either part alone, or 個位 个位) alone and with each
 * unit after it, then each unit alone. Fixed order, no word twice.
 */
const std::vector<std::u16string> &Words();

/**
 * @brief The power of ten of @p place as PlaceText::place names it (十 1, 千 3, 萬 4, 十萬 5,
 * 億 8; the units place, empty or 個位, 0), or -1 for no place name.
 */
int PlaceExponent(std::u16string_view place) noexcept;

/// How likely the place model's output makes each word of the vocabulary.
struct PlaceScores
{
    /// log P(word | output) over every CTC alignment, one a word of Words(), in its order;
    /// empty when the output is not the model's size.
    std::vector<double> words;
    /// log P(nothing written | output): the output blank throughout.
    double nothing = 0;
    /// log P(the greedy reading | output) when that reading is no word nor nothing (such as
    /// 十十 or 千千元), else line::CtcFrames::Unlikely(): a rival no word stands for.
    double other = -1e30;

    bool empty() const noexcept { return words.empty(); }
};

/**
 * @brief Scores every word of Words() against the place model's output @p logits (@p count
 * values, as ReadPlaceOutput() takes them) by the CTC forward pass.
 */
PlaceScores ScorePlaceWords(const float *logits, std::size_t count);

/// A place row read as a word of the vocabulary.
struct PlaceWord
{
    /// The word read (its text, place and unit as ParsePlaceRow() splits it), empty when the
    /// row reads likeliest as nothing.
    PlaceText row;
    /// Index of the word in Words(), -1 for nothing.
    int word = -1;
    /// The word's (or nothing's) share of the probability among the words, nothing and the
    /// other reading (0 to 1).
    double posterior = 0;
};

/**
 * @brief The likeliest word in @p scores, or nothing; its posterior among the words, nothing and
 * the other reading computed with the probabilities raised to 1 / @p temperature, each word's
 * weighed by @p weight (1 when empty: one weight a word of Words()); @p wordOnly chooses the
 * likeliest word even when nothing is likelier. row.confidence is the posterior.
 */
PlaceWord ChooseWord(const PlaceScores &scores, double temperature = 1.0,
                     std::span<const double> weight = {}, bool wordOnly = false);

} // namespace quenzar::recognition::place

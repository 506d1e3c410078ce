// SPDX-License-Identifier: MIT
#pragma once

#include "LinePreprocess.h"
#include "Reading.h"

#include <cstddef>
#include <string>
#include <string_view>

/**
 * @file
 * The place row of a written amount (十萬元, 千兩 …), as the place model reads it: the picture of
 * the row prepared for the model, and the model's output read into text. Plain C++, shared by
 * every front-end and (through the C entry points) the training script.
 */
namespace quenzar::recognition::place {

/// The characters the place model reads, in the order of its classes after the CTC blank.
std::u16string_view Characters() noexcept;

/// Classes of the place model's output: the CTC blank (0), then Characters().
std::size_t ClassCount() noexcept;

/**
 * @brief Prepares the picture of a place row for the place model: a row written as a stack of
 * characters is laid out as a row first. The input has the line model's size.
 */
line::PreparedLine Prepare(const PixelView &row);

/// A place row as read: its text and how sure the model is of it (the lowest character's).
struct PlaceText
{
    std::u16string text;
    float confidence = 0;
};

/**
 * @brief The text in the place model's output @p logits: @p count values, ClassCount() rows of
 * line::FrameCount, class by class. Empty text when the model reads nothing or @p count is not
 * the model's size.
 */
PlaceText ReadPlaceOutput(const float *logits, std::size_t count);

} // namespace quenzar::recognition::place

// SPDX-License-Identifier: MIT
#pragma once

#include "EventPump.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quenzar {

/**
 * @brief Writes one number in Suzhou numerals.
 *
 * @p value decides whether a fixed form of RoundForms applies; otherwise @p digitText supplies
 * the digits: each ASCII digit becomes its glyph and every other character is passed over (the
 * digit pass), then AlternationPass() turns every second glyph of a run of 〡 〢 〣 horizontal.
 * @p pump is called after each character of the digit pass and after each position of the
 * alternation pass; the fixed-form path calls it never. Never fails; the result may be empty.
 */
std::u16string EncodeSuzhou(std::int32_t value, std::string_view digitText, EventPump pump = {});

/// EncodeSuzhou() appending to @p out, for callers that reuse one buffer for many numbers.
void AppendSuzhou(std::u16string &out, std::int32_t value, std::string_view digitText,
                  EventPump pump = {});

/**
 * @brief The alternation pass: in every maximal run of 〡 〢 〣, the 2nd, 4th, … glyphs take their
 * horizontal forms 一 二 三; the odd ones stay vertical. The length never changes.
 */
std::u16string AlternationPass(std::u16string text, EventPump pump = {});

/// AlternationPass() in place.
void AlternationPassInPlace(std::span<char16_t> text, EventPump pump = {});

/**
 * @brief Appends the glyph of each ASCII digit of @p digits, other characters passed over, with
 * @p zero for 0 (the notation's 〇 or the window's ０); with @p alternate, the alternation pass
 * then runs over the glyphs appended. No fixed forms: every digit keeps its glyph.
 */
void AppendDigitGlyphs(std::u16string &out, std::string_view digits, char16_t zero, bool alternate);

} // namespace quenzar

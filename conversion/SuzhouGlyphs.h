// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quenzar {

/// The ten digit glyphs, indexed by decimal digit: the fullwidth zero ０ and 〡 to 〩.
inline constexpr std::array<char16_t, 10> DigitGlyphs = {
    u'\uFF10', u'\u3021', u'\u3022', u'\u3023', u'\u3024',
    u'\u3025', u'\u3026', u'\u3027', u'\u3028', u'\u3029',
};

/// A glyph that has a horizontal form, and that form.
struct HorizontalForm
{
    char16_t vertical;
    char16_t horizontal;
};

/// 〡 〢 〣 and their horizontal forms 一 二 三.
inline constexpr std::array<HorizontalForm, 3> HorizontalForms = {{
    {u'\u3021', u'\u4E00'},
    {u'\u3022', u'\u4E8C'},
    {u'\u3023', u'\u4E09'},
}};

/// True for the vertical 〡, 〢 and 〣, the glyphs that alternate with their horizontal forms.
constexpr bool IsVerticalOneToThree(char16_t glyph) noexcept
{
    return glyph >= u'\u3021' && glyph <= u'\u3023';
}

/// The horizontal form of 〡, 〢 or 〣.
constexpr char16_t HorizontalOf(char16_t vertical) noexcept
{
    return HorizontalForms[static_cast<std::size_t>(vertical - u'\u3021')].horizontal;
}

/// A value with a fixed form of one to three signs.
struct RoundForm
{
    std::int32_t value;
    std::u16string_view form;
};

/**
 * @brief The 64 values with fixed forms, in ascending order: zero, and k × 10^p for k from 1
 * to 9 and p from 1 to 7.
 */
extern const std::array<RoundForm, 64> RoundForms;

/// The fixed form of @p value, or nothing when the value has none.
std::optional<std::u16string_view> FindRoundForm(std::int32_t value) noexcept;

/// The value whose fixed form is exactly @p form, or nothing.
std::optional<std::int32_t> RoundFormValue(std::u16string_view form) noexcept;

} // namespace quenzar

// SPDX-License-Identifier: MIT
#include "SuzhouPart.h"

namespace quenzar {

namespace {

constexpr bool isControlOrSpace(char16_t c) noexcept
{
    return c <= u' ';
}

std::u16string_view trimmed(std::u16string_view text) noexcept
{
    while (!text.empty() && isControlOrSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isControlOrSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The first SuzhouPartLength code units, or one fewer when the last of them is the first half of
// a surrogate pair: a character is never cut in two.
std::u16string_view firstUnits(std::u16string_view text) noexcept
{
    if (text.size() <= SuzhouPartLength)
        return text;
    std::u16string_view cut = text.substr(0, SuzhouPartLength);
    const char16_t last = cut.back();
    const char16_t next = text[SuzhouPartLength];
    if (last >= 0xD800 && last <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF)
        cut.remove_suffix(1);
    return cut;
}

} // namespace

std::u16string_view ExtractSuzhouPart(std::u16string_view line) noexcept
{
    const std::size_t colon = line.find(u':');
    if (colon == std::u16string_view::npos)
        return trimmed(firstUnits(line));
    std::u16string_view rest = line.substr(colon + 1);
    while (!rest.empty() && isControlOrSpace(rest.front()))
        rest.remove_prefix(1);
    return trimmed(firstUnits(rest));
}

std::u16string_view ExtractNumberPart(std::u16string_view line) noexcept
{
    const std::size_t colon = line.find(u':');
    return colon == std::u16string_view::npos ? std::u16string_view{}
                                              : trimmed(line.substr(0, colon));
}

} // namespace quenzar

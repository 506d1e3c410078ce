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

} // namespace

std::u16string_view ExtractSuzhouPart(std::u16string_view line) noexcept
{
    const std::size_t colon = line.find(u':');
    if (colon == std::u16string_view::npos)
        return trimmed(line.substr(0, SuzhouPartLength));
    std::u16string_view rest = line.substr(colon + 1);
    while (!rest.empty() && isControlOrSpace(rest.front()))
        rest.remove_prefix(1);
    return trimmed(rest.substr(0, SuzhouPartLength));
}

std::u16string_view ExtractNumberPart(std::u16string_view line) noexcept
{
    const std::size_t colon = line.find(u':');
    return colon == std::u16string_view::npos ? std::u16string_view{}
                                              : trimmed(line.substr(0, colon));
}

} // namespace quenzar

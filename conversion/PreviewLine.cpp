// SPDX-License-Identifier: MIT
#include "PreviewLine.h"

#include "SuzhouEncoder.h"

#include <charconv>

namespace quenzar {

// Builds a line from a number by formatting it once and using those digits both as the decimal
// text and as the input of the Suzhou form.
void AppendPreviewLine(std::u16string &out, std::int32_t n, EventPump pump)
{
    // The longest text, -2147483648, takes eleven characters.
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end); // ASCII widens code unit for code unit
    out.append(PreviewSeparator);
    AppendSuzhou(out, n, std::string_view(digits, static_cast<std::size_t>(end - digits)), pump);
}

std::u16string PreviewLine(std::int32_t n, EventPump pump)
{
    std::u16string line;
    AppendPreviewLine(line, n, pump);
    return line;
}

} // namespace quenzar

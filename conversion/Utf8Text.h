// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace quenzar {

/// Appends @p text to @p out in UTF-8; a lone surrogate becomes U+FFFD.
void AppendUtf8(std::string &out, std::u16string_view text);

} // namespace quenzar

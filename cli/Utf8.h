#pragma once

#include <string>
#include <string_view>

namespace quenzar::cli {

/**
 * @brief Replaces @p out with @p text converted from UTF-8 to UTF-16.
 *
 * Only well-formed UTF-8 is taken: no overlong forms, no surrogates, nothing above U+10FFFF and
 * no cut sequences.
 * @return false, with @p out unspecified, when @p text is not well-formed.
 */
bool ToUtf16(std::string_view text, std::u16string &out);

} // namespace quenzar::cli

// SPDX-License-Identifier: MIT
#pragma once

#include "Utf8Text.h"

namespace quenzar::cli {

// The command's UTF-8 checks, escapes and shortened texts are the core's.
using quenzar::EscapedText;
using quenzar::LongestShownText;
using quenzar::ShownText;
using quenzar::ToUtf16;

} // namespace quenzar::cli

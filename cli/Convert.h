// SPDX-License-Identifier: MIT
#pragma once

#include "Commands.h"

#include <span>
#include <string>

namespace quenzar::cli {

/// The usage of convert, as `quenzar-cli convert --help` prints it.
std::string ConvertUsage();

/**
 * @brief quenzar-cli convert: reads each DOCUMENT of @p arguments (PAGE XML, ALTO or the JSON
 * lines of recognize --page --json; "-" for standard input) back into its pages and writes them
 * in another format, as recognize --page writes what it reads, without reading the pictures
 * again (but for a PDF, which shows them). Returns the exit status: 0, 1 when a document could
 * not be read or written, 2 for a wrong call.
 */
int Convert(Session &session, std::span<char *const> arguments);

} // namespace quenzar::cli

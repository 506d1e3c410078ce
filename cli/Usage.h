// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace quenzar::cli {

/// The whole usage, as `quenzar-cli --help` prints it: every command's synopsis, then what each
/// does, the conventions they share and the exit status.
std::string Usage();

/**
 * @brief The usage of @p command alone, as `quenzar-cli COMMAND --help` prints it and a wrong
 * call of it shows: its synopsis, what it does and the exit status; empty for a command that
 * does not exist.
 */
std::string CommandUsage(std::string_view command);

} // namespace quenzar::cli

// SPDX-License-Identifier: MIT
#pragma once

#include "Commands.h"

#include <memory>
#include <span>
#include <string>

namespace quenzar {
namespace recognition::hand {
class Hand;
}

namespace cli {

/// The usage of learn, as `quenzar-cli learn --help` prints it.
std::string LearnUsage();

/**
 * @brief quenzar-cli learn: learns a ledger's hand from each CORRECTED document of
 * @p arguments (the JSON lines of recognize --page --json, or PAGE XML, set right by a person)
 * and their pictures, added to the hand of --hand OLD when given, and writes it to --output
 * HAND, replaced whole. Nothing is written when a document, a picture or the old hand cannot be
 * read. Returns the exit status: 0, 1 when something could not be read or written, 2 for a
 * wrong call.
 */
int Learn(Session &session, std::span<char *const> arguments);

/**
 * @brief The hand in the file @p path, for recognize --page --hand; empty, with a message
 * naming the file and the reason, when it cannot be read.
 */
std::shared_ptr<const recognition::hand::Hand> LoadHand(Session &session, const std::string &path);

} // namespace cli
} // namespace quenzar

// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace quenzar {

/// The number of lines that one preview, or one export of a range, holds at most.
inline constexpr std::uint64_t PreviewCapacity = 8'000'000;

/// The message of a range of @p count lines, more than PreviewCapacity: "The range holds
/// <count> numbers, more than the 8000000 lines a preview can hold".
std::string RangeCapacityMessage(std::uint64_t count);

/**
 * @brief A failure's message as the error display shows it: a full stop follows when the last
 * byte has a code above that of '.', which holds for every character above '.' in UTF-8 too.
 */
std::string ShownMessage(std::string message);

} // namespace quenzar

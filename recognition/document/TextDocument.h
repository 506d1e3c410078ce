// SPDX-License-Identifier: MIT
#pragma once

#include "document/PageRecord.h"

#include <string>

/// @file The text of a page reading: one line an amount, for people and shell pipelines.
namespace quenzar::recognition {

/**
 * @brief Appends one line an amount of @p result, in reading order: the value and unit as `read`
 * prints them (empty when the value is unknown), a tab, the digits, a tab, the box as
 * `x,y,width,height`, a tab and PageResultName(). Nothing for a picture that was not read.
 */
void AppendPageText(std::string &out, const PageResult &result);

} // namespace quenzar::recognition

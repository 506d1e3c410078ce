// SPDX-License-Identifier: MIT
#pragma once

#include "document/PageRecord.h"

#include <string>

/**
 * @file
 * The JSON of a page reading, written through nlohmann/json: one object a page, on one line.
 */
namespace quenzar::recognition {

/**
 * @brief Appends @p result as one JSON object on one line, ended by a line break: `file` (the
 * picture's name byte for byte; bytes that are no UTF-8 as U+FFFD), `page` and `pages` (from 1),
 * `width`, `height` and `amounts`, each with `value` (a decimal string, or null), `unit`,
 * `place`, `place_row`, `digits`, `suzhou` (the digit row and the place row as `write` gives
 * them, two lines joined by "\n"; the digit row alone when the value is unknown), `confidence`
 * (the value's), `digits_confidence`, `place_confidence`, `corrected`, `doubtful`,
 * `line_confidence`, `missing_at` (or null), `box`, `place_box` ({x, y, width, height}, or
 * null) and `glyphs`, each with its `digit`, `glyph`, `confidence`, `low` and `box`.
 * Confidences have at most four decimals. A picture not read adds `error` and `code`.
 */
void AppendPageJson(std::string &out, const PageResult &result);

} // namespace quenzar::recognition

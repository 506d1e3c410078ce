// SPDX-License-Identifier: MIT
#pragma once

#include "document/PageRecord.h"

#include <span>
#include <string>

/**
 * @file
 * The one CSV of page readings, written alike by the command line, the window and the web page:
 * UTF-8 after a byte order mark (so that spreadsheets take its characters as they are), the
 * header `file,page,value,unit,place,digits,x,y,width,height,confidence,doubtful,corrected`,
 * then one record an amount, ended by CR LF. `file` is the picture's name byte for byte and
 * `page` its page (from 1); `x` to `height` the digit row's box; `confidence` the value's, four
 * decimals; `doubtful` and `corrected` are `true` or `false`. Fields are quoted as RFC 4180
 * asks, and a cell that a spreadsheet would take for a formula is written after an apostrophe
 * (AppendCsvField()).
 */
namespace quenzar::recognition {

/// The byte order mark and the header line.
std::string PageCsvHeader();

/// Appends one record an amount of @p result; nothing for a picture that was not read.
void AppendPageCsv(std::string &out, const PageResult &result);

/// The whole CSV of @p results: PageCsvHeader() and each one's records.
std::string PageCsvDocument(std::span<const PageResult> results);

} // namespace quenzar::recognition

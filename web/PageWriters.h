// SPDX-License-Identifier: MIT
#pragma once

#include "page/Page.h"

#include <string>
#include <string_view>
#include <vector>

/**
 * @file
 * The page's documents of a ledger page read: its JSON (the fields of `quenzar-cli recognize
 * --page --json`), its CSV and its PAGE XML.
 *
 * The shared writers of recognition/document/PageDocuments.h, as the bindings call them: one page of one
 * picture, the user's corrections marked.
 */
namespace quenzar::web {

/// The JSON object of @p page read from @p file, on one line.
std::string PageJson(const recognition::PageReading &page, std::string_view file);

/**
 * @brief The CSV of @p page: a header, then one row an amount (file, value, unit, place, digits,
 * x, y, width, height, confidence), UTF-8 with a byte order mark when @p mark.
 */
std::string PageCsv(const recognition::PageReading &page, std::string_view file, bool mark);

/// The PAGE XML document of @p page; @p corrected marks the amounts a user corrected, @p created
/// is the time the document is made (xsd:dateTime).
std::string PageXml(const recognition::PageReading &page, std::string_view file,
                    const std::vector<bool> &corrected, std::string_view created);

} // namespace quenzar::web

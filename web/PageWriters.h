// SPDX-License-Identifier: MIT
#pragma once

#include "page/Page.h"

#include <string>
#include <string_view>
#include <vector>

/**
 * @file
 * The page's documents of a ledger page read: its JSON (the fields of `quenzar-cli recognize
 * --page --json`), its CSV, its PAGE XML, its ALTO and its hOCR.
 *
 * The shared writers of recognition/document/PageDocuments.h, as the bindings call them: one
 * page of one picture, the user's corrections marked. The picture is named as the user gave it
 * (a document downloaded from the page goes where the browser puts it).
 */
namespace quenzar::web {

/// The JSON object of @p page read from @p file, on one line.
std::string PageJson(const recognition::PageReading &page, std::string_view file,
                     const std::vector<bool> &corrected = {});

/**
 * @brief The CSV of @p page (recognition/document/CsvDocument.h): the header, then one record an
 * amount; after the byte order mark that the CSV begins with when @p mark.
 */
std::string PageCsv(const recognition::PageReading &page, std::string_view file, bool mark,
                    const std::vector<bool> &corrected = {});

/// The PAGE XML document of @p page; @p corrected marks the amounts a user corrected, @p created
/// is the time the document is made (xsd:dateTime).
std::string PageXml(const recognition::PageReading &page, std::string_view file,
                    const std::vector<bool> &corrected, std::string_view created);

/// The ALTO 4.4 document of @p page, as PageXml() takes it.
std::string PageAlto(const recognition::PageReading &page, std::string_view file,
                     const std::vector<bool> &corrected, std::string_view created);

/// The hOCR document of @p page.
std::string PageHocr(const recognition::PageReading &page, std::string_view file);

} // namespace quenzar::web

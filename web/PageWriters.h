// SPDX-License-Identifier: MIT
#pragma once

#include "page/Page.h"
#include "review/Review.h"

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
std::string PageJson(const recognition::PageReading &page, std::string_view file);

/// The kinds of document a reviewed page is saved as.
enum class ReviewKind { Csv, PageXml, Json };

/**
 * @brief The document in @p kind of the page @p review stands at, its picture @p file, made at
 * @p created: doubt and corrections as the review has them (recognition::ReviewedPage()).
 */
std::string ReviewDocument(const recognition::review::Review &review, std::string_view file,
                           ReviewKind kind, std::string_view created = {});

/// The hOCR document of @p page.
std::string PageHocr(const recognition::PageReading &page, std::string_view file);

} // namespace quenzar::web

// SPDX-License-Identifier: MIT
#pragma once

#include "document/PageRecord.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/**
 * @file
 * Reading back what a page was saved as, into the record the documents are written from, so
 * that a page goes from one format (and one tool) to the next without its picture being read
 * again. Parsed through pugixml and nlohmann/json.
 *
 * - PAGE XML of any version: Quenzar's own (a TextRegion an amount, its digit row and place row
 *   as TextLines), and PAGE from other tools (Transkribus, eScriptorium), where each TextLine is
 *   an amount: its box the bounds of its Coords, its digits those of its text (Suzhou glyphs or
 *   ASCII digits), its glyphs the Glyphs of its Words. Regions come in the ReadingOrder's order.
 * - ALTO (v2 to v4): a TextBlock an amount, as AltoDocument() writes it. ALTO keeps no line
 *   confidence: a line read back counts as doubtful (0) when its amount was marked doubtful,
 *   else as sure (1); the value's confidence is the digits' and the place row's, the lower.
 * - JSON: one object a line, as AppendPageJson() writes it. Its `file` is the name the reader was
 *   given: the picture of that name beside the document when there is one, else the name as given.
 * A picture's name relative to the document's folder is taken from that folder.
 */
namespace quenzar::recognition {

/// Why a document could not be read, in plain English.
class DocumentError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/**
 * @brief The pages in @p bytes, read from the file @p path ("-" or empty for standard input):
 * PAGE XML, ALTO or JSON lines, told apart by their content. Throws DocumentError.
 */
std::vector<PageResult> ReadPageDocuments(std::string_view bytes, const std::string &path);

} // namespace quenzar::recognition

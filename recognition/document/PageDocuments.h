// SPDX-License-Identifier: MIT
#pragma once

#include "page/Page.h"

#include <span>
#include <string>
#include <vector>

/**
 * @file
 * The documents a page reading is saved as: a line of text an amount, one JSON object a picture,
 * CSV, PAGE XML (2019-07-15) and ALTO 4.4. Plain C++, shared by quenzar-cli, the window and the
 * web page, so that each writes the same bytes for the same reading.
 *
 * Where the formats leave a choice:
 * - A picture file of several pages (a TIFF) gives one result a page. JSON always has `page`
 *   (1-based); text and CSV name such a page "NAME (page 2)" in their file field, a file of one
 *   page by its name alone.
 * - An amount the user has corrected carries that status: JSON `"corrected":true`; PAGE XML
 *   `custom="status {corrected:true;}"` on its TextRegion (false otherwise); ALTO the correction
 *   status of its TextBlock, CS="true" (false otherwise).
 * - PAGE XML: a TextRegion an amount, holding the digit row's TextLine (a Word of Glyphs, and a
 *   TextEquiv of the Suzhou glyphs with its confidence, then one with index 2 and
 *   dataType="xsd:decimal" holding the value when it is known) and the place row's TextLine when
 *   there is one. The page's order is the ReadingOrder's OrderedGroup; each row reads left to
 *   right and the rows top to bottom.
 * - ALTO: a TextBlock an amount, its digit row a TextLine whose String has the glyphs as CONTENT
 *   and the confidence as WC; a known value is that String's ALTERNATIVE (with PURPOSE "value").
 *   The place row is a second TextLine.
 */
namespace quenzar::recognition {

/// One picture, or one page of a picture file, as the documents take it.
struct PageResult
{
    /// The file's name as shown to the user, in UTF-8 ("-" for standard input).
    std::string file;
    /// The page, 1-based, and how many pages the file has.
    int page = 1;
    int pageCount = 1;
    /// The reading; its amounts in reading order.
    PageReading reading;
    /// For each amount in order, whether the user corrected it; missing entries are false.
    std::vector<bool> corrected;
    /// Why the picture could not be read (RecognitionError::what()), empty when it was read.
    std::string error;
    /// The fault's code (PictureFaultCode()), with error.
    std::string errorCode;
};

/// What the XML documents stamp themselves with.
struct XmlDocumentOptions
{
    /// When the reading was made, as xsd:dateTime in UTC ("2026-12-16T02:30:00Z"); empty for the
    /// clock's time now.
    std::string created;
    /// When it was last changed (a review's corrections, say); empty for the same as created.
    std::string lastChange;
};

/// "NAME" for a file of one page, "NAME (page 2)" for a page of several.
std::string PageResultName(const PageResult &result);

/**
 * @brief Appends one line an amount of @p result, in reading order: the value and unit as `read`
 * prints them (empty when the value is unknown), a tab, the digits, a tab, the box as
 * `x,y,width,height`, a tab and PageResultName(). Nothing for a picture that was not read.
 */
void AppendPageText(std::string &out, const PageResult &result);

/**
 * @brief Appends @p result as one JSON object on one line, ended by a line break: `file`,
 * `page`, `width`, `height` and `amounts`, each with `value` (a decimal string, or null), `unit`,
 * `place`, `place_row`, `digits`, `suzhou` (the digit row and the place row as `write` gives
 * them, two lines joined by "\n"; the digit row alone when the value is unknown), `confidence`,
 * `place_confidence`, `corrected`, `box`, `place_box` ({x, y, width, height}, or null) and
 * `glyphs` (as AppendReadingJson() writes them). A picture not read adds `error` and `code`.
 */
void AppendPageJson(std::string &out, const PageResult &result);

/// The header line of the page CSV, after a UTF-8 byte order mark when @p byteOrderMark, with a
/// last column "status" when @p withStatus.
std::string PageCsvHeader(bool byteOrderMark = false, bool withStatus = false);

/**
 * @brief Appends one CSV record an amount of @p result: file, value, unit, place, digits, x, y,
 * width, height, confidence; records end with CR LF, fields are quoted as RFC 4180 asks, and a
 * cell that a spreadsheet would take for a formula is guarded (AppendCsvField()).
 */
void AppendPageCsv(std::string &out, const PageResult &result, bool withStatus = false);

/// The whole CSV of @p results: PageCsvHeader() and each one's records; with @p withStatus, each
/// record ends with the amount's status: corrected (by the user), doubtful (PageAmount::doubtful())
/// or read.
std::string PageCsvDocument(std::span<const PageResult> results, bool byteOrderMark = false,
                            bool withStatus = false);

/// @p result as a PAGE XML document (2019-07-15 schema), UTF-8.
std::string PageXmlDocument(const PageResult &result, const XmlDocumentOptions &options = {});

/// @p result as an ALTO 4.4 document, UTF-8; its Page's PHYSICAL_IMG_NR is the page number.
std::string AltoDocument(const PageResult &result, const XmlDocumentOptions &options = {});

/// Appends @p text to @p out with & < > " and ' written as entities, for text and attributes.
void AppendXmlEscaped(std::string &out, std::string_view text);

} // namespace quenzar::recognition

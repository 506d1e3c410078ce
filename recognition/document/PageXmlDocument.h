// SPDX-License-Identifier: MIT
#pragma once

#include "document/PageRecord.h"
#include "document/XmlTree.h"

#include <string>

/**
 * @file
 * PAGE XML: 2019-07-15 by default, 2013-07-15 on request (as Transkribus imports it).
 *
 * The page's Metadata names its Creator ("Quenzar 1.0"); its Page has the picture's name
 * relative to the document's folder (DocumentImageName()) and its size, and for a page of a
 * file of several pages `custom="image {page:2;pages:3;}"`. Its ReadingOrder lists the amounts'
 * regions in the order of the JSON, and each region and line says its place in it as Transkribus
 * does (`readingOrder {index:0;}`). Each amount is a TextRegion (`custom="readingOrder
 * {index:0;} status {corrected:false;}"`, then ` doubtful {value:true;}` for a doubtful amount)
 * holding:
 * - the digit row's TextLine (`custom="readingOrder {index:0;} reading
 *   {lineConfidence:0.9900;}"`, and missingAt when a digit may be missing there): Coords, a
 * Baseline along the row's foot, a Word of Glyphs (each with its glyph and confidence), and the
 * row's Suzhou glyphs as its TextEquiv, whose conf is the digits' confidence
 * (PageAmount::digitsConfidence). In 2019 a second TextEquiv, `index="2" dataType="xsd:decimal"`,
 * holds the value with the value's confidence; 2013, which has one TextEquiv a line, gives the
 * digits as its PlainText and the value as the region's TextEquiv.
 * - the place row's TextLine, when there is one, with its Baseline and text.
 * Every polygon lies within its parent's: glyphs within the word, the word within the line, the
 * lines within the region, the region within the page.
 */
namespace quenzar::recognition {

/// @p result as a PAGE XML document, UTF-8.
std::string PageXmlDocument(const PageResult &result, const DocumentOptions &options = {});

/// The element tree that PageXmlDocument() writes.
xml::Document PageXmlTree(const PageResult &result, const DocumentOptions &options = {});

/// The namespace of the PAGE XML version @p version.
const char *PageXmlNamespace(PageXmlVersion version) noexcept;

} // namespace quenzar::recognition

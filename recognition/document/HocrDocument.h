// SPDX-License-Identifier: MIT
#pragma once

#include "document/PageRecord.h"
#include "document/XmlTree.h"

#include <string>

/**
 * @file
 * hOCR: well-formed XHTML as Tesseract writes it, for hOCR tools (hocr-tools, OCRmyPDF's
 * renderer).
 *
 * The head names the system (meta ocr-system, "Quenzar 1.0") and its capabilities
 * (ocr-capabilities); the body holds one ocr_page (`image "NAME"; bbox 0 0 W H; ppageno N`,
 * NAME byte for byte but for a quote, written `\"`, N the page's 0-based number in its file), and
 * in it an ocr_carea and an ocr_par an amount, around one ocr_line (`bbox ...; baseline 0 OFFSET`,
 * the digit row's foot against the box's bottom) holding an ocrx_word of the Suzhou glyphs
 * (`x_wconf` the digits' confidence in percent) and, when the value is known, an ocrx_word of the
 * value over the same row (its x_wconf the value's), so that a search finds the amount. Boxes are
 * `x0 y0 x1 y1`, the far corner one past the last pixel; each lies within the one that holds it.
 */
namespace quenzar::recognition {

/// @p result as an hOCR document, UTF-8.
std::string HocrDocument(const PageResult &result, const DocumentOptions &options = {});

/// The element tree that HocrDocument() writes.
xml::Document HocrTree(const PageResult &result, const DocumentOptions &options = {});

} // namespace quenzar::recognition

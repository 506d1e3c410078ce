// SPDX-License-Identifier: MIT
#pragma once

#include "document/PageRecord.h"
#include "document/XmlTree.h"

#include <string>

/**
 * @file
 * ALTO: 4.4 by default, 3.1 for older importers.
 *
 * The Description names the picture (sourceImageInformation/fileName, relative to the
 * document's folder as DocumentImageName() gives it) and the software; the Page's
 * PHYSICAL_IMG_NR is the page's number in its file. Each amount is a TextBlock (CS its
 * correction status) holding the digit row's TextLine, with its BASELINE (4.4 the points of the
 * row's foot, 3.1 the foot's row alone), whose String has the Suzhou glyphs as CONTENT, the
 * digits' confidence as WC and each glyph's as CC (0 sure to 9 unsure), the value as its
 * `ALTERNATIVE PURPOSE="value"`, and in 4.4 a Glyph each; the place row is a second TextLine.
 * A doubtful amount's block, line and string refer (TAGREFS) to the OtherTag "doubtful" of the
 * document's Tags. Every box lies within the one that holds it.
 */
namespace quenzar::recognition {

/// @p result as an ALTO document, UTF-8.
std::string AltoDocument(const PageResult &result, const DocumentOptions &options = {});

/// The element tree that AltoDocument() writes.
xml::Document AltoTree(const PageResult &result, const DocumentOptions &options = {});

/// The namespace of the ALTO version @p version.
const char *AltoNamespace(AltoVersion version) noexcept;

} // namespace quenzar::recognition

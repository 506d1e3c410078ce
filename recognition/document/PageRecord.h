// SPDX-License-Identifier: MIT
#pragma once

#include "page/Page.h"
#include "review/Review.h"

#include <cstddef>

#include <optional>
#include <string>
#include <vector>

/**
 * @file
 * What every document of a page is written from: the record of one page read (PageResult), how
 * a document is stamped and where it goes (DocumentOptions), and the one adapter that turns the
 * record into what the formats write (DocumentPage): its boxes nested, each within its parent and
 * the page, its baselines, its texts and confidences, its doubt and its corrections.
 */
namespace quenzar::recognition {

/// One picture, or one page of a picture file, as the documents take it.
struct PageResult
{
    /// The picture's path as the user gave it, in UTF-8, byte for byte ("-" for standard input).
    std::string file;
    /// The page, 1-based, and how many pages the file has.
    int page = 1;
    int pageCount = 1;
    /// The reading; its amounts in reading order.
    PageReading reading;
    /// For each amount in order, whether the user corrected it; missing entries are false.
    std::vector<bool> corrected;
    /// For each amount in order, whether the user typed or confirmed it, so that it is no longer
    /// doubtful (AmountDoubtful()); missing entries are false: the reader's doubt holds.
    std::vector<bool> reviewed;
    /// Why the picture could not be read (RecognitionError::what()), empty when it was read.
    std::string error;
    /// The fault's code (PictureFaultCode()), with error.
    std::string errorCode;
};

/// The versions of PAGE XML written.
enum class PageXmlVersion {
    V2019, ///< 2019-07-15, the default
    V2013  ///< 2013-07-15, as Transkribus imports it
};

/// The versions of ALTO written.
enum class AltoVersion {
    V4, ///< 4.4, the default
    V3  ///< 3.1, for older importers
};

/// How a document is stamped, and where it is written.
struct DocumentOptions
{
    /// When the reading was made, as xsd:dateTime in UTC ("2026-12-16T02:30:00Z"); empty for the
    /// clock's time now.
    std::string created;
    /// When it was last changed (a review's corrections, say); empty for the same as created.
    std::string lastChange;
    PageXmlVersion pageVersion = PageXmlVersion::V2019;
    AltoVersion altoVersion = AltoVersion::V4;
    /// The path the document is written to; empty for standard output. The picture is named
    /// relative to its folder (DocumentImageName()).
    std::string outputPath;
};

/// Whether the amount at @p index of @p result is doubtful as its documents say: the reader's
/// doubt unless the user typed or confirmed it (review::Doubtful()).
bool AmountDoubtful(const PageResult &result, std::size_t index);

/// The page @p review stands at as the documents take it, its picture named @p file: the amounts
/// in order, which of them the person corrected, typed or confirmed.
PageResult ReviewedPage(const review::Review &review, std::string file);

/// "Quenzar" and its version, as the documents name their maker.
std::string DocumentCreator();

/// "NAME" for a file of one page, "NAME (page 2)" for a page of several.
std::string PageResultName(const PageResult &result);

/**
 * @brief The picture's name as a document written to @p outputPath names it: the path of
 * @p file relative to the document's folder (its bare name beside it), or @p file as given when
 * @p outputPath is empty (standard output) or @p file is "-".
 */
std::string DocumentImageName(const std::string &file, const std::string &outputPath);

/// One glyph as the documents write it.
struct DocumentGlyph
{
    /// Within its word's box.
    Box box;
    /// The glyph as it stands in the digit row's Suzhou text.
    std::string text;
    int digit = 0;
    float confidence = 0;
};

/// One amount as the documents write it: every box within the one that holds it.
struct DocumentAmount
{
    /// "a1", "a2" ...: the amount's place in reading order.
    std::string id;
    /// The digit row and the place row together, within the page.
    Box region;
    /// The digit row, within the region.
    Box line;
    /// The digit row's foot: the lowest glyph's bottom, inside the line's box, from its left
    /// edge to its right.
    int baselineY = 0;
    /// The glyphs together, within the line; empty when nothing was read.
    std::optional<Box> word;
    std::vector<DocumentGlyph> glyphs;
    /// The place row, within the region, and its foot.
    std::optional<Box> placeLine;
    int placeBaselineY = 0;
    /// The digits (ASCII), the digit row in Suzhou glyphs, the value ("40.22", empty when
    /// unknown) and its unit, place and place row in UTF-8.
    std::string digits;
    std::string glyphText;
    std::string value;
    std::string unit;
    std::string place;
    std::string placeRow;
    /// Confidences, each in [0, 1] (0 for one that is not a number).
    float digitsConfidence = 0;
    float placeConfidence = 0;
    float valueConfidence = 0;
    float lineConfidence = 0;
    int missingAt = -1;
    bool doubtful = false;
    bool corrected = false;
};

/// A page as the documents write it.
struct DocumentPage
{
    std::string file;
    /// The picture's name as the document names it (DocumentImageName()).
    std::string imageName;
    int page = 1;
    int pageCount = 1;
    int width = 0;
    int height = 0;
    PageLayout layout = PageLayout::Lines;
    /// When it was made and last changed, as xsd:dateTime.
    std::string created;
    std::string lastChange;
    std::vector<DocumentAmount> amounts;
};

/// @p result as the documents write it, stamped and named as @p options ask.
DocumentPage MakeDocumentPage(const PageResult &result, const DocumentOptions &options = {});

/// @p confidence as the documents write it: four decimals, printf's rounding, in [0, 1].
std::string ConfidenceText(float confidence);

} // namespace quenzar::recognition

// SPDX-License-Identifier: MIT
#include "document/PageXmlDocument.h"

#include "document/XmlTree.h"

namespace quenzar::recognition {

namespace {

// A box as PAGE's points: its corner pixels, clockwise from the top left.
std::string points(const Box &box)
{
    // The last pixel of a box stands at x + width - 1, not at x + width, so a polygon never
    // reaches a pixel outside its box. A box at 10,20 of size 30 by 5 gives "10,20 39,20 39,24
    // 10,24".
    const std::string l = std::to_string(box.x), t = std::to_string(box.y),
                      r = std::to_string(box.x + box.width - 1),
                      b = std::to_string(box.y + box.height - 1);
    return l + ',' + t + ' ' + r + ',' + t + ' ' + r + ',' + b + ' ' + l + ',' + b;
}

// Runs from the first to the last pixel column of the line's box at the one height y: x 10, width
// 30 and y 24 give "10,24 39,24".
std::string baseline(const Box &line, int y)
{
    const std::string row = std::to_string(y);
    return std::to_string(line.x) + ',' + row + ' ' + std::to_string(line.x + line.width - 1) +
           ',' + row;
}

void addCoords(xml::Element &element, const Box &box)
{
    element.Add("Coords").Set("points", points(box));
}

// Returns the new element with its conf already set, so that the caller adds the text below it and
// can still put an index attribute in front.
xml::Element &addTextEquiv(xml::Element &parent, float confidence)
{
    xml::Element &equiv = parent.Add("TextEquiv");
    equiv.Set("conf", ConfidenceText(confidence));
    return equiv;
}

// Builds one region from the top down. Add() returns a reference into the parent's vector of
// children, which a later Add() on that same parent may move, so each element is finished before
// its next sibling is added: the word before the line's texts, the digit row's line before the
// place row's. The order of the calls is also the order in the document, and PAGE's schema fixes
// it: Coords, Baseline, Word, then TextEquiv.
void addAmount(xml::Element &page, const DocumentAmount &amount, std::size_t index,
               PageXmlVersion version)
{
    const bool v2013 = version == PageXmlVersion::V2013;
    xml::Element &region = page.Add("TextRegion");
    region.Set("id", amount.id);
    // The order as Transkribus keeps it too, then the amount's status.
    std::string custom = "readingOrder {index:" + std::to_string(index) + ";} ";
    custom += amount.corrected ? "status {corrected:true;}" : "status {corrected:false;}";
    if (amount.doubtful)
        custom += " doubtful {value:true;}";
    region.Set("custom", custom);
    addCoords(region, amount.region);

    xml::Element &line = region.Add("TextLine");
    line.Set("id", amount.id + "_digits");
    std::string reading =
        "readingOrder {index:0;} reading {lineConfidence:" + ConfidenceText(amount.lineConfidence) +
        ';';
    // Place 0 is a real one, before which a digit may be missing; only a negative number means
    // none.
    if (amount.missingAt >= 0)
        reading += "missingAt:" + std::to_string(amount.missingAt) + ';';
    line.Set("custom", reading + '}');
    addCoords(line, amount.line);
    line.Add("Baseline").Set("points", baseline(amount.line, amount.baselineY));
    // With no word the line still gets its Coords, its Baseline and the digits' text below, but no
    // Word and no Glyph.
    if (amount.word) {
        xml::Element &word = line.Add("Word");
        word.Set("id", amount.id + "_w");
        addCoords(word, *amount.word);
        for (std::size_t i = 0; i < amount.glyphs.size(); ++i) {
            const DocumentGlyph &glyph = amount.glyphs[i];
            xml::Element &element = word.Add("Glyph");
            // Ids must be unique in the whole document, so each starts with the amount's own;
            // glyphs count from 1, as "a1_g1".
            element.Set("id", amount.id + "_g" + std::to_string(i + 1));
            addCoords(element, glyph.box);
            addTextEquiv(element, glyph.confidence).Add("Unicode", glyph.text);
        }
        addTextEquiv(word, amount.digitsConfidence).Add("Unicode", amount.glyphText);
    }
    xml::Element &digits = addTextEquiv(line, amount.digitsConfidence);
    if (v2013) {
        digits.Add("PlainText", amount.digits);
    } else {
        // Set() would append after conf; inserting at the front writes index first.
        digits.attributes.insert(digits.attributes.begin(), {"index", "1"});
    }
    digits.Add("Unicode", amount.glyphText);
    if (!amount.value.empty() && !v2013) {
        xml::Element &value = addTextEquiv(line, amount.valueConfidence);
        value.attributes.insert(value.attributes.begin(), {"index", "2"});
        value.Set("dataType", "xsd:decimal");
        value.Add("Unicode", amount.value);
    }

    if (amount.placeLine) {
        xml::Element &place = region.Add("TextLine");
        place.Set("id", amount.id + "_place");
        place.Set("custom", "readingOrder {index:1;}");
        addCoords(place, *amount.placeLine);
        place.Add("Baseline").Set("points", baseline(*amount.placeLine, amount.placeBaselineY));
        // A place row that was found but not read keeps its line and baseline and goes without a
        // text.
        if (!amount.placeRow.empty())
            addTextEquiv(place, amount.placeConfidence).Add("Unicode", amount.placeRow);
    }
    // The region's text has to follow its lines, hence this step comes last.
    if (!amount.value.empty() && v2013)
        addTextEquiv(region, amount.valueConfidence).Add("Unicode", amount.value);
}

} // namespace

const char *PageXmlNamespace(PageXmlVersion version) noexcept
{
    return version == PageXmlVersion::V2013
               ? "http://schema.primaresearch.org/PAGE/gts/pagecontent/2013-07-15"
               : "http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15";
}

// MakeDocumentPage() has settled names, stamps and boxes before the first element is made; from
// there on the tree is only filled. Metadata is complete before Page is added beside it, since
// that may move it in memory.
xml::Document PageXmlTree(const PageResult &result, const DocumentOptions &options)
{
    const DocumentPage page = MakeDocumentPage(result, options);
    const std::string space = PageXmlNamespace(options.pageVersion);
    xml::Document document;
    xml::Element &root = document.root;
    root.name = "PcGts";
    // schemaLocation is a pair parted by a blank: the namespace, then where its schema lies.
    root.Set("xmlns", space)
        .Set("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance")
        .Set("xsi:schemaLocation", space + ' ' + space + "/pagecontent.xsd");
    xml::Element &metadata = root.Add("Metadata");
    metadata.Add("Creator", DocumentCreator());
    metadata.Add("Created", page.created);
    metadata.Add("LastChange", page.lastChange);

    xml::Element &element = root.Add("Page");
    element.Set("imageFilename", page.imageName)
        .Set("imageWidth", std::to_string(page.width))
        .Set("imageHeight", std::to_string(page.height));
    // Both parts are optional and share one attribute. Page 2 of 3 laid out in columns gives
    // "layout {columns:right-to-left;} image {page:2;pages:3;}"; a single page in lines gets no
    // custom at all.
    std::string custom;
    if (page.layout == PageLayout::Columns)
        custom = "layout {columns:right-to-left;}";
    if (page.pageCount > 1) {
        custom += custom.empty() ? "" : " ";
        custom += "image {page:" + std::to_string(page.page) +
                  ";pages:" + std::to_string(page.pageCount) + ";}";
    }
    if (!custom.empty())
        element.Set("custom", custom);
    if (options.pageVersion == PageXmlVersion::V2019)
        element.Set("readingDirection", "left-to-right").Set("textLineOrder", "top-to-bottom");
    // A page without amounts gets no ReadingOrder rather than an empty group.
    if (!page.amounts.empty()) {
        xml::Element &group = element.Add("ReadingOrder").Add("OrderedGroup");
        group.Set("id", "amounts").Set("caption", "amounts in reading order");
        for (std::size_t i = 0; i < page.amounts.size(); ++i)
            group.Add("RegionRefIndexed")
                .Set("index", std::to_string(i))
                .Set("regionRef", page.amounts[i].id);
    }
    // The position passed here is the index written in the ReadingOrder, and the ids come from the
    // same amounts, so each regionRef meets its region.
    for (std::size_t i = 0; i < page.amounts.size(); ++i)
        addAmount(element, page.amounts[i], i, options.pageVersion);
    return document;
}

std::string PageXmlDocument(const PageResult &result, const DocumentOptions &options)
{
    return xml::XmlBytes(PageXmlTree(result, options));
}

} // namespace quenzar::recognition

// SPDX-License-Identifier: MIT
#include "document/AltoDocument.h"

#include "document/XmlTree.h"

#include <cmath>

namespace quenzar::recognition {

namespace {

// Builds an ALTO element tree from a page result and writes it as XML. AltoTree() first turns the
// result into a DocumentPage, then adds the description, the tag for doubtful amounts and the
// page, where addAmount() writes one block an amount. The version chosen in the options decides
// the namespace, the shape of the processing element, the form of the baselines and whether glyphs
// get elements of their own. This constant is both the tag's ID and what TAGREFS names, so the two
// must stay the same.
constexpr char DoubtTag[] = "doubtful";

void setPosition(xml::Element &element, const Box &box)
{
    element.Set("HPOS", std::to_string(box.x))
        .Set("VPOS", std::to_string(box.y))
        .Set("WIDTH", std::to_string(box.width))
        .Set("HEIGHT", std::to_string(box.height));
}

// One figure a glyph, from 0 (sure) to 9 (unsure).
std::string characterConfidences(const DocumentAmount &amount)
{
    std::string out;
    for (const DocumentGlyph &glyph : amount.glyphs) {
        if (!out.empty())
            out += ' ';
        // Confidence must lie within 0 to 1 for the sum to stay a single digit: 1.0 gives 0, 0.9
        // gives 1 (0.9 rounded) and 0.5 gives 5 (4.5 rounded away from zero).
        out += char('0' + int(std::lround((1.0f - glyph.confidence) * 9.0f)));
    }
    return out;
}

// The IDs of the inner elements are the amount's ID and a suffix, so they are unique in the
// document as long as the amounts' IDs are.
void addAmount(xml::Element &space, const DocumentAmount &amount, AltoVersion version)
{
    const bool v4 = version == AltoVersion::V4;
    xml::Element &block = space.Add("TextBlock");
    block.Set("ID", amount.id);
    setPosition(block, amount.region);
    block.Set("CS", amount.corrected ? "true" : "false");
    if (amount.doubtful)
        block.Set("TAGREFS", DoubtTag);

    xml::Element &line = block.Add("TextLine");
    line.Set("ID", amount.id + "_digits");
    setPosition(line, amount.line);
    const std::string foot = std::to_string(amount.baselineY);
    // For a line at x 40, 200 wide, with its foot at 95, version 4 gets the points "40,95 239,95"
    // and version 3 just "95". The less one makes the last point the line's last pixel.
    line.Set("BASELINE", v4 ? std::to_string(amount.line.x) + ',' + foot + ' ' +
                                  std::to_string(amount.line.x + amount.line.width - 1) + ',' + foot
                            : foot);
    if (amount.doubtful)
        line.Set("TAGREFS", DoubtTag);
    xml::Element &string = line.Add("String");
    string.Set("ID", amount.id + "_s");
    // Without a word box of its own the string takes the whole line's box.
    setPosition(string, amount.word ? *amount.word : amount.line);
    string.Set("CONTENT", amount.glyphText).Set("WC", ConfidenceText(amount.digitsConfidence));
    if (!amount.glyphs.empty())
        string.Set("CC", characterConfidences(amount));
    if (amount.doubtful)
        string.Set("TAGREFS", DoubtTag);
    // An amount without a value gets no ALTERNATIVE rather than an empty one.
    if (!amount.value.empty())
        string.Add("ALTERNATIVE", amount.value).Set("PURPOSE", "value");
    if (v4) {
        for (std::size_t i = 0; i < amount.glyphs.size(); ++i) {
            const DocumentGlyph &glyph = amount.glyphs[i];
            xml::Element &element = string.Add("Glyph");
            element.Set("ID", amount.id + "_g" + std::to_string(i + 1));
            setPosition(element, glyph.box);
            element.Set("CONTENT", glyph.text).Set("GC", ConfidenceText(glyph.confidence));
        }
    }

    // The place row is optional. Its string carries one confidence for the whole row, with no
    // figures or elements for single characters.
    if (amount.placeLine) {
        xml::Element &place = block.Add("TextLine");
        place.Set("ID", amount.id + "_place");
        setPosition(place, *amount.placeLine);
        const std::string placeFoot = std::to_string(amount.placeBaselineY);
        place.Set("BASELINE",
                  v4 ? std::to_string(amount.placeLine->x) + ',' + placeFoot + ' ' +
                           std::to_string(amount.placeLine->x + amount.placeLine->width - 1) + ',' +
                           placeFoot
                     : placeFoot);
        xml::Element &text = place.Add("String");
        text.Set("ID", amount.id + "_p");
        setPosition(text, *amount.placeLine);
        text.Set("CONTENT", amount.placeRow).Set("WC", ConfidenceText(amount.placeConfidence));
    }
}

} // namespace

// Anything but V3 gets the version 4 namespace, the default.
const char *AltoNamespace(AltoVersion version) noexcept
{
    return version == AltoVersion::V3 ? "http://www.loc.gov/standards/alto/ns-v3#"
                                      : "http://www.loc.gov/standards/alto/ns-v4#";
}

xml::Document AltoTree(const PageResult &result, const DocumentOptions &options)
{
    const DocumentPage page = MakeDocumentPage(result, options);
    const bool v4 = options.altoVersion == AltoVersion::V4;
    const std::string space = AltoNamespace(options.altoVersion);
    xml::Document document;
    xml::Element &root = document.root;
    root.name = "alto";
    root.Set("xmlns", space)
        .Set("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance")
        .Set("xsi:schemaLocation", space + (v4 ? " http://www.loc.gov/alto/v4/alto-4-4.xsd"
                                               : " http://www.loc.gov/alto/v3/alto-3-1.xsd"))
        .Set("SCHEMAVERSION", v4 ? "4.4" : "3.1");
    xml::Element &description = root.Add("Description");
    description.Add("MeasurementUnit", "pixel");
    description.Add("sourceImageInformation").Add("fileName", page.imageName);
    // Version 4 puts the processing details straight into Processing, while version 3 wraps them
    // in a step inside OCRProcessing. The ID "reading" goes on the outer element in both, and step
    // below is where the shared children go.
    xml::Element &processing =
        v4 ? description.Add("Processing") : description.Add("OCRProcessing").Set("ID", "reading");
    xml::Element &step = v4 ? processing.Set("ID", "reading") : processing.Add("ocrProcessingStep");
    step.Add("processingDateTime", page.lastChange);
    xml::Element &software = step.Add("processingSoftware");
    software.Add("softwareName", "Quenzar");
    // sizeof counts the terminating null, so 8 characters go: the 7 of the name and the one that
    // parts it from the version.
    software.Add("softwareVersion", DocumentCreator().substr(sizeof "Quenzar"));

    // The tag is written only when some amount refers to it, so each TAGREFS has its target and a
    // page without doubts has no Tags. It is added before Layout, the order the ALTO schema asks
    // for.
    bool doubt = false;
    for (const DocumentAmount &amount : page.amounts)
        doubt = doubt || amount.doubtful;
    if (doubt)
        root.Add("Tags")
            .Add("OtherTag")
            .Set("ID", DoubtTag)
            .Set("LABEL", DoubtTag)
            .Set("DESCRIPTION", "worth a second look: a glyph or the place row read with low "
                                "confidence, no value, or the digit row doubtful as a whole");

    xml::Element &element = root.Add("Layout").Add("Page");
    element.Set("ID", "page" + std::to_string(page.page))
        .Set("PHYSICAL_IMG_NR", std::to_string(page.page))
        .Set("WIDTH", std::to_string(page.width))
        .Set("HEIGHT", std::to_string(page.height));
    xml::Element &printSpace = element.Add("PrintSpace");
    // The print space covers the full page, from its top left corner, so that it encloses the
    // amounts' boxes.
    setPosition(printSpace, {0, 0, page.width, page.height});
    for (const DocumentAmount &amount : page.amounts)
        addAmount(printSpace, amount, options.altoVersion);
    return document;
}

std::string AltoDocument(const PageResult &result, const DocumentOptions &options)
{
    return xml::XmlBytes(AltoTree(result, options));
}

} // namespace quenzar::recognition

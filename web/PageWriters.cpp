// SPDX-License-Identifier: MIT
#include "PageWriters.h"

#include "SuzhouEncoder.h"
#include "Utf8Text.h"
#include "WrittenAmount.h"

#include <algorithm>
#include <cstdio>

namespace quenzar::web {

namespace {

using recognition::Box;
using recognition::PageAmount;
using recognition::PageReading;

std::string utf8(std::u16string_view text)
{
    std::string out;
    AppendUtf8(out, text);
    return out;
}

std::string confidenceText(float confidence)
{
    char digits[16];
    return {digits, static_cast<std::size_t>(std::snprintf(digits, sizeof digits, "%.4f",
                                                           static_cast<double>(confidence)))};
}

std::string boxJson(const Box &box)
{
    return "{\"x\":" + std::to_string(box.x) + ",\"y\":" + std::to_string(box.y) +
           ",\"width\":" + std::to_string(box.width) + ",\"height\":" + std::to_string(box.height) +
           "}";
}

// The digit glyphs of an amount, as the two-row notation writes them.
std::u16string digitRow(const PageAmount &amount)
{
    std::u16string glyphs;
    AppendDigitGlyphs(glyphs, amount.reading.digits, u'〇', true);
    return glyphs;
}

// The amount as `write` gives it: the digit row, and the place row when the value is known.
std::u16string writtenAmount(const PageAmount &amount)
{
    if (!amount.value.empty()) {
        try {
            return FormatWrittenAmount(WriteAmount(amount.value, {amount.unit, false, false}));
        } catch (const AmountError &) {
            // A unit that the notation cannot write back: the digit row alone.
        }
    }
    return digitRow(amount);
}

// The glyphs' part of the line reading's JSON, from `"glyphs":` on.
std::string glyphsJson(const recognition::Reading &reading)
{
    std::string fields;
    recognition::AppendReadingJson(fields, reading);
    const std::size_t at = fields.find("\"glyphs\":");
    return at == std::string::npos ? "\"glyphs\":[]" : fields.substr(at);
}

std::string csvField(std::string_view field)
{
    std::string out;
    // A cell that a spreadsheet would take for a formula is written as text.
    if (!field.empty() &&
        std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos &&
        field.find_first_not_of("-0123456789.") != std::string_view::npos)
        out += '\'';
    out += field;
    if (out.find_first_of(",\"\r\n") == std::string::npos)
        return out;
    std::string quoted = "\"";
    for (const char c : out) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string xmlText(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string points(const Box &box)
{
    const auto point = [](int x, int y) { return std::to_string(x) + ',' + std::to_string(y); };
    const int right = box.x + std::max(0, box.width - 1);
    const int bottom = box.y + std::max(0, box.height - 1);
    return point(box.x, box.y) + ' ' + point(right, box.y) + ' ' + point(right, bottom) + ' ' +
           point(box.x, bottom);
}

Box unite(const Box &a, const Box &b)
{
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

} // namespace

std::string PageJson(const PageReading &page, std::string_view file)
{
    std::string out = "{\"file\":";
    AppendJsonString(out, file);
    out +=
        ",\"width\":" + std::to_string(page.width) + ",\"height\":" + std::to_string(page.height);
    out += ",\"layout\":";
    out += page.layout == recognition::PageLayout::Columns ? "\"columns\"" : "\"lines\"";
    out += ",\"amounts\":[";
    for (std::size_t i = 0; i < page.amounts.size(); ++i) {
        const PageAmount &amount = page.amounts[i];
        if (i != 0)
            out += ',';
        out += "{\"value\":";
        if (amount.value.empty())
            out += "null";
        else
            AppendJsonString(out, amount.value);
        out += ",\"unit\":";
        AppendJsonString(out, utf8(amount.unit));
        out += ",\"place\":";
        AppendJsonString(out, utf8(amount.place));
        out += ",\"place_row\":";
        AppendJsonString(out, utf8(amount.placeRow));
        out += ",\"digits\":";
        AppendJsonString(out, amount.reading.digits);
        out += ",\"suzhou\":";
        AppendJsonString(out, utf8(writtenAmount(amount)));
        out += ",\"confidence\":" + confidenceText(amount.confidence);
        out += amount.doubtful() ? ",\"doubtful\":true" : ",\"doubtful\":false";
        out += ",\"place_confidence\":" + confidenceText(amount.placeConfidence);
        out += ",\"box\":" + boxJson(amount.box);
        out += ",\"place_box\":" + (amount.placeBox ? boxJson(*amount.placeBox) : "null");
        out += ',' + glyphsJson(amount.reading) + '}';
    }
    return out + "]}";
}

std::string PageCsv(const PageReading &page, std::string_view file, bool mark)
{
    std::string out = mark ? "\xEF\xBB\xBF" : "";
    out += "file,value,unit,place,digits,x,y,width,height,confidence\r\n";
    const std::string name = csvField(file);
    for (const PageAmount &amount : page.amounts) {
        out += name + ',' + csvField(amount.value) + ',' + csvField(utf8(amount.unit)) + ',' +
               csvField(utf8(amount.place)) + ',' + csvField(amount.reading.digits) + ',' +
               std::to_string(amount.box.x) + ',' + std::to_string(amount.box.y) + ',' +
               std::to_string(amount.box.width) + ',' + std::to_string(amount.box.height) + ',' +
               confidenceText(amount.confidence) + "\r\n";
    }
    return out;
}

std::string PageXml(const PageReading &page, std::string_view file,
                    const std::vector<bool> &corrected, std::string_view created)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<PcGts xmlns=\"http://schema.primaresearch.org/PAGE/gts/pagecontent/"
                      "2019-07-15\">\n"
                      "  <Metadata>\n    <Creator>Quenzar</Creator>\n";
    out += "    <Created>" + xmlText(created) + "</Created>\n    <LastChange>" + xmlText(created) +
           "</LastChange>\n  </Metadata>\n";
    out += "  <Page imageFilename=\"" + xmlText(file) + "\" imageWidth=\"" +
           std::to_string(page.width) + "\" imageHeight=\"" + std::to_string(page.height) +
           "\" textLineOrder=\"top-to-bottom\"" +
           (page.layout == recognition::PageLayout::Columns ? " readingDirection=\"top-to-bottom\""
                                                            : "") +
           ">\n";
    if (!page.amounts.empty()) {
        out += "    <ReadingOrder>\n      <OrderedGroup id=\"amounts\">\n";
        for (std::size_t i = 0; i < page.amounts.size(); ++i)
            out += "        <RegionRefIndexed index=\"" + std::to_string(i) + "\" regionRef=\"a" +
                   std::to_string(i + 1) + "\"/>\n";
        out += "      </OrderedGroup>\n    </ReadingOrder>\n";
    }
    for (std::size_t i = 0; i < page.amounts.size(); ++i) {
        const PageAmount &amount = page.amounts[i];
        const std::string id = "a" + std::to_string(i + 1);
        const bool fixed = i < corrected.size() && corrected[i];
        const Box region = amount.placeBox ? unite(amount.box, *amount.placeBox) : amount.box;
        out += "    <TextRegion id=\"" + id + "\" type=\"other\"" +
               (fixed ? " custom=\"status {corrected:true;}\"" : "") + ">\n";
        out += "      <Coords points=\"" + points(region) + "\"/>\n";
        out += "      <TextLine id=\"" + id + "-digits\">\n        <Coords points=\"" +
               points(amount.box) + "\"/>\n";
        out += "        <TextEquiv conf=\"" + confidenceText(amount.confidence) +
               "\">\n          <Unicode>" + xmlText(utf8(digitRow(amount))) +
               "</Unicode>\n        </TextEquiv>\n      </TextLine>\n";
        if (amount.placeBox) {
            out += "      <TextLine id=\"" + id + "-place\">\n        <Coords points=\"" +
                   points(*amount.placeBox) + "\"/>\n";
            out += "        <TextEquiv conf=\"" + confidenceText(amount.placeConfidence) +
                   "\">\n          <Unicode>" + xmlText(utf8(amount.placeRow)) +
                   "</Unicode>\n        </TextEquiv>\n      </TextLine>\n";
        }
        out += "      <TextEquiv index=\"1\">\n        <Unicode>" +
               xmlText(utf8(writtenAmount(amount))) + "</Unicode>\n      </TextEquiv>\n";
        if (!amount.value.empty())
            out += "      <TextEquiv index=\"2\" dataType=\"xsd:decimal\">\n        <Unicode>" +
                   xmlText(amount.value) + "</Unicode>\n      </TextEquiv>\n";
        out += "    </TextRegion>\n";
    }
    return out + "  </Page>\n</PcGts>\n";
}

} // namespace quenzar::web

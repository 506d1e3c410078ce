// SPDX-License-Identifier: MIT
#include "document/PageDocuments.h"

#include "ExportBytes.h"
#include "SuzhouEncoder.h"
#include "Utf8Text.h"
#include "WrittenAmount.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace quenzar::recognition {

namespace {

// Turns one page's reading into the bytes of five formats: tab-separated text, JSON, CSV, PAGE XML
// and ALTO. Each writer walks the amounts of the PageResult in order and appends to a string,
// without keeping state between calls. The text and CSV writers add nothing for a page with an
// error, while the JSON writer adds the error to its object. The two XML writers share the glyph
// row, the confidence format and the escaping, and build element IDs from an amount's position, so
// the first amount is a1 in both.
constexpr std::string_view PageNamespace =
    "http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15";
constexpr std::string_view AltoNamespace = "http://www.loc.gov/standards/alto/ns-v4#";

// Writes a number from 0 to 1 with four decimals: 0.98766 gives 0.9877, 1.2 gives 1.0000 and NaN
// gives 0.0000.
void appendConfidence(std::string &out, float value)
{
    // Must come before the clamp, which compares and so lets NaN through; "nan" is no number in
    // JSON. An infinite value also becomes 0 here, not 1.
    if (!std::isfinite(value))
        value = 0;
    value = std::clamp(value, 0.0f, 1.0f);
    // printf's rounding, as AppendReadingJson() writes confidences.
    char digits[32];
    const int length = std::snprintf(digits, sizeof digits, "%.4f", double(value));
    out.append(digits, std::size_t(std::max(length, 0)));
}

std::string utf8(std::u16string_view text)
{
    std::string out;
    AppendUtf8(out, text);
    return out;
}

// Uses the same arguments as the loops that cut out one glyph at a time, so that the text of a
// line and the texts of its glyphs come from the same row.
std::string digitGlyphs(const Reading &reading)
{
    std::u16string glyphs;
    AppendDigitGlyphs(glyphs, reading.digits, u'〇', true);
    return utf8(glyphs);
}

// The amount as `write` writes it: its value with its unit when the value is known, else the
// digit row alone (and its place row as read, should the unit be one that `write` refuses).
std::string suzhouText(const PageAmount &amount)
{
    // Built before the value is looked at, since both the unknown value and the refused unit fall
    // back on it.
    std::u16string glyphs;
    AppendDigitGlyphs(glyphs, amount.reading.digits, u'〇', true);
    if (amount.value.empty())
        return utf8(glyphs);
    // A refused amount must not end the whole document, so AmountError is caught for this one
    // amount; other exceptions pass on to the caller.
    try {
        AmountStyle style;
        style.unit = amount.unit;
        return utf8(FormatWrittenAmount(WriteAmount(amount.value, style)));
    } catch (const AmountError &) {
        return utf8(FormatWrittenAmount({glyphs, amount.placeRow}));
    }
}

std::string valueText(const PageAmount &amount)
{
    // An unknown value gives an empty string, and the line of text still starts with its tab, so
    // the later columns keep their places.
    if (amount.value.empty())
        return {};
    return utf8(FormatReadResult({amount.value, amount.unit}));
}

// The list of corrections may be shorter than the list of amounts, or empty; an amount without an
// entry counts as not corrected.
bool isCorrected(const PageResult &result, std::size_t index)
{
    return index < result.corrected.size() && result.corrected[index];
}

void appendBoxJson(std::string &out, const Box &box)
{
    // Writes the box as it was read: unlike the XML writers, it does not raise negative numbers to
    // 0.
    out += "{\"x\":" + std::to_string(box.x) + ",\"y\":" + std::to_string(box.y) +
           ",\"width\":" + std::to_string(box.width) + ",\"height\":" + std::to_string(box.height) +
           '}';
}

// The "glyphs" array of AppendReadingJson(), so that both readings give the same glyphs.
void appendGlyphsJson(std::string &out, const Reading &reading)
{
    std::string fields;
    AppendReadingJson(fields, reading);
    // Relies on the glyph array being the last field that AppendReadingJson() writes, as
    // everything from the match to the end is copied. The + 1 drops the comma, which the caller
    // has already written. Without a match the offset is the full size, which appends nothing and
    // does not throw.
    const std::size_t glyphs = fields.rfind(",\"glyphs\":");
    out.append(fields, glyphs == std::string::npos ? fields.size() : glyphs + 1);
}

std::string nowText()
{
    // The time is UTC, as the Z at the end says. The text has 20 characters for a four-digit year,
    // so the buffer of 32 holds it with its final null.
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, length);
}

// The length of the well-formed UTF-8 sequence at @p at, or 0.
std::size_t sequenceLength(std::string_view text, std::size_t at)
{
    // Bytes are compared as unsigned, since a plain char may be signed and would make 0x80 and
    // above negative. The caller must pass a position inside the text.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    // The range allowed for the second byte. Some leads narrow it: E0 and F0 to shut out overlong
    // forms, ED to shut out surrogates, F4 to stop at U+10FFFF. So ED A0 80, which would be
    // U+D800, gives 0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Reached by a continuation byte without a lead, by C0 and C1, which could only start
        // overlong forms, and by F5 and above.
        return 0;
    }
    // Has to come before the later bytes are read: a sequence cut off by the end of the text gives
    // 0 instead of a read past it.
    if (at + length > text.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    // U+FFFE and U+FFFF are no XML characters.
    if (length == 3 && lead == 0xEF && byte(at + 1) == 0xBF && byte(at + 2) >= 0xBE)
        return 0;
    return length;
}

// A rectangle as PAGE XML's points: its four corners, clockwise from the top left.
std::string points(const Box &box)
{
    // The corners are the first and last pixels inside the box, hence the - 1: x 10, y 20, width
    // 5, height 3 gives "10,20 14,20 14,22 10,22". Negative corners move to 0, an empty side
    // counts as one pixel, and the right and bottom never fall before the left and top.
    const int left = std::max(box.x, 0);
    const int top = std::max(box.y, 0);
    const int right = std::max(box.x + std::max(box.width, 1) - 1, left);
    const int bottom = std::max(box.y + std::max(box.height, 1) - 1, top);
    const std::string l = std::to_string(left), t = std::to_string(top), r = std::to_string(right),
                      b = std::to_string(bottom);
    return l + ',' + t + ' ' + r + ',' + t + ' ' + r + ',' + b + ' ' + l + ',' + b;
}

Box unite(const Box &a, const Box &b)
{
    // Right and bottom are one past the last pixel here, so no - 1 is needed: {0, 0, 10, 10} and
    // {20, 5, 10, 10} give {0, 0, 30, 15}. An empty box is not skipped; its corner still widens
    // the result.
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

// Starts with a space, so calls can follow a tag name or one another directly. The value is
// escaped, but the name is written as given and must already be valid XML.
void appendAttribute(std::string &out, std::string_view name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    AppendXmlEscaped(out, value);
    out += '"';
}

void appendElement(std::string &out, std::string_view indent, std::string_view name,
                   std::string_view text)
{
    // The text is escaped, the name is not. The element stands on one line with its text
    // unindented, because white space inside it would become part of the content.
    out += indent;
    out += '<';
    out += name;
    out += '>';
    AppendXmlEscaped(out, text);
    out += "</";
    out += name;
    out += ">\n";
}

// The Unicode of a TextEquiv, with its attributes already written into @p attributes.
void appendTextEquiv(std::string &out, std::string_view indent, std::string_view attributes,
                     std::string_view text)
{
    out += indent;
    out += "<TextEquiv";
    // Written without escaping, so the caller passes finished attributes, with a space before
    // each, as confAttribute() returns them.
    out += attributes;
    out += "><Unicode>";
    AppendXmlEscaped(out, text);
    out += "</Unicode></TextEquiv>\n";
}

std::string confAttribute(float confidence)
{
    std::string out = " conf=\"";
    appendConfidence(out, confidence);
    out += '"';
    return out;
}

// Writes one TextRegion holding a line for the digits and, when a place box is known, a second
// line for the place row. All IDs inside are built from @p id (a1_digits, a1_w, a1_g1, a1_place),
// so they stay unique in the document as long as each amount has its own.
void appendPageAmount(std::string &out, const PageAmount &amount, const std::string &id,
                      bool corrected)
{
    // The region takes in the place box as well, so that both lines lie inside their parent.
    const Box region = amount.placeBox ? unite(amount.box, *amount.placeBox) : amount.box;
    out += "    <TextRegion id=\"" + id + "\" custom=\"status {corrected:";
    out += corrected ? "true" : "false";
    out += ";}\">\n";
    out += "      <Coords points=\"" + points(region) + "\"/>\n";

    out += "      <TextLine id=\"" + id + "_digits\">\n";
    out += "        <Coords points=\"" + points(amount.box) + "\"/>\n";
    const std::string glyphs = digitGlyphs(amount.reading);
    // Without glyphs there is no box to build a word from, and front() on an empty list is
    // undefined, so the line then carries its text alone.
    if (!amount.reading.glyphs.empty()) {
        // Starts from the first glyph and not from a default Box, whose corner would be drawn into
        // the union.
        Box word = amount.reading.glyphs.front().box;
        for (const Glyph &glyph : amount.reading.glyphs)
            word = unite(word, glyph.box);
        out += "        <Word id=\"" + id + "_w\">\n";
        out += "          <Coords points=\"" + points(word) + "\"/>\n";
        std::u16string shown;
        AppendDigitGlyphs(shown, amount.reading.digits, u'〇', true);
        // Glyph i takes character i of the row. Should there be more glyphs than characters, the
        // rest get an empty text, as substr() throws for a start past the end.
        for (std::size_t i = 0; i < amount.reading.glyphs.size(); ++i) {
            const Glyph &glyph = amount.reading.glyphs[i];
            out += "          <Glyph id=\"" + id + "_g" + std::to_string(i + 1) + "\">\n";
            out += "            <Coords points=\"" + points(glyph.box) + "\"/>\n";
            appendTextEquiv(out, "            ", confAttribute(glyph.confidence),
                            i < shown.size() ? utf8(std::u16string_view(shown).substr(i, 1))
                                             : std::string());
            out += "          </Glyph>\n";
        }
        // The text comes after the glyphs, as the PAGE schema orders the children of a Word. It
        // carries the confidence of the digit reading, while the line below carries that of the
        // amount.
        appendTextEquiv(out, "          ", confAttribute(amount.reading.confidence()), glyphs);
        out += "        </Word>\n";
    }
    // The line can have two readings: index 1 is the glyph row as seen, index 2 the decimal value,
    // left out when the value is unknown.
    appendTextEquiv(out, "        ", " index=\"1\"" + confAttribute(amount.confidence), glyphs);
    if (!amount.value.empty())
        appendTextEquiv(out, "        ", " index=\"2\" dataType=\"xsd:decimal\"", amount.value);
    out += "      </TextLine>\n";

    if (amount.placeBox) {
        out += "      <TextLine id=\"" + id + "_place\">\n";
        out += "        <Coords points=\"" + points(*amount.placeBox) + "\"/>\n";
        // A place that was found but not read keeps its line and coordinates, without a text.
        if (!amount.placeRow.empty())
            appendTextEquiv(out, "        ", confAttribute(amount.placeConfidence),
                            utf8(amount.placeRow));
        out += "      </TextLine>\n";
    }
    out += "    </TextRegion>\n";
}

void appendPosition(std::string &out, const Box &box)
{
    // WIDTH and HEIGHT are sizes, not last pixels as in points(), so a width of 5 is written as 5.
    // Each of the four numbers is raised to 0 by itself if negative.
    out += " HPOS=\"" + std::to_string(std::max(box.x, 0)) + "\" VPOS=\"" +
           std::to_string(std::max(box.y, 0)) + "\" WIDTH=\"" +
           std::to_string(std::max(box.width, 0)) + "\" HEIGHT=\"" +
           std::to_string(std::max(box.height, 0)) + '"';
}

std::string wcAttribute(float confidence)
{
    std::string out = " WC=\"";
    appendConfidence(out, confidence);
    out += '"';
    return out;
}

// The ALTO counterpart of appendPageAmount(): one TextBlock with a line for the digits and perhaps
// one for the place, the IDs again built from @p id. Here the text sits in the CONTENT attribute
// of a String instead of in a child element.
void appendAltoAmount(std::string &out, const PageAmount &amount, const std::string &id,
                      bool corrected)
{
    const Box block = amount.placeBox ? unite(amount.box, *amount.placeBox) : amount.box;
    out += "        <TextBlock ID=\"" + id + '"';
    appendPosition(out, block);
    // CS carries whether the amount was corrected, which PAGE XML gets in its custom attribute.
    out += corrected ? " CS=\"true\">\n" : " CS=\"false\">\n";

    out += "          <TextLine ID=\"" + id + "_digits\"";
    appendPosition(out, amount.box);
    out += ">\n";
    out += "            <String ID=\"" + id + "_s\"";
    appendPosition(out, amount.box);
    appendAttribute(out, "CONTENT", digitGlyphs(amount.reading));
    out += wcAttribute(amount.confidence);
    // Closes the String at once when it will have no children. The test must name everything the
    // other branch can write, now the value and the glyphs; a new kind of child has to be added
    // here too.
    if (amount.value.empty() && amount.reading.glyphs.empty()) {
        out += "/>\n";
    } else {
        out += ">\n";
        // The value goes before the glyphs, the order the ALTO schema asks for inside a String.
        if (!amount.value.empty()) {
            out += "              <ALTERNATIVE PURPOSE=\"value\">";
            AppendXmlEscaped(out, amount.value);
            out += "</ALTERNATIVE>\n";
        }
        std::u16string shown;
        AppendDigitGlyphs(shown, amount.reading.digits, u'〇', true);
        for (std::size_t i = 0; i < amount.reading.glyphs.size(); ++i) {
            const Glyph &glyph = amount.reading.glyphs[i];
            out += "              <Glyph ID=\"" + id + "_g" + std::to_string(i + 1) + '"';
            appendPosition(out, glyph.box);
            appendAttribute(out, "CONTENT",
                            i < shown.size() ? utf8(std::u16string_view(shown).substr(i, 1))
                                             : std::string());
            std::string gc = " GC=\"";
            appendConfidence(gc, glyph.confidence);
            out += gc + "\"/>\n";
        }
        out += "            </String>\n";
    }
    out += "          </TextLine>\n";

    if (amount.placeBox) {
        out += "          <TextLine ID=\"" + id + "_place\"";
        appendPosition(out, *amount.placeBox);
        out += ">\n";
        out += "            <String ID=\"" + id + "_p\"";
        appendPosition(out, *amount.placeBox);
        // The String is written even when the place row is empty, with an empty CONTENT, whereas
        // PAGE XML leaves the text out.
        appendAttribute(out, "CONTENT", utf8(amount.placeRow));
        out += wcAttribute(amount.placeConfidence);
        out += "/>\n";
        out += "          </TextLine>\n";
    }
    out += "        </TextBlock>\n";
}

} // namespace

std::string PageResultName(const PageResult &result)
{
    // The page number is added just for files of several pages: page 2 of 3 of scan.pdf becomes
    // "scan.pdf (page 2)", and a single picture keeps its plain name.
    if (result.pageCount <= 1)
        return result.file;
    return result.file + " (page " + std::to_string(result.page) + ')';
}

void AppendPageText(std::string &out, const PageResult &result)
{
    // A page that was not read adds no line at all, so the caller has to report the error by other
    // means.
    if (!result.error.empty())
        return;
    const std::string name = PageResultName(result);
    for (const PageAmount &amount : result.reading.amounts) {
        // One line an amount: the value with its unit, the digits, the box as x,y,width,height,
        // and the name, with tabs between them. The name is written without escaping and stands
        // last, so a tab in it cannot shift the other columns.
        out += valueText(amount);
        out += '\t';
        out += amount.reading.digits;
        out += '\t';
        out += std::to_string(amount.box.x) + ',' + std::to_string(amount.box.y) + ',' +
               std::to_string(amount.box.width) + ',' + std::to_string(amount.box.height);
        out += '\t';
        out += name;
        out += '\n';
    }
}

// Builds the object by hand, field after field in a fixed order. Texts go through
// AppendJsonString(), and the UTF-16 ones are turned into UTF-8 first; numbers and literals are
// written directly.
void AppendPageJson(std::string &out, const PageResult &result)
{
    out += "{\"file\":";
    AppendJsonString(out, result.file);
    out += ",\"page\":" + std::to_string(result.page);
    out += ",\"width\":" + std::to_string(result.reading.width);
    out += ",\"height\":" + std::to_string(result.reading.height);
    out += ",\"amounts\":[";
    for (std::size_t i = 0; i < result.reading.amounts.size(); ++i) {
        const PageAmount &amount = result.reading.amounts[i];
        if (i != 0)
            out += ',';
        out += "{\"value\":";
        // An empty value means that it is unknown, and null keeps that apart from a text.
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
        AppendJsonString(out, suzhouText(amount));
        out += ",\"confidence\":";
        appendConfidence(out, amount.confidence);
        out += ",\"place_confidence\":";
        appendConfidence(out, amount.placeConfidence);
        out += isCorrected(result, i) ? ",\"corrected\":true" : ",\"corrected\":false";
        out += amount.doubtful() ? ",\"doubtful\":true" : ",\"doubtful\":false";
        out += ",\"line_confidence\":";
        appendConfidence(out, amount.reading.lineConfidence);
        out += ",\"missing_at\":";
        // A negative position means that no digit is missing, so 0 is a real position and must not
        // become null.
        out += amount.reading.missingAt >= 0 ? std::to_string(amount.reading.missingAt)
                                             : std::string("null");
        out += ",\"box\":";
        appendBoxJson(out, amount.box);
        out += ",\"place_box\":";
        if (amount.placeBox)
            appendBoxJson(out, *amount.placeBox);
        else
            out += "null";
        // This comma belongs to the glyph array, which appendGlyphsJson() adds without one.
        out += ',';
        appendGlyphsJson(out, amount.reading);
        out += '}';
    }
    out += ']';
    // Comes after the amounts, so that an object with an error still has all the usual fields and
    // can be read in the same way.
    if (!result.error.empty()) {
        out += ",\"error\":";
        AppendJsonString(out, result.error);
        out += ",\"code\":";
        AppendJsonString(out, result.errorCode);
    }
    out += "}\n";
}

std::string PageCsvHeader(bool byteOrderMark, bool withStatus)
{
    // The three bytes are U+FEFF in UTF-8, by which spreadsheet programs recognise the encoding.
    // They may stand only at the very start of a file, so leave them out when rows are added to an
    // existing one.
    std::string header = byteOrderMark ? "\xEF\xBB\xBF" : "";
    header += "file,value,unit,place,digits,x,y,width,height,confidence";
    header += withStatus ? ",status\r\n" : "\r\n";
    return header;
}

// Writes ten columns, or eleven with the status, in the order of PageCsvHeader(). @p withStatus
// must be the same in both calls, or the rows and the header differ in length.
void AppendPageCsv(std::string &out, const PageResult &result, bool withStatus)
{
    if (!result.error.empty())
        return;
    const std::string name = PageResultName(result);
    for (std::size_t i = 0; i < result.reading.amounts.size(); ++i) {
        const PageAmount &amount = result.reading.amounts[i];
        AppendCsvField(out, std::string_view(name), true);
        out += ',';
        AppendCsvField(out, std::string_view(amount.value), true);
        out += ',';
        AppendCsvField(out, std::u16string_view(amount.unit), true);
        out += ',';
        AppendCsvField(out, std::u16string_view(amount.place), true);
        out += ',';
        AppendCsvField(out, std::string_view(amount.reading.digits), true);
        out += ',' + std::to_string(amount.box.x) + ',' + std::to_string(amount.box.y) + ',' +
               std::to_string(amount.box.width) + ',' + std::to_string(amount.box.height) + ',';
        appendConfidence(out, amount.confidence);
        // A correction wins over a doubt: an amount that is both is written as "corrected", and
        // "read" is left for one that is neither.
        if (withStatus)
            out += isCorrected(result, i) ? ",corrected" : amount.doubtful() ? ",doubtful" : ",read";
        out += "\r\n";
    }
}

std::string PageCsvDocument(std::span<const PageResult> results, bool byteOrderMark,
                            bool withStatus)
{
    // The header is written once for all pages. An empty list, or one where each page has an
    // error, gives the header alone.
    std::string out = PageCsvHeader(byteOrderMark, withStatus);
    for (const PageResult &result : results)
        AppendPageCsv(out, result, withStatus);
    return out;
}

std::string PageXmlDocument(const PageResult &result, const XmlDocumentOptions &options)
{
    // Taken once and used for both dates, so that Created and LastChange cannot differ by a second
    // when neither is given.
    const std::string created = options.created.empty() ? nowText() : options.created;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<PcGts xmlns=\"";
    out += PageNamespace;
    // The schema location is a pair, the namespace and then the address of its schema, hence the
    // same constant twice with a space between.
    out += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"";
    out += PageNamespace;
    out += ' ';
    out += PageNamespace;
    out += "/pagecontent.xsd\">\n";
    out += "  <Metadata>\n";
    appendElement(out, "    ", "Creator", "Quenzar");
    appendElement(out, "    ", "Created", created);
    appendElement(out, "    ", "LastChange",
                  options.lastChange.empty() ? created : options.lastChange);
    out += "  </Metadata>\n";
    out += "  <Page";
    appendAttribute(out, "imageFilename", result.file);
    out += " imageWidth=\"" + std::to_string(std::max(result.reading.width, 0)) +
           "\" imageHeight=\"" + std::to_string(std::max(result.reading.height, 0)) + '"';
    out += " readingDirection=\"left-to-right\" textLineOrder=\"top-to-bottom\"";
    // Says that the amounts run in columns from right to left, which the fixed line order written
    // before it does not show.
    if (result.reading.layout == PageLayout::Columns)
        out += " custom=\"layout {columns:right-to-left;}\"";
    const auto &amounts = result.reading.amounts;
    // A page without amounts is closed at once, so no reading order without any entries is
    // written.
    if (amounts.empty()) {
        out += "/>\n";
    } else {
        out += ">\n";
        out += "    <ReadingOrder>\n";
        out += "      <OrderedGroup id=\"amounts\" caption=\"amounts in reading order\">\n";
        // The index counts from 0 but the region names from 1, so index 0 refers to a1. The names
        // must match the IDs passed to appendPageAmount() below, or the references lead nowhere.
        for (std::size_t i = 0; i < amounts.size(); ++i)
            out += "        <RegionRefIndexed index=\"" + std::to_string(i) + "\" regionRef=\"a" +
                   std::to_string(i + 1) + "\"/>\n";
        out += "      </OrderedGroup>\n";
        out += "    </ReadingOrder>\n";
        for (std::size_t i = 0; i < amounts.size(); ++i)
            appendPageAmount(out, amounts[i], 'a' + std::to_string(i + 1), isCorrected(result, i));
        out += "  </Page>\n";
    }
    out += "</PcGts>\n";
    return out;
}

std::string AltoDocument(const PageResult &result, const XmlDocumentOptions &options)
{
    const std::string created = options.created.empty() ? nowText() : options.created;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<alto xmlns=\"";
    out += AltoNamespace;
    out += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"";
    out += AltoNamespace;
    out += " http://www.loc.gov/alto/v4/alto-4-4.xsd\">\n";
    out += "  <Description>\n";
    appendElement(out, "    ", "MeasurementUnit", "pixel");
    out += "    <sourceImageInformation>\n";
    appendElement(out, "      ", "fileName", result.file);
    out += "    </sourceImageInformation>\n";
    out += "    <Processing ID=\"reading\">\n";
    // The time written is lastChange if given, else created, else the present time.
    appendElement(out, "      ", "processingDateTime",
                  options.lastChange.empty() ? created : options.lastChange);
    out += "      <processingSoftware>\n";
    appendElement(out, "        ", "softwareName", "Quenzar");
    out += "      </processingSoftware>\n";
    out += "    </Processing>\n";
    out += "  </Description>\n";
    // Kept in variables because the Page and its PrintSpace are given the same size; the print
    // space covers the whole picture from 0,0.
    const int width = std::max(result.reading.width, 0);
    const int height = std::max(result.reading.height, 0);
    out += "  <Layout>\n";
    out += "    <Page ID=\"page" + std::to_string(result.page) + "\" PHYSICAL_IMG_NR=\"" +
           std::to_string(result.page) + "\" WIDTH=\"" + std::to_string(width) + "\" HEIGHT=\"" +
           std::to_string(height) + "\">\n";
    out += "      <PrintSpace";
    appendPosition(out, {0, 0, width, height});
    const auto &amounts = result.reading.amounts;
    // As in PAGE XML, an empty page closes the element at once; the end tag belongs to the other
    // branch alone.
    if (amounts.empty()) {
        out += "/>\n";
    } else {
        out += ">\n";
        for (std::size_t i = 0; i < amounts.size(); ++i)
            appendAltoAmount(out, amounts[i], 'a' + std::to_string(i + 1), isCorrected(result, i));
        out += "      </PrintSpace>\n";
    }
    out += "    </Page>\n";
    out += "  </Layout>\n";
    out += "</alto>\n";
    return out;
}

// Fits both element text and attribute values, since both kinds of quote are escaped too. It goes
// character by character through sequenceLength(), so what it appends is well-formed UTF-8
// whatever the input holds.
void AppendXmlEscaped(std::string &out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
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
        // Tab and line breaks are written as references because an XML parser turns them into
        // spaces in an attribute, and a bare carriage return into a line feed even in text.
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default: {
            const std::size_t length = sequenceLength(text, i);
            // A control character or a byte that is not UTF-8 has no place in XML 1.0.
            if (length == 0 || (length == 1 && static_cast<unsigned char>(c) < 0x20)) {
                // Steps on by a single byte, so a valid character right after a bad byte is kept.
                // A refused sequence of three bytes, such as U+FFFE, therefore gives three
                // replacement characters.
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            // Continues the loop, not the switch: the position has already moved on, and the ++i
            // below would skip a byte.
            continue;
        }
        }
        ++i;
    }
}

} // namespace quenzar::recognition

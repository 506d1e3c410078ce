// SPDX-License-Identifier: MIT
#include "document/HocrDocument.h"

#include "document/XmlTree.h"

#include <cmath>

namespace quenzar::recognition {

namespace {

// Turns position and size into the two corners hOCR asks for: x 10, y 20, width 30 and height 40
// become "bbox 10 20 40 60".
std::string bbox(const Box &box)
{
    return "bbox " + std::to_string(box.x) + ' ' + std::to_string(box.y) + ' ' +
           std::to_string(box.right()) + ' ' + std::to_string(box.bottom());
}

// hOCR word confidences are whole percentages here, rounded to the nearest: 0.876 becomes "x_wconf
// 88".
std::string wordConfidence(float confidence)
{
    return "x_wconf " + std::to_string(std::lround(confidence * 100.0f));
}

// A file name as an hOCR property's quoted string, byte for byte as Tesseract writes it, but for
// a quote, which would end the string and is written after a backslash.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Adds an element with the class, id and title that an hOCR element carries, and returns it so
// that the caller can nest others in it or set its text.
xml::Element &addOpen(xml::Element &parent, std::string name, std::string_view className,
                      const std::string &id, const std::string &title)
{
    xml::Element &element = parent.Add(std::move(name));
    element.Set("class", className).Set("id", id).Set("title", title);
    // An HTML parser takes a self-closed div or span for a start tag and would put what follows
    // inside it, so an element that may be empty, such as a page without amounts, needs a written
    // end tag.
    element.endTag = true;
    return element;
}

} // namespace

xml::Document HocrTree(const PageResult &result, const DocumentOptions &options)
{
    const DocumentPage page = MakeDocumentPage(result, options);
    xml::Document document;
    document.doctype = "html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"";
    xml::Element &html = document.root;
    html.name = "html";
    html.Set("xmlns", "http://www.w3.org/1999/xhtml")
        .Set("xml:lang", "zh-Hant")
        .Set("lang", "zh-Hant");
    xml::Element &head = html.Add("head");
    head.Add("title", page.imageName).endTag = true;
    head.Add("meta").Set("http-equiv", "Content-Type").Set("content", "text/html;charset=utf-8");
    head.Add("meta").Set("name", "ocr-system").Set("content", DocumentCreator());
    head.Add("meta")
        .Set("name", "ocr-capabilities")
        .Set("content", "ocr_page ocr_carea ocr_par ocr_line ocrx_word ocrp_wconf");

    xml::Element &body = html.Add("body");
    const std::string number = std::to_string(page.page);
    // Pages count from 1 in the record but from 0 in ppageno: page 1 is written as ppageno 0,
    // while its id stays page_1.
    xml::Element &pageElement =
        addOpen(body, "div", "ocr_page", "page_" + number,
                "image " + quoted(page.imageName) + "; " + bbox({0, 0, page.width, page.height}) +
                    "; ppageno " + std::to_string(page.page - 1));
    for (std::size_t i = 0; i < page.amounts.size(); ++i) {
        const DocumentAmount &amount = page.amounts[i];
        // Page number and 1-based amount number together, so that ids stay distinct between the
        // pages of one file: the second amount of page 3 gives block_3_2, par_3_2 and line_3_2.
        const std::string id = number + '_' + std::to_string(i + 1);
        xml::Element &area =
            addOpen(pageElement, "div", "ocr_carea", "block_" + id, bbox(amount.region));
        xml::Element &par = addOpen(area, "p", "ocr_par", "par_" + id, bbox(amount.region));
        // hOCR measures the baseline from the bottom of the line's box, with y growing downwards:
        // a baseline at 57 over a bottom at 60 gives "baseline 0 -3", the 0 being the slope.
        const int offset = amount.baselineY - amount.line.bottom();
        xml::Element &line = addOpen(par, "span", "ocr_line", "line_" + id,
                                     bbox(amount.line) + "; baseline 0 " + std::to_string(offset));
        // Without a box of its own, the word takes that of the line, which keeps it within its
        // parent.
        const Box word = amount.word ? *amount.word : amount.line;
        addOpen(line, "span", "ocrx_word", "word_" + id + "_1",
                bbox(word) + "; " + wordConfidence(amount.digitsConfidence))
            .text = xml::XmlText(amount.glyphText);
        // An unknown value adds no second word, so a line may end with word_N_1 alone.
        if (!amount.value.empty())
            addOpen(line, "span", "ocrx_word", "word_" + id + "_2",
                    bbox(amount.line) + "; " + wordConfidence(amount.valueConfidence))
                .text = xml::XmlText(amount.value);
    }
    return document;
}

std::string HocrDocument(const PageResult &result, const DocumentOptions &options)
{
    return xml::XmlBytes(HocrTree(result, options));
}

} // namespace quenzar::recognition

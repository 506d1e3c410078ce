// SPDX-License-Identifier: MIT
#include "document/XmlTree.h"

#ifdef QUENZAR_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

namespace quenzar::recognition::xml {

namespace {

// The length of the well-formed UTF-8 sequence at @p at that XML can hold, or 0.
std::size_t sequenceLength(std::string_view text, std::size_t at)
{
    // Plain char may be signed, and the comparisons below need values from 0 to 255.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    std::size_t length;
    // The range allowed for the second byte, which is narrower after some leads. After E0 and F0
    // it shuts out overlong forms, after ED the surrogates (ED A0 80 would be U+D800), after F4
    // what lies above U+10FFFF. Leads C0 and C1 could only begin overlong forms and are refused
    // outright.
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
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the text is refused before
    // its second byte is read.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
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

// pugixml's escaping (format_default): in text & < >, in attributes & < " and the blanks that
// a parser would normalise, as two-digit character references.
void appendEscaped(std::string &out, std::string_view text, bool attribute)
{
    // Going byte by byte is enough for UTF-8: the bytes of a longer sequence are all 0x80 or above
    // and match none of these cases.
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += attribute ? ">" : "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\t':
            out += attribute ? "&#09;" : "\t";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        case '\r':
            out += attribute ? "&#13;" : "\r";
            break;
        default:
            out += c;
        }
    }
}

// Writes an element and, by recursion, all below it. Text stands directly between its tags with no
// blanks added, since they would become part of it; only an element with children is spread over
// several indented lines. This and addTo() must change together, or the two ways of writing a
// document part.
void appendElement(std::string &out, const Element &element, int depth)
{
    const std::string indent(std::size_t(depth) * 2, ' ');
    out += indent;
    out += '<';
    out += element.name;
    for (const auto &[name, value] : element.attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        appendEscaped(out, value, true);
        out += '"';
    }
    if (element.children.empty()) {
        if (element.text.empty()) {
            out += element.endTag ? "></" + element.name + ">\n" : " />\n";
            return;
        }
        out += '>';
        appendEscaped(out, element.text, false);
        out += "</" + element.name + ">\n";
        return;
    }
    out += ">\n";
    for (const Element &child : element.children)
        appendElement(out, child, depth + 1);
    out += indent + "</" + element.name + ">\n";
}

#ifdef QUENZAR_HAVE_PUGIXML
// Mirrors appendElement(): children win over text, which is dropped when there are any.
void addTo(pugi::xml_node parent, const Element &element)
{
    pugi::xml_node node = parent.append_child(element.name.c_str());
    for (const auto &[name, value] : element.attributes)
        node.append_attribute(name.c_str()).set_value(value.c_str());
    if (element.children.empty()) {
        // An empty text node is enough to make pugixml write a start and an end tag; with no child
        // at all it writes one empty tag.
        if (!element.text.empty() || element.endTag)
            node.append_child(pugi::node_pcdata).set_value(element.text.c_str());
        return;
    }
    for (const Element &child : element.children)
        addTo(node, child);
}

// Gathers pugixml's output in memory. The writer may be called several times for one document,
// hence the append.
struct StringWriter : pugi::xml_writer
{
    std::string bytes;
    void write(const void *data, std::size_t size) override
    {
        bytes.append(static_cast<const char *>(data), size);
    }
};
#endif

} // namespace

// The returned reference lasts only until the next child is added to this same element, as the
// vector may then move its children. The text is cleaned here, the name is taken as it is.
Element &Element::Add(std::string childName, std::string_view childText)
{
    Element &child = children.emplace_back();
    child.name = std::move(childName);
    child.text = XmlText(childText);
    return child;
}

// Appends without looking for an earlier attribute of that name, so a name may be set once an
// element: XML forbids repeating one.
Element &Element::Set(std::string attribute, std::string_view value)
{
    attributes.emplace_back(std::move(attribute), XmlText(value));
    return *this;
}

std::string XmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceLength(text, i);
        // A refused byte is replaced alone and reading goes on at the next one. The cut sequence
        // E2 82 thus becomes two U+FFFD, and a good character after it is kept. Each replacement
        // takes three bytes, so the result can outgrow its reserve.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

std::string XmlBytesWritten(const Document &document)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The doctype goes out as given, neither cleaned nor escaped.
    if (!document.doctype.empty())
        out += "<!DOCTYPE " + document.doctype + ">\n";
    appendElement(out, document.root, 0);
    return out;
}

std::string XmlBytes(const Document &document)
{
#ifdef QUENZAR_HAVE_PUGIXML
    pugi::xml_document tree;
    // Without a declaration node, save() would write a default one that lacks the encoding.
    pugi::xml_node declaration = tree.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    if (!document.doctype.empty())
        tree.append_child(pugi::node_doctype).set_value(document.doctype.c_str());
    addTo(tree, document.root);
    StringWriter writer;
    tree.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    // A member of a local is not moved by a plain return; std::move spares copying the whole
    // document.
    return std::move(writer.bytes);
#else
    return XmlBytesWritten(document);
#endif
}

bool XmlThroughPugixml() noexcept
{
#ifdef QUENZAR_HAVE_PUGIXML
    return true;
#else
    return false;
#endif
}

} // namespace quenzar::recognition::xml

// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

/**
 * @file
 * The XML documents as a tree of elements, built by each format's writer and written out in
 * one place: through pugixml where the build has it (the desktop), through XmlBytesWritten()
 * (the web page, whose toolchain has no pugixml), which writes the very bytes that pugixml
 * writes. Text and attribute values are taken as UTF-8 and kept byte for byte, except what no
 * XML document can hold: bytes that are no UTF-8 and control characters other than tab, line
 * feed and carriage return, each written as U+FFFD.
 */
namespace quenzar::recognition::xml {

/// One element: its name, its attributes in order, and either its text or its children.
struct Element
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    /// The element's text, written only when it has no children.
    std::string text;
    std::vector<Element> children;
    /// Whether the element, when it holds nothing, is written as a start and an end tag rather
    /// than as one empty tag (as an XHTML element that HTML parsers read too must be).
    bool endTag = false;

    /// Appends a child named @p name holding @p text, and returns it.
    Element &Add(std::string name, std::string_view text = {});
    /// Appends the attribute @p name, and returns this element.
    Element &Set(std::string name, std::string_view value);
};

/// A document: its root, and the document type declaration to write before it (empty for
/// none), as `html PUBLIC "..." "..."`.
struct Document
{
    std::string doctype;
    Element root;
};

/// @p text with what XML cannot hold replaced by U+FFFD (see the file's description).
std::string XmlText(std::string_view text);

/// The bytes of @p document: an XML declaration (version 1.0, UTF-8), the document type and the
/// elements, indented by two blanks a level; through pugixml when the build has it.
std::string XmlBytes(const Document &document);

/// The bytes of @p document as XmlBytes() writes them, without pugixml.
std::string XmlBytesWritten(const Document &document);

/// Whether XmlBytes() goes through pugixml in this build.
bool XmlThroughPugixml() noexcept;

} // namespace quenzar::recognition::xml

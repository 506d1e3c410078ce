// SPDX-License-Identifier: MIT
#include "ExportBytes.h"

#include "SuzhouPart.h"

#include <bit>

namespace quenzar {

void TextExportBuilder::addLine(std::u16string_view line)
{
    addPiece(ExtractSuzhouPart(line));
}

void TextExportBuilder::addPiece(std::u16string_view piece)
{
    m_text.append(piece);
    m_text.append(u"\r\n");
    ++m_pieces;
}

void TextExportBuilder::reserve(std::size_t pieces, std::size_t codeUnits)
{
    m_text.reserve(m_text.size() + 2 * pieces + codeUnits);
}

void TextExportBuilder::clear() noexcept
{
    m_text.clear();
    m_pieces = 0;
}

std::string TextExportBuilder::bytes() const
{
    std::string bytes("\xFF\xFE", 2);
    if constexpr (std::endian::native == std::endian::little) {
        bytes.append(reinterpret_cast<const char *>(m_text.data()), m_text.size() * 2);
    } else {
        bytes.reserve(2 + 2 * m_text.size());
        for (const char16_t unit : m_text) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
    }
    return bytes;
}

void AppendUtf8(std::string &out, std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

CsvExportBuilder::CsvExportBuilder() : m_bytes("\xEF\xBB\xBF") {}

void CsvExportBuilder::addLine(std::u16string_view line)
{
    addField(ExtractNumberPart(line));
    m_bytes.push_back(',');
    addField(ExtractSuzhouPart(line));
    m_bytes.append("\r\n");
}

void CsvExportBuilder::addField(std::u16string_view field)
{
    if (field.find_first_of(u",\"\r\n") == std::u16string_view::npos) {
        AppendUtf8(m_bytes, field);
        return;
    }
    m_bytes.push_back('"');
    for (std::size_t start = 0;;) {
        const std::size_t quote = field.find(u'"', start);
        AppendUtf8(m_bytes, field.substr(start, quote - start));
        if (quote == std::u16string_view::npos)
            break;
        m_bytes.append("\"\"");
        start = quote + 1;
    }
    m_bytes.push_back('"');
}

} // namespace quenzar

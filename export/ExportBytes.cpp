// SPDX-License-Identifier: MIT
#include "ExportBytes.h"

#include "SuzhouPart.h"
#include "Utf8Text.h"

#include <bit>
#include <cstring>

namespace quenzar {

void AppendTextExportLine(std::string &out, std::u16string_view piece)
{
    const std::size_t start = out.size();
    out.resize(start + 2 * piece.size() + 4);
    char *p = out.data() + start;
    for (const char16_t unit : piece) {
        *p++ = static_cast<char>(unit & 0xFF);
        *p++ = static_cast<char>(unit >> 8);
    }
    std::memcpy(p, "\r\0\n\0", 4);
}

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
    std::string bytes(TextExportMark);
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

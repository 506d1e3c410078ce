// SPDX-License-Identifier: MIT
#include "ExportBytes.h"

#include "SuzhouPart.h"
#include "Utf8Text.h"

#include <bit>
#include <cstring>

namespace quenzar {

// Turns lines and fields into the bytes of two export formats, UTF-16LE text and UTF-8 CSV. The
// text builder gathers code units in the machine's own order, and bytes() alone puts them in file
// order behind the mark. The CSV builder holds its mark from construction and appends finished
// bytes line by line. Both addLine() methods first cut the line with the Extract functions.
void AppendTextExportLine(std::string &out, std::u16string_view piece)
{
    const std::size_t start = out.size();
    out.resize(start + 2 * piece.size() + 4);
    // Taken after the resize, which may move the buffer.
    char *p = out.data() + start;
    for (const char16_t unit : piece) {
        *p++ = static_cast<char>(unit & 0xFF);
        *p++ = static_cast<char>(unit >> 8);
    }
    // The explicit length is needed because the literal holds zero bytes.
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
    // Two extra units a piece cover CR LF: 3 pieces of 20 units in all need 26 more.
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

namespace {

// A decimal number with an optional sign: a spreadsheet takes it as a number, not a formula.
bool isPlainNumber(std::string_view field)
{
    std::size_t i = field.empty() || (field[0] != '-' && field[0] != '+') ? 0 : 1;
    bool digit = false;
    bool point = false;
    for (; i < field.size(); ++i) {
        if (field[i] >= '0' && field[i] <= '9') {
            digit = true;
        } else if (field[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // A lone sign or point has no digit, so it is not a number.
    return digit;
}

bool needsFormulaGuard(std::string_view field)
{
    if (field.empty())
        return false;
    switch (field[0]) {
    case '=':
    case '@':
    case '\t':
    case '\r':
        return true;
    case '+':
    case '-':
        // "-40.22" stays bare, while "-1+2" gets the apostrophe.
        return !isPlainNumber(field);
    default:
        return false;
    }
}

} // namespace

void AppendCsvField(std::string &out, std::string_view field, bool guardFormula)
{
    const bool guard = guardFormula && needsFormulaGuard(field);
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        if (guard)
            out.push_back('\'');
        out.append(field);
        return;
    }
    out.push_back('"');
    if (guard)
        out.push_back('\'');
    for (std::size_t start = 0;;) {
        const std::size_t quote = field.find('"', start);
        // With no quote left, the count exceeds the remainder and substr() stops at the end. The
        // field a"b becomes "a""b".
        out.append(field.substr(start, quote - start));
        if (quote == std::string_view::npos)
            break;
        out.append("\"\"");
        start = quote + 1;
    }
    out.push_back('"');
}

void AppendCsvField(std::string &out, std::u16string_view field, bool guardFormula)
{
    // Only a field needing neither quotes nor a guard check is converted straight into out.
    if (!guardFormula && field.find_first_of(u",\"\r\n") == std::u16string_view::npos) {
        AppendUtf8(out, field);
        return;
    }
    std::string utf8;
    AppendUtf8(utf8, field);
    AppendCsvField(out, std::string_view(utf8), guardFormula);
}

CsvExportBuilder::CsvExportBuilder() : m_bytes("\xEF\xBB\xBF") {}

void CsvExportBuilder::addLine(std::u16string_view line)
{
    AppendCsvField(m_bytes, ExtractNumberPart(line));
    m_bytes.push_back(',');
    // A line without a colon has an empty first field, so its record starts with the comma.
    AppendCsvField(m_bytes, ExtractSuzhouPart(line));
    m_bytes.append("\r\n");
}

} // namespace quenzar

// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace quenzar {

/// The byte order mark that begins a text export file: FF FE.
inline constexpr std::string_view TextExportMark{"\xFF\xFE", 2};

/// Appends @p piece to @p out as a line of a text export file: its code units in UTF-16LE, then
/// CR LF.
void AppendTextExportLine(std::string &out, std::u16string_view piece);

/**
 * @brief The pieces of a text export, and the file they make: the byte order mark FF FE, then
 * each piece in UTF-16LE followed by CR LF, the last one too.
 *
 * Pieces are added one at a time, so a caller can feed lines as it reads them; they are kept
 * as the file's text, so the file costs one copy at the end.
 */
class TextExportBuilder
{
public:
    /// Appends ExtractSuzhouPart() of @p line and its line end.
    void addLine(std::u16string_view line);
    /// Appends @p piece as it stands and its line end.
    void addPiece(std::u16string_view piece);
    /// Makes room for @p pieces more pieces holding @p codeUnits code units in all.
    void reserve(std::size_t pieces, std::size_t codeUnits);
    /// Forgets every piece.
    void clear() noexcept;

    /// The number of pieces.
    std::size_t pieceCount() const noexcept { return m_pieces; }
    /// The pieces, each followed by CR LF.
    std::u16string_view text() const noexcept { return m_text; }
    /// The file's bytes.
    std::string bytes() const;

private:
    std::u16string m_text;
    std::size_t m_pieces = 0;
};

/**
 * @brief Appends @p field to @p out as one CSV field, in UTF-8: quoted as RFC 4180 asks when it
 * holds a comma, a quote or a line break.
 *
 * With @p guardFormula, a field that a spreadsheet would run as a formula, one that begins with
 * = + - @, a tab or a CR, gets an apostrophe before it; a plain number such as -40.22 is left as
 * it is.
 */
void AppendCsvField(std::string &out, std::u16string_view field, bool guardFormula = false);

/// AppendCsvField() of a field in UTF-8, copied as it is.
void AppendCsvField(std::string &out, std::string_view field, bool guardFormula = false);

/**
 * @brief Builds a CSV export file: UTF-8 with a byte order mark, one record a line ended by
 * CR LF, and for each line two fields: ExtractNumberPart() and ExtractSuzhouPart(). A field
 * holding a comma, a quote or a line break is quoted as RFC 4180 asks.
 */
class CsvExportBuilder
{
public:
    CsvExportBuilder();
    void addLine(std::u16string_view line);
    const std::string &bytes() const noexcept { return m_bytes; }
    std::string take() noexcept { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

} // namespace quenzar

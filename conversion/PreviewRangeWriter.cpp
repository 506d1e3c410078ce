// SPDX-License-Identifier: MIT
#include "PreviewRangeWriter.h"

#include "PreviewLine.h"
#include "SuzhouGlyphs.h"

#include <charconv>
#include <cstring>

namespace quenzar {

namespace {

// A glyph in UTF-8 and the line feed that follows a line's last glyph. Every glyph lies between
// U+0800 and U+FFFF, three bytes in UTF-8.
using Utf8Glyph = std::array<char, 4>;

constexpr Utf8Glyph utf8Of(char16_t glyph) noexcept
{
    return {static_cast<char>(0xE0 | (glyph >> 12)),
            static_cast<char>(0x80 | ((glyph >> 6) & 0x3F)),
            static_cast<char>(0x80 | (glyph & 0x3F)), '\n'};
}

struct GlyphTables
{
    // By digit: its glyph as the digit pass writes it.
    std::array<Utf8Glyph, 10> vertical{};
    // By digit: its glyph after a 〡 〢 〣 that stays vertical.
    std::array<Utf8Glyph, 10> afterVertical{};
};

constexpr GlyphTables makeGlyphTables() noexcept
{
    GlyphTables tables;
    for (std::size_t d = 0; d < 10; ++d) {
        const char16_t glyph = DigitGlyphs[d];
        tables.vertical[d] = utf8Of(glyph);
        tables.afterVertical[d] = utf8Of(IsVerticalOneToThree(glyph) ? HorizontalOf(glyph) : glyph);
    }
    return tables;
}

constexpr GlyphTables Glyphs = makeGlyphTables();

constexpr bool hasHorizontalForm(char digit) noexcept
{
    return digit >= '1' && digit <= '3';
}

} // namespace

PreviewRangeWriter::PreviewRangeWriter(std::int32_t from, std::int32_t to) noexcept
    : m_remaining(RangeLineCount(from, to))
{
    load(from);
}

void PreviewRangeWriter::load(std::int32_t n) noexcept
{
    m_value = n;
    char *const begin = m_line.data();
    char *end = std::to_chars(begin, begin + 11, n).ptr;
    m_signLength = n < 0 ? 1 : 0;
    m_digitCount = static_cast<std::size_t>(end - begin) - m_signLength;
    for (const char16_t unit : PreviewSeparator)
        *end++ = static_cast<char>(unit);
    m_glyphStart = static_cast<std::size_t>(end - begin);
    m_lineLength = m_glyphStart + 3 * m_digitCount + 1;
    m_line[m_lineLength - 1] = '\n';
    writeGlyphsFrom(0);
    m_mayBeRound = true;
}

void PreviewRangeWriter::writeGlyphsFrom(std::size_t position) noexcept
{
    // The alternation pass: a glyph turns when the one before it is a 〡 〢 〣 that has not.
    const char *const digits = m_line.data() + m_signLength;
    char *const glyphs = m_line.data() + m_glyphStart;
    for (std::size_t i = position; i < m_digitCount; ++i) {
        const bool turned = i > 0 && !m_turned[i - 1] && hasHorizontalForm(digits[i - 1]) &&
                            hasHorizontalForm(digits[i]);
        m_turned[i] = turned;
        const auto d = static_cast<std::size_t>(digits[i] - '0');
        std::memcpy(glyphs + 3 * i, (turned ? Glyphs.afterVertical[d] : Glyphs.vertical[d]).data(),
                    3);
    }
    const std::size_t last = m_digitCount - 1;
    m_lastDigit = digits[last];
    m_lastGlyphs = last > 0 && !m_turned[last - 1] && hasHorizontalForm(digits[last - 1])
                       ? Glyphs.afterVertical.data()
                       : Glyphs.vertical.data();
}

void PreviewRangeWriter::step() noexcept
{
    ++m_value;
    // Most steps change the last digit alone; its glyph then depends on the digit before it,
    // which stays.
    if (m_signLength == 0 ? m_lastDigit != '9'
                          : m_lastDigit != '0' && (m_lastDigit != '1' || m_digitCount > 1)) {
        m_lastDigit = static_cast<char>(m_lastDigit + (m_signLength == 0 ? 1 : -1));
        m_mayBeRound = false;
        return;
    }
    carry();
}

void PreviewRangeWriter::carry() noexcept
{
    char *const digits = m_line.data() + m_signLength;
    std::size_t i = m_digitCount;
    digits[i - 1] = m_lastDigit;
    if (m_signLength == 0) {
        // From a last digit 9.
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            return load(m_value); // one digit more
        ++digits[--i];
        // Only a step that carries into the first digit can reach a multiple of a power of ten.
        m_mayBeRound = i == 0;
    } else {
        // The magnitude shrinks from a last digit 0, or from 1 to zero.
        while (digits[i - 1] == '0')
            digits[--i] = '9';
        --digits[--i];
        if (i == 0 && digits[0] == '0')
            return load(m_value); // one digit fewer, or zero
        m_mayBeRound = false;
    }
    writeGlyphsFrom(i);
}

char *PreviewRangeWriter::writeFixedFormLine(char *out) const noexcept
{
    std::memcpy(out, m_line.data(), m_glyphStart);
    out[m_signLength + m_digitCount - 1] = m_lastDigit;
    out += m_glyphStart;
    const std::u16string_view form = *FindRoundForm(m_value);
    for (const char16_t glyph : form) {
        std::memcpy(out, utf8Of(glyph).data(), 3);
        out += 3;
    }
    *out++ = '\n';
    return out;
}

std::size_t PreviewRangeWriter::fill(char *out, std::size_t capacity) noexcept
{
    char *p = out;
    char *const end = out + capacity;
    while (m_remaining != 0 && static_cast<std::size_t>(end - p) >= LineRoom) {
        if (m_mayBeRound && FindRoundForm(m_value)) {
            p = writeFixedFormLine(p);
        } else {
            // The line is copied whole, then its last digit and glyph are put in.
            std::memcpy(p, m_line.data(), LineRoom);
            p[m_signLength + m_digitCount - 1] = m_lastDigit;
            p += m_lineLength;
            std::memcpy(p - 4, m_lastGlyphs[m_lastDigit - '0'].data(), 4);
        }
        if (--m_remaining != 0)
            step();
    }
    return static_cast<std::size_t>(p - out);
}

} // namespace quenzar

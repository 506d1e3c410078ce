#include "PreviewRangeWriter.h"

#include "PreviewLine.h"
#include "SuzhouGlyphs.h"

#include <charconv>
#include <cstring>

namespace quenzar {

namespace {

using Utf8Glyph = std::array<char, 3>;

// Every glyph lies between U+0800 and U+FFFF, three bytes in UTF-8.
constexpr Utf8Glyph utf8Of(char16_t glyph) noexcept
{
    return {static_cast<char>(0xE0 | (glyph >> 12)),
            static_cast<char>(0x80 | ((glyph >> 6) & 0x3F)),
            static_cast<char>(0x80 | (glyph & 0x3F))};
}

struct GlyphTables
{
    std::array<Utf8Glyph, 10> vertical{};
    std::array<Utf8Glyph, 10> horizontal{};
};

constexpr GlyphTables makeGlyphTables() noexcept
{
    GlyphTables tables;
    for (std::size_t d = 0; d < 10; ++d) {
        const char16_t glyph = DigitGlyphs[d];
        tables.vertical[d] = utf8Of(glyph);
        tables.horizontal[d] = utf8Of(IsVerticalOneToThree(glyph) ? HorizontalOf(glyph) : glyph);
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
    writeGlyphsFrom(0);
    m_lineLength = m_glyphStart + 3 * m_digitCount + 1;
    m_line[m_lineLength - 1] = '\n';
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
        std::memcpy(glyphs + 3 * i, (turned ? Glyphs.horizontal[d] : Glyphs.vertical[d]).data(), 3);
    }
}

void PreviewRangeWriter::step() noexcept
{
    ++m_value;
    char *const digits = m_line.data() + m_signLength;
    std::size_t i = m_digitCount;
    if (m_signLength == 0) {
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            return load(m_value); // one digit more
        ++digits[--i];
        // Only a step that carries into the first digit can reach a multiple of a power of ten.
        m_mayBeRound = i == 0;
    } else {
        // The magnitude shrinks; it is at least 1 before the step.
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
    const auto form = FindRoundForm(m_value);
    std::memcpy(out, m_line.data(), m_glyphStart);
    out += m_glyphStart;
    for (const char16_t glyph : *form) {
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
            std::memcpy(p, m_line.data(), LineRoom);
            p += m_lineLength;
        }
        if (--m_remaining != 0)
            step();
    }
    return static_cast<std::size_t>(p - out);
}

} // namespace quenzar

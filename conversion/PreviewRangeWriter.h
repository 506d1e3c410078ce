// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quenzar {

/**
 * @brief Writes the preview lines of a range in UTF-8, each followed by a line feed, for callers
 * that stream ranges of any size.
 *
 * A line holds the bytes of AppendPreviewLine() in UTF-8. The writer keeps the line of the
 * current number and, on each step, rewrites only the digits that changed, their glyphs and the
 * alternation from the first changed digit on; a line then costs about as much as its copy.
 * It never steps past the last number and holds no memory beyond itself.
 */
class PreviewRangeWriter
{
public:
    /// The room that fill() needs left in its buffer to write one more line.
    static constexpr std::size_t LineRoom = 48;

    /// The lines of @p from to @p to, ascending; none when @p to < @p from.
    PreviewRangeWriter(std::int32_t from, std::int32_t to) noexcept;

    /// The number of lines not written yet.
    std::uint64_t remaining() const noexcept { return m_remaining; }

    /**
     * @brief Writes the next lines to @p out, as long as LineRoom bytes of @p capacity are left.
     * @return the number of bytes written: 0 only when no line remains or @p capacity < LineRoom.
     */
    std::size_t fill(char *out, std::size_t capacity) noexcept;

private:
    void load(std::int32_t n) noexcept;
    void step() noexcept;
    void carry() noexcept;
    void writeGlyphsFrom(std::size_t position) noexcept;
    char *writeFixedFormLine(char *out) const noexcept;

    std::uint64_t m_remaining = 0;
    std::int32_t m_value = 0;
    std::size_t m_signLength = 0;
    std::size_t m_digitCount = 0;
    std::size_t m_glyphStart = 0;
    std::size_t m_lineLength = 0;
    // Set when the current number may have a fixed form.
    bool m_mayBeRound = false;
    std::array<bool, 10> m_turned{};
    // The line of the current number: sign, digits, separator, glyphs, line feed. Steps that
    // change the last digit alone leave it as it is: the last digit is m_lastDigit, and its
    // glyph, with the line feed, comes from m_lastGlyphs.
    std::array<char, LineRoom> m_line{};
    char m_lastDigit = '0';
    const std::array<char, 4> *m_lastGlyphs = nullptr;
};

} // namespace quenzar

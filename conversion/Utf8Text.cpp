// SPDX-License-Identifier: MIT
#include "Utf8Text.h"

#include <algorithm>
#include <array>

namespace quenzar {

namespace {

// The length of the well-formed sequence at @p p and its character, or 0 when there is none.
inline std::size_t sequence(const unsigned char *p, const unsigned char *end, char32_t &c)
{
    // The caller must make sure that p is not end, since the lead byte is read before any length
    // is checked.
    const unsigned char lead = *p;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t length;
    char32_t lowest;
    // The bits left after the length marker are the top bits of the character. lowest is the first
    // value that needs this many bytes, so anything under it is an overlong form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07, lowest = 0x10000;
    } else {
        return 0; // a continuation byte, an overlong two-byte lead or beyond U+10FFFF
    }
    // Checked before the loop, so that a sequence cut off by the end of the text is refused
    // without reading past it.
    if (static_cast<std::size_t>(end - p) < length)
        return 0;
    // Each continuation byte adds six bits: E4 BD A0 starts with 4, becomes 0x13D after BD and
    // 0x4F60 after A0.
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // The lead ranges still let some bad values through: E0 80 80 decodes to 0, ED A0 80 to the
    // surrogate 0xD800 and F4 90 80 80 to 0x110000.
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

// The control characters of ASCII and Latin-1: shown escaped, so that none reaches a terminal.
constexpr bool isControl(char32_t c) noexcept
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

// Stops at the first malformed sequence, when out already holds the characters before it. An empty
// text succeeds with an empty out.
bool ToUtf16(std::string_view text, std::u16string &out)
{
    out.clear();
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = p + text.size();
    while (p != end) {
        // A shortcut that spares ASCII the call; sequence() would give the same character.
        if (*p < 0x80) {
            out.push_back(*p++);
            continue;
        }
        char32_t c;
        const std::size_t length = sequence(p, end, c);
        if (length == 0)
            return false;
        p += length;
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // Above U+FFFF the 20 bits left after the subtraction are split in halves: U+1F600
            // leaves 0xF600, which gives 0xD83D and 0xDE00. sequence() refuses surrogates, so the
            // other branch cannot emit half a pair.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return true;
}

// Walks the text one character at a time and moves on by at least one byte, malformed or not, so
// the loop ends for any input.
std::string EscapedText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    const auto *const data = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = data + text.size();
    static constexpr char Hex[] = "0123456789ABCDEF";
    const auto escape = [&shown](unsigned char byte) {
        shown += "\\x";
        shown += Hex[byte >> 4];
        shown += Hex[byte & 0xF];
    };
    for (const unsigned char *p = data; p != end;) {
        char32_t c;
        const std::size_t length = sequence(p, end, c);
        // The length must be tested first: when it is 0, c may not have been set. U+0085 is
        // well-formed but a control character, so its bytes C2 85 come out as \xC2\x85.
        if (length == 0 || isControl(c)) {
            // Each byte of a control character, or the one byte that begins no character.
            for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i)
                escape(p[i]);
            p += std::max<std::size_t>(length, 1);
        } else if (c == '\\') {
            shown += "\\\\";
            ++p;
        } else {
            shown.append(reinterpret_cast<const char *>(p), length);
            p += length;
        }
    }
    return shown;
}

// Counts the characters in one pass that remembers just the two cut positions, then escapes what
// is shown. Both cuts fall between characters, so neither splits a sequence.
std::pair<std::string, bool> ShownText(std::string_view text)
{
    constexpr std::size_t Kept = 32;
    // Where each of the last Kept characters begins, in a ring, and where the first Kept end.
    std::array<std::size_t, Kept> starts{};
    std::size_t count = 0;
    std::size_t headEnd = 0;
    const auto *const data = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = data + text.size();
    for (const unsigned char *p = data; p != end;) {
        // Recorded before p moves. Once the ring is full, each new start overwrites the one 32
        // characters back.
        starts[count % Kept] = std::size_t(p - data);
        char32_t c;
        const std::size_t length = sequence(p, end, c);
        p += length == 0 ? 1 : length;
        if (++count == Kept)
            headEnd = std::size_t(p - data);
    }
    if (count <= LongestShownText)
        return {EscapedText(text), false};
    // More than 80 characters are present here, so the two runs of 32 cannot overlap.
    std::string shown = EscapedText(text.substr(0, headEnd));
    shown += "…";
    // The slot to be written next holds the oldest start: with 81 characters, 81 % 32 is 17, last
    // written for character 49 counting from 0, which leaves 49 to 80, the last 32.
    shown += EscapedText(text.substr(starts[count % Kept]));
    return {std::move(shown), true};
}

void AppendUtf8(std::string &out, std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The bound on i + 1 comes before the read of the next unit, so a high surrogate at the
        // very end falls through to the replacement character.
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
            // U+4F60 gives E0 | 4, 80 | 3D and 80 | 20, that is E4 BD A0.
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

// Works byte by byte without decoding, so malformed UTF-8 in the text is passed on unchanged.
void AppendJsonString(std::string &out, std::string_view text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // would be escaped as if they were control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += Hex[static_cast<unsigned char>(c) >> 4];
                out += Hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace quenzar

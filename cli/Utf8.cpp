/*
 * Strict UTF-8 to UTF-16 conversion in one pass, which gives up at the first malformed sequence
 * instead of putting a replacement character in its place.
 */
#include "Utf8.h"

namespace quenzar::cli {

bool ToUtf16(std::string_view text, std::u16string &out)
{
    // The old content goes first, so a reused string is replaced, not extended. After false it
    // holds whatever was converted before the fault.
    out.clear();
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = p + text.size();
    while (p != end) {
        const unsigned char lead = *p++;
        if (lead < 0x80) {
            out.push_back(lead);
            continue;
        }
        std::size_t length;
        char32_t c;
        char32_t lowest;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 1, c = lead & 0x1F, lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 2, c = lead & 0x0F, lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 3, c = lead & 0x07, lowest = 0x10000;
        } else {
            return false; // a continuation byte, an overlong two-byte lead or beyond U+10FFFF
        }
        if (static_cast<std::size_t>(end - p) < length)
            return false;
        for (std::size_t i = 0; i < length; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (*p & 0x3F);
        }
        // The lead byte cannot rule these out: E0 80 80 decodes to 0, below the 0x800 minimum, ED
        // A0 80 to the surrogate U+D800.
        if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // U+1F600 leaves 0xF600, whose halves 0x3D and 0x200 give D83D DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return true;
}

} // namespace quenzar::cli

// SPDX-License-Identifier: MIT
#include "model/train/PlaceRowC.h"

#include "page/PlaceRow.h"
#include "model/train/PreparedHandOver.h"

#include <algorithm>
#include <string>

using namespace quenzar::recognition;

// Exposes the place model's preparation, vocabulary and output reading as plain C calls. Each call
// turns raw pointers and counts into the types of the place functions, runs one of them and
// flattens its result into the caller's buffers. Texts all leave through writeUtf8(). No state is
// kept between calls, so a caller can ask for the size with a null out, then call again with a
// buffer that fits.
extern "C" int quenzar_prepare_place(const unsigned char *pixels, int width, int height,
                                     int channels, long long stride, unsigned char *input,
                                     int *geometry)
{
    // A negative stride would wrap to a huge std::size_t in the cast below.
    if (stride < 0 || input == nullptr)
        return 1;
    const line::PreparedLine prepared =
        place::Prepare({pixels, width, height, channels, static_cast<std::size_t>(stride)});
    return line::HandOverPrepared(prepared, input, geometry);
}

namespace {

// The place model's characters hold no surrogate pair: each is one UTF-16 unit.
int writeUtf8(std::u16string_view text, char *out, int size)
{
    std::string utf8;
    for (char16_t c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes from U+0800 up: 拾 (U+62FE) gives E6 8B BE.
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    const int needed = static_cast<int>(utf8.size()) + 1;
    // All or nothing: a short buffer stays untouched, and the copy takes in the NUL at c_str()'s
    // end.
    if (out != nullptr && size >= needed)
        std::copy(utf8.c_str(), utf8.c_str() + needed, out);
    return needed;
}

} // namespace

extern "C" int quenzar_place_characters(char *out, int size)
{
    return writeUtf8(place::Characters(), out, size);
}

extern "C" int quenzar_read_place_output(const float *logits, long long count, char *out, int size,
                                         float *confidence)
{
    // A negative count becomes 0 instead of wrapping to a huge size.
    const place::PlaceText read =
        place::ReadPlaceOutput(logits, count < 0 ? 0 : static_cast<std::size_t>(count));
    if (confidence != nullptr)
        *confidence = read.confidence;
    return writeUtf8(read.text, out, size);
}

extern "C" int quenzar_place_words(char *out, int size)
{
    std::u16string joined;
    for (const std::u16string &word : place::Words()) {
        joined += word;
        joined += u'\n';
    }
    return writeUtf8(joined, out, size);
}

extern "C" int quenzar_score_place_words(const float *logits, long long count, double *out,
                                         int size)
{
    const place::PlaceScores scores =
        place::ScorePlaceWords(logits, count < 0 ? 0 : static_cast<std::size_t>(count));
    // Two values follow the words: with 5 words, needed is 7, nothing sits at 5 and other at 6.
    const int needed = static_cast<int>(scores.words.size()) + 2;
    // Leaves before the copy, so out is not written.
    if (scores.empty())
        return 0;
    if (out != nullptr && size >= needed) {
        std::copy(scores.words.begin(), scores.words.end(), out);
        out[needed - 2] = scores.nothing;
        out[needed - 1] = scores.other;
    }
    return needed;
}

// SPDX-License-Identifier: MIT
#include "PlaceRow.h"

#include "PictureFault.h"

#include <cmath>

namespace quenzar::recognition::place {

// Turns the place model's output into text by taking the best class of each frame and collapsing
// repeats; the table's order fixes which class is which character.
std::u16string_view Characters() noexcept
{
    return u"十百千萬億拾佰仟万亿個个位元圓兩錢分釐厘角毫石斗升斤擔文圆两钱担";
}

std::size_t ClassCount() noexcept
{
    return Characters().size() + 1;
}

line::PreparedLine Prepare(const PixelView &row)
{
    return line::Prepare(row.data, row.width, row.height, row.channels, row.stride,
                         MaxImagePixels);
}

PlaceText ReadPlaceOutput(const float *logits, std::size_t count)
{
    PlaceText text;
    const std::size_t classes = ClassCount();
    if (logits == nullptr || count != classes * line::FrameCount)
        return text;
    int last = 0;
    float lowest = 1;
    for (int t = 0; t < line::FrameCount; ++t) {
        std::size_t best = 0;
        float top = logits[t];
        for (std::size_t c = 1; c < classes; ++c)
            if (logits[c * line::FrameCount + t] > top) {
                top = logits[c * line::FrameCount + t];
                best = c;
            }
        // Subtracting the top logit keeps every exponent at or below 0, and 1 / sum is then the
        // softmax probability of the best class.
        float sum = 0;
        for (std::size_t c = 0; c < classes; ++c)
            sum += std::exp(logits[c * line::FrameCount + t] - top);
        // Repeats merge unless a blank parts them: classes 1 1 0 1 give 十十. Class 0 is the blank,
        // hence the index less one.
        if (best != 0 && int(best) != last) {
            text.text += Characters()[best - 1];
            lowest = std::min(lowest, 1.0f / sum);
        }
        last = int(best);
    }
    text.confidence = text.text.empty() ? 0 : lowest;
    return text;
}

} // namespace quenzar::recognition::place

// SPDX-License-Identifier: MIT
// Reading a page in stages, the models standing in as logits made from the input. Input: a width
// (first byte, plus one), a channel count (second byte: 1, 3 or 4), then the pixels; the rows left
// over feed the logits.
//
// Every row handed to a model has the model's input size; every amount, place row and glyph box
// lies inside the page; an amount has digits, and its value, when there is one, is a decimal.
#include "PageInput.h"
#include "page/Page.h"
#include "picture/PictureFault.h"
#include "page/PlaceRow.h"

#include <algorithm>

namespace {

using namespace quenzar::recognition;

bool decimal(const std::string &value)
{
    if (value.empty())
        return true;
    std::size_t i = value[0] == '-' ? 1 : 0;
    const std::size_t digits = value.find_first_not_of("0123456789", i);
    if (digits == i)
        return false;
    if (digits == std::string::npos)
        return true;
    return value[digits] == '.' && digits + 1 < value.size() &&
           value.find_first_not_of("0123456789", digits + 1) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<PixelView> picture = fuzz::PageOf(data, size);
    if (!picture)
        return 0;
    const int width = picture->width;
    const int height = picture->height;
    PageSession session(*picture);
    // The line model's output as one to three member networks give it.
    const std::size_t members = 1 + data[1] % 3;
    // As a model's output is: in each member's block, each frame's likeliest class the blank
    // (class 0) but for one frame in twelve or so, the other classes' logits low and varied.
    const auto logitsOf = [&](const std::vector<std::uint8_t> &input, std::size_t classes,
                              std::size_t blocks) {
        std::vector<float> logits(classes * blocks * line::FrameCount);
        for (std::size_t i = 0; i < logits.size(); ++i)
            logits[i] = float((input[(i * 7919) % input.size()] ^ data[i % size]) & 15) / 4.0f;
        for (std::size_t block = 0; block < blocks; ++block)
            for (std::size_t t = 0; t < std::size_t(line::FrameCount); ++t) {
                const unsigned v = input[(t * 31 + block * 7) % input.size()] ^
                                   data[(t + block) % size];
                const std::size_t best = v % 12 != 0 ? 0 : 1 + (v / 12) % (classes - 1);
                logits[(block * classes + best) * line::FrameCount + t] = 8.0f;
            }
        return logits;
    };
    for (const ModelBatch *batch = &session.Next(); !batch->empty(); batch = &session.Next()) {
        const bool digits = batch->model == PageModel::Digits;
        for (std::size_t i = 0; i < batch->inputs.size(); ++i) {
            const std::vector<std::uint8_t> &input = *batch->inputs[i];
            FUZZ_CHECK(input.size() == std::size_t(line::InputHeight) * line::InputWidth);
            session.Give(i, digits ? logitsOf(input, line::ClassCount, members)
                                   : logitsOf(input, place::ClassCount(), 1));
        }
    }
    const PageReading page = session.Finish();
    FUZZ_CHECK(page.width == width && page.height == height);
    for (const PageAmount &amount : page.amounts) {
        FUZZ_CHECK(!amount.reading.digits.empty());
        FUZZ_CHECK(amount.reading.digits.size() == amount.reading.glyphs.size());
        FUZZ_CHECK(fuzz::Inside(amount.box, width, height));
        if (amount.placeBox)
            FUZZ_CHECK(fuzz::Inside(*amount.placeBox, width, height));
        for (const Glyph &glyph : amount.reading.glyphs) {
            FUZZ_CHECK(fuzz::Inside(glyph.box, width, height));
        }
        FUZZ_CHECK(decimal(amount.value));
        FUZZ_CHECK(amount.value.empty() || !amount.placeRow.empty());
        FUZZ_CHECK(amount.confidence >= 0 && amount.confidence <= 1);
    }
    return 0;
}

// SPDX-License-Identifier: MIT
#include "line/LinePreprocess.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quenzar::recognition::line {

namespace {

// The least distance between the darkest and lightest gray levels in the picture. Levels 200 to
// 223 differ by 23 and give Status::NoInk; 200 to 224 go on. It compares the extremes, so a single
// dark pixel is enough to pass it.
constexpr int MinContrast = 24;

// 128-bit integers hold the products of moments and histogram sums that could overflow 64 bits.
// They are not standard C++, and __extension__ keeps pedantic builds from warning about them.
__extension__ using U128 = unsigned __int128;
__extension__ using I128 = __int128;

// a / b rounded to the nearest, halves away from zero; b > 0.
I128 roundedDivision(I128 a, I128 b)
{
    // Integer division truncates toward zero, so the negative case is rounded as its positive
    // mirror: 5 / 2 gives 3 and -5 / 2 gives -3. Adding b / 2 to -5 directly would give -2.
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// Light writing on a dark ground: most of the border and most of the picture below the
// threshold.
bool darkGround(const std::vector<std::uint8_t> &gray, int width, int height, int threshold)
{
    std::int64_t border = 0;
    std::int64_t dark = 0;
    // Each border pixel is counted once: the rows take the corners, the column loop below skips
    // the first and last row, and the size checks keep a one-pixel side from counting twice.
    const auto count = [&](int x, int y) {
        ++border;
        dark += gray[static_cast<std::size_t>(y) * width + x] < threshold;
    };
    for (int x = 0; x < width; ++x) {
        count(x, 0);
        if (height > 1)
            count(x, height - 1);
    }
    for (int y = 1; y + 1 < height; ++y) {
        count(0, y);
        if (width > 1)
            count(width - 1, y);
    }
    // More than six tenths of the border must be dark. A 4 by 4 picture has 12 border pixels: 8
    // dark ones pass (80 > 72), 7 do not (70).
    if (dark * 10 <= border * 6)
        return false;
    // The border alone does not decide: light paper inside a dark frame passes the test above but
    // has to stay as it is, so more than half of all pixels must be dark too.
    std::int64_t darkAll = 0;
    for (std::uint8_t v : gray)
        darkAll += v < threshold;
    return darkAll * 2 > static_cast<std::int64_t>(gray.size());
}

// The shift of each column that levels the ink's least-squares line, or nothing when the ink
// is not a line of several glyphs, is level already or slopes too much to be a turned line.
std::vector<int> levellingShifts(const std::vector<std::uint8_t> &gray, int width, int height,
                                 int threshold)
{
    I128 n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = gray.data() + static_cast<std::size_t>(y) * width;
        // Sums for one row are kept apart until the row is known not to be a ruling line. Since y
        // is constant along a row, its products with y are added once per row below.
        std::int64_t rn = 0, rx = 0, rxx = 0;
        for (int x = 0; x < width; ++x) {
            if (row[x] < threshold) {
                ++rn;
                rx += x;
                rxx += static_cast<std::int64_t>(x) * x;
            }
        }
        // A row inked across most of the width is a ruling line, not the writing's slope.
        if (rn * 10 > static_cast<std::int64_t>(width) * 6)
            continue;
        n += rn;
        sx += rx;
        sxx += rxx;
        sy += static_cast<I128>(rn) * y;
        sxy += static_cast<I128>(rx) * y;
        syy += static_cast<I128>(rn) * y * y;
    }
    // Fewer than 16 ink pixels are too few to fit a line to. This also covers a picture whose
    // inked rows were all skipped.
    if (n < 16)
        return {};
    // Centred moments, times n.
    const I128 cxx = n * sxx - sx * sx;
    const I128 cxy = n * sxy - sx * sy;
    const I128 cyy = n * syy - sy * sy;
    // Ink in a single column has no spread across, and cxx is the divisor of the slope below.
    if (cxx <= 0)
        return {};
    // The ink's spread across must be eight times its spread down (a line of three glyphs or
    // more, level or turned a little), and the slope between 1/40 and 2/5.
    const I128 slope = cxy < 0 ? -cxy : cxy;
    // The tests are multiplied out to stay in integers. With cxx = 1000, cyy may be at most 125
    // and the size of cxy must be at least 25.
    if (cxx < 8 * cyy || slope * 40 < cxx || slope * 5 > cxx * 2)
        return {};
    // The shift is (x - mean x) * cxy / cxx, with the mean sx / n multiplied into the fraction so
    // that rounding happens once. With a slope of 1/10 and a mean column of 100, column 150 gets 5
    // and column 50 gets -5. The shifts are monotonic in x, which PictureRect() relies on.
    std::vector<int> shifts(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        shifts[x] = static_cast<int>(roundedDivision((n * x - sx) * cxy, n * cxx));
    return shifts;
}

} // namespace

std::uint8_t GrayOf(const std::uint8_t *p, int channels) noexcept
{
    if (channels == 1)
        return p[0];
    // The weights add up to 256, so white stays exactly 255, and 128 rounds the shift to the
    // nearest level.
    const unsigned luma = (77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8;
    if (channels == 3)
        return static_cast<std::uint8_t>(luma);
    // Straight alpha: the colour is weighted by alpha and white by the rest, rounded. Black at
    // alpha 128 gives (255 * 127 + 127) / 255 = 127.
    const unsigned alpha = p[3];
    return static_cast<std::uint8_t>((luma * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// The between-class variance is compared as a fraction without dividing.
int SplitLevel(const std::array<std::uint64_t, 256> &histogram) noexcept
{
    std::uint64_t total = 0;
    std::uint64_t sumAll = 0;
    for (int v = 0; v < 256; ++v) {
        total += histogram[v];
        sumAll += histogram[v] * static_cast<std::uint64_t>(v);
    }
    // Both terms are shifted by amounts fixed for the picture, so that a product of two of
    // them stays within 128 bits.
    const auto bitsOf = [](U128 v) {
        int bits = 0;
        while (v != 0) {
            v >>= 1;
            ++bits;
        }
        return bits;
    };
    const U128 total2 = static_cast<U128>(total) * total;
    // The difference below is at most total * total * 255, so this shift leaves it 40 bits and its
    // square 80. The other shift holds the denominator to 40 bits, and a cross product then needs
    // at most 120. Both must stay the same for every t, or the fractions could not be compared.
    const int magnitudeShift = std::max(0, bitsOf(total2 * 255) - 40);
    const int weightShift = std::max(0, bitsOf(total2) - 40);
    std::uint64_t below = 0;
    std::uint64_t sumBelow = 0;
    U128 bestNum = 0;
    U128 bestDen = 1;
    int best = 0;
    for (int t = 0; t < 255; ++t) {
        below += histogram[t];
        sumBelow += histogram[t] * static_cast<std::uint64_t>(t);
        // A split with an empty side is no split, and its denominator would be zero. A histogram
        // with a single level therefore returns 0.
        if (below == 0 || below == total)
            continue;
        // (sumAll * below - sumBelow * total)^2 / (below * (total - below))
        const I128 diff = static_cast<I128>(sumAll) * below - static_cast<I128>(sumBelow) * total;
        const auto magnitude = static_cast<U128>(diff < 0 ? -diff : diff) >> magnitudeShift;
        const U128 num = magnitude * magnitude;
        // The shift can bring a small product down to 0, which would win any comparison, so the
        // denominator is at least 1.
        const U128 den =
            std::max<U128>(1, (static_cast<U128>(below) * (total - below)) >> weightShift);
        // The strict comparison keeps the lowest of equal splits. With only levels 10 and 200
        // present, every t from 10 to 199 scores the same and 10 is returned.
        if (num * bestDen > bestNum * den) {
            bestNum = num;
            bestDen = den;
            best = t;
        }
    }
    return best;
}

namespace {

// Area resampling of `count` lines of `from` samples each into `to` samples: sample i of the
// result covers [i * from, (i + 1) * from) in units of 1/to of a source sample.
template <typename Get, typename Put> void resampleLine(int from, int to, Get get, Put put)
{
    const std::int64_t span = from;
    for (int i = 0; i < to; ++i) {
        const std::int64_t begin = static_cast<std::int64_t>(i) * from;
        const std::int64_t end = begin + span;
        // Starts at the source sample that contains `begin`. Reducing 3 samples to 2, result 0
        // covers [0, 3): sample 0 fills 2 units and sample 1 fills 1, giving (2a + b) / 3. The
        // weights add up to `from`, so dividing by the span gives a mean, and enlarging works the
        // same way.
        std::int64_t j = begin / to;
        std::int64_t sum = 0;
        for (; j * to < end && j < from; ++j) {
            const std::int64_t lo = std::max<std::int64_t>(begin, j * to);
            const std::int64_t hi = std::min<std::int64_t>(end, (j + 1) * to);
            sum += (hi - lo) * get(static_cast<int>(j));
        }
        put(i, (sum + span / 2) / span);
    }
}

} // namespace

PreparedLine Prepare(const std::uint8_t *data, int width, int height, int channels,
                     std::size_t stride, std::int64_t maxPixels, Layout layout)
{
    PreparedLine line;
    if (data == nullptr || width <= 0 || height <= 0 ||
        (channels != 1 && channels != 3 && channels != 4) ||
        stride < static_cast<std::size_t>(width) * static_cast<std::size_t>(channels)) {
        line.status = Status::BadPixels;
        return line;
    }
    // Multiplied in 64 bits, as two valid int sizes can overflow an int.
    if (static_cast<std::int64_t>(width) * height > maxPixels) {
        line.status = Status::TooLarge;
        return line;
    }

    line.width = width;
    line.height = height;
    line.gray.resize(static_cast<std::size_t>(width) * height);
    std::array<std::uint64_t, 256> histogram{};
    for (int y = 0; y < height; ++y) {
        // Rows are found through the stride, so padding at their ends is never read. The copy in
        // `gray` has no padding.
        const std::uint8_t *row = data + stride * static_cast<std::size_t>(y);
        std::uint8_t *out = line.gray.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            out[x] = GrayOf(row + static_cast<std::size_t>(x) * channels, channels);
            ++histogram[out[x]];
        }
    }
    // Both searches end inside the histogram because at least one pixel was counted.
    int darkest = 0;
    while (histogram[darkest] == 0)
        ++darkest;
    int lightest = 255;
    while (histogram[lightest] == 0)
        --lightest;
    if (lightest - darkest < MinContrast) {
        line.status = Status::NoInk;
        return line;
    }
    // SplitLevel() returns the highest level of the darker class, while ink is tested with "less
    // than", hence one more.
    int threshold = SplitLevel(histogram) + 1;
    if (darkGround(line.gray, width, height, threshold)) {
        line.inverted = true;
        for (std::uint8_t &v : line.gray)
            v = static_cast<std::uint8_t>(255 - v);
        // Level v has become 255 - v, so the histogram is mirrored to match. The threshold must be
        // found again: levels 10 and 200 give 11, but inverted they are 55 and 245 and need 56.
        std::reverse(histogram.begin(), histogram.end());
        threshold = SplitLevel(histogram) + 1;
    }
    // Kept before levelling changes `height`; PictureRect() limits its result to it.
    line.pictureHeight = height;
    if (layout == Layout::DigitRow) {
        const std::vector<int> shifts = levellingShifts(line.gray, width, height, threshold);
        if (!shifts.empty()) {
            const auto [low, high] = std::minmax_element(shifts.begin(), shifts.end());
            // The room needed for the largest move up and down: shifts from -5 to 5 add 10 rows.
            // If the limit below refuses that, the line stays sloped and rowOffset stays empty.
            const std::int64_t levelled = static_cast<std::int64_t>(height) + *high - *low;
            // Never more than twice the picture, nor over the caller's limit.
            if (levelled * width <= std::min<std::int64_t>(maxPixels, 2LL * width * height)) {
                // The paper's level: the median of the levels above the threshold.
                std::uint64_t paperCount = 0;
                for (int v = threshold; v < 256; ++v)
                    paperCount += histogram[v];
                // The paper level is never below the threshold, so nothing filled with it counts
                // as ink.
                int paper = 255;
                for (std::uint64_t seen = 0, v = threshold; v < 256; ++v) {
                    seen += histogram[v];
                    if (seen * 2 > paperCount) {
                        paper = static_cast<int>(v);
                        break;
                    }
                }
                // Ruling rows along the top or bottom edge would slope once the writing is
                // level: they go, as paper.
                const int band = std::max(1, height / 5);
                for (int y = 0; y < height; ++y) {
                    if (y >= band && y < height - band)
                        continue;
                    std::uint8_t *row = line.gray.data() + static_cast<std::size_t>(y) * width;
                    const auto inked = std::count_if(row, row + width,
                                                     [&](std::uint8_t v) { return v < threshold; });
                    if (inked * 10 > static_cast<std::int64_t>(width) * 6)
                        std::fill(row, row + width, static_cast<std::uint8_t>(paper));
                }
                std::vector<std::uint8_t> level(static_cast<std::size_t>(levelled) * width,
                                                static_cast<std::uint8_t>(paper));
                line.rowOffset.resize(static_cast<std::size_t>(width));
                for (int x = 0; x < width; ++x) {
                    // Measured from the largest shift, so offsets run from 0 to high - low and
                    // every moved pixel lands inside the taller picture. With shifts from -5 to 5,
                    // a column with shift 5 stays put and one with -5 moves down 10 rows.
                    line.rowOffset[x] = *high - shifts[x];
                    for (int y = 0; y < height; ++y)
                        level[static_cast<std::size_t>(y + line.rowOffset[x]) * width + x] =
                            line.gray[static_cast<std::size_t>(y) * width + x];
                }
                line.gray = std::move(level);
                // The local height has to follow the new `gray`, since all the row and crop code
                // below uses it.
                height = static_cast<int>(levelled);
                line.height = height;
            }
        }
    }
    line.inkThreshold = threshold;
    const auto gray = [&](int x, int y) {
        return line.gray[static_cast<std::size_t>(y) * width + x];
    };

    // Rows: a row across most of the width near the top or bottom edge is a ruling line.
    std::vector<int> rowInk(height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rowInk[y] += gray(x, y) < threshold;
    // Taken from the current height, which levelling may have increased.
    const int edgeBand = std::max(1, height / 5);
    // A row needs more than a speck to count: 4 ink pixels in a picture 350 wide.
    const int rowMin = 1 + width / 100;
    const auto inkedRow = [&](int y) {
        const bool ruling =
            (y < edgeBand || y >= height - edgeBand) &&
            static_cast<std::int64_t>(rowInk[y]) * 10 > static_cast<std::int64_t>(width) * 6;
        return !ruling && rowInk[y] >= rowMin;
    };
    int top = 0;
    while (top < height && !inkedRow(top))
        ++top;
    if (top == height) {
        line.status = Status::NoInk;
        return line;
    }
    // This search stops at `top` at the latest, which is known to be inked.
    int bottom = height - 1;
    while (!inkedRow(bottom))
        --bottom;
    // Ruling rows inside the band that holds the ink are left out of the crop's edges only.
    const int inkHeight = bottom - top + 1;
    const int colMin = 1 + inkHeight / 50;
    std::vector<int> colInk(width, 0);
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < width; ++x)
            colInk[x] += gray(x, y) < threshold;
    int left = 0;
    while (left < width && colInk[left] < colMin)
        ++left;
    // Possible even though inked rows were found, when the ink is scattered so thinly that no
    // column reaches colMin.
    if (left == width) {
        line.status = Status::NoInk;
        return line;
    }
    int right = width - 1;
    while (colInk[right] < colMin)
        --right;

    // A tenth of the ink's height, at least one pixel, and clipped to the picture: ink 45 rows
    // high gets 4 pixels on each side.
    const int margin = std::max(1, inkHeight / 10);
    const int x0 = std::max(0, left - margin);
    const int x1 = std::min(width, right + 1 + margin);
    const int y0 = std::max(0, top - margin);
    const int y1 = std::min(height, bottom + 1 + margin);
    // The crop is in the rows of `gray`, which differ from the picture's after levelling;
    // PictureRect() converts them.
    line.crop = {x0, y0, x1 - x0, y1 - y0};
    const int cropW = x1 - x0;
    const int cropH = y1 - y0;

    // A row of digits too long for its stretch is drawn narrower, down to its own proportions;
    // only a row too long for those is drawn lower than the input.
    const std::int64_t stretch = layout == Layout::DigitRow ? DigitStretch : 1;
    // Capped just over InputWidth, as only "too wide" matters beyond it. For a digit row, a 100 by
    // 40 crop becomes 160 by 32. A 150 by 40 crop would need 240, so it is squeezed to 192 by 32.
    // A 300 by 40 crop exceeds its own proportions as well and becomes 192 by 26, starting at row
    // 3.
    int scaledW = static_cast<int>(std::min<std::int64_t>(
        (static_cast<std::int64_t>(cropW) * InputHeight * stretch + cropH / 2) / cropH,
        InputWidth + 1));
    int scaledH = InputHeight;
    if (scaledW > InputWidth) {
        scaledW = InputWidth;
        if (static_cast<std::int64_t>(cropW) * InputHeight >
            static_cast<std::int64_t>(InputWidth) * cropH)
            scaledH = static_cast<int>((static_cast<std::int64_t>(cropH) * InputWidth + cropW / 2) /
                                       cropW);
    }
    // A very narrow or very flat crop can round to 0, and resampleLine() divides by the target
    // size.
    scaledW = std::clamp(scaledW, 1, InputWidth);
    scaledH = std::clamp(scaledH, 1, InputHeight);
    line.scaledWidth = scaledW;
    line.scaledHeight = scaledH;
    line.offsetY = (InputHeight - scaledH) / 2;

    // Horizontal pass in sixteenths of a gray level, then the vertical pass to whole levels.
    std::vector<std::uint16_t> across(static_cast<std::size_t>(scaledW) * cropH);
    for (int y = 0; y < cropH; ++y) {
        resampleLine(
            cropW, scaledW,
            [&](int x) { return static_cast<std::int64_t>(gray(x0 + x, y0 + y)) * 16; },
            [&](int x, std::int64_t v) {
                across[static_cast<std::size_t>(y) * scaledW + x] = static_cast<std::uint16_t>(v);
            });
    }
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(scaledW) * scaledH);
    for (int x = 0; x < scaledW; ++x) {
        resampleLine(
            cropH, scaledH,
            [&](int y) {
                return static_cast<std::int64_t>(across[static_cast<std::size_t>(y) * scaledW + x]);
            },
            [&](int y, std::int64_t v) {
                scaled[static_cast<std::size_t>(y) * scaledW + x] =
                    static_cast<std::uint8_t>((v + 8) / 16);
            });
    }

    // Contrast: the darkest percent of the line becomes black, the lightest tenth white.
    std::array<std::uint64_t, 256> levels{};
    for (std::uint8_t v : scaled)
        ++levels[v];
    const std::uint64_t count = scaled.size();
    // Returns the level of the sample at the given rank in order of darkness. For a full 192 by 32
    // line, 10 per mille is rank 61: the first level by which more than 61 samples have been seen.
    const auto percentile = [&](std::uint64_t perMille) {
        const std::uint64_t rank = count * perMille / 1000;
        std::uint64_t seen = 0;
        for (int v = 0; v < 256; ++v) {
            seen += levels[v];
            if (seen > rank)
                return v;
        }
        return 255;
    };
    const int lo = percentile(10);
    // At least one above `lo`, so that the stretch below never divides by zero on a flat line.
    const int hi = std::max(percentile(900), lo + 1);

    // Starts as paper, so the columns right of the line and the rows above and below a lowered one
    // stay white.
    line.input.assign(static_cast<std::size_t>(InputWidth) * InputHeight, 255);
    for (int y = 0; y < scaledH; ++y) {
        for (int x = 0; x < scaledW; ++x) {
            const int v = scaled[static_cast<std::size_t>(y) * scaledW + x];
            // With lo 40 and hi 200, level 120 becomes 80 * 255 / 160 = 127; levels outside the
            // two are clamped to black or white.
            const int stretched = std::clamp((v - lo) * 255 / (hi - lo), 0, 255);
            line.input[static_cast<std::size_t>(y + line.offsetY) * InputWidth + x] =
                static_cast<std::uint8_t>(stretched);
        }
    }
    // Set last: each earlier return carries the status that explains it.
    line.status = Status::Ok;
    return line;
}

std::vector<float> ModelInput(const std::vector<std::uint8_t> &input)
{
    std::vector<float> values(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        values[i] = static_cast<float>(255 - input[i]) / 255.0f;
    return values;
}

std::vector<CtcRun> GreedyRuns(const float *logits, int frames, int classes,
                               std::size_t frameStride, std::size_t classStride)
{
    std::vector<CtcRun> runs;
    for (int t = 0; t < frames; ++t) {
        const float *frame = logits + frameStride * static_cast<std::size_t>(t);
        int best = 0;
        float top = frame[0];
        for (int c = 1; c < classes; ++c) {
            if (frame[classStride * c] > top) {
                top = frame[classStride * c];
                best = c;
            }
        }
        // Softmax of the likeliest class, 1 / sum of exp(logit - top). No exponent is above 0, so
        // large logits cannot overflow. Two equal logits far above the rest give about 0.5.
        double sum = 0;
        for (int c = 0; c < classes; ++c)
            sum += std::exp(double(frame[classStride * c]) - top);
        const double probability = 1.0 / sum;
        // Neighbouring frames with the same class merge, and a blank separates repeats: classes 3
        // 3 0 3 give the runs 3, 0, 3, so that digit is read twice.
        if (!runs.empty() && runs.back().label == best) {
            runs.back().endFrame = t + 1;
            runs.back().probability += probability;
        } else {
            runs.push_back({best, t, t + 1, probability});
        }
    }
    return runs;
}

std::vector<DecodedGlyph> DecodeCtc(const float *logits, int frames, std::size_t frameStride,
                                    std::size_t classStride)
{
    const std::vector<CtcRun> runs =
        GreedyRuns(logits, frames, ClassCount, frameStride, classStride);
    std::vector<DecodedGlyph> glyphs;
    // The index of each glyph's run is kept because the frames in `glyphs` are overwritten below,
    // while the midpoints must come from the original run edges.
    std::vector<std::size_t> glyphRuns;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].label == 0)
            continue;
        DecodedGlyph glyph;
        glyph.digit = runs[i].label - 1;
        // The run holds a sum of probabilities; dividing by its own length, before the glyph is
        // widened, gives the mean.
        glyph.confidence =
            static_cast<float>(runs[i].probability / (runs[i].endFrame - runs[i].firstFrame));
        glyph.firstFrame = runs[i].firstFrame;
        glyph.endFrame = runs[i].endFrame;
        glyphs.push_back(glyph);
        glyphRuns.push_back(i);
    }
    // Each glyph reaches halfway to its neighbours, the outer ones to the ends of the line.
    for (std::size_t g = 0; g < glyphs.size(); ++g) {
        // Both neighbours use the same formula, so they meet without gap or overlap: a run ending
        // at 10 and the next starting at 13 share the edge (10 + 13 + 1) / 2 = 12.
        glyphs[g].firstFrame =
            g == 0 ? 0 : (runs[glyphRuns[g - 1]].endFrame + runs[glyphRuns[g]].firstFrame + 1) / 2;
        glyphs[g].endFrame =
            g + 1 == glyphs.size()
                ? frames
                : (runs[glyphRuns[g]].endFrame + runs[glyphRuns[g + 1]].firstFrame + 1) / 2;
    }
    return glyphs;
}

Box GlyphBox(const PreparedLine &line, int firstColumn, int endColumn)
{
    const Box &crop = line.crop;
    if (line.scaledWidth <= 0 || crop.width <= 0)
        return {};
    // The first column is clamped before it serves as the lower bound for the end, which keeps the
    // range from turning negative.
    firstColumn = std::clamp(firstColumn, 0, line.scaledWidth);
    endColumn = std::clamp(endColumn, firstColumn, line.scaledWidth);
    // A glyph read in the padding right of the line keeps the line's last column.
    const int x0 = std::min(crop.x + crop.width - 1,
                            crop.x + static_cast<int>(static_cast<std::int64_t>(firstColumn) *
                                                      crop.width / line.scaledWidth));
    // The left edge rounds down and this one up, so partly covered columns are included. For a
    // crop at x 20, 100 wide and scaled to 160, columns 40 to 72 map to [45, 65).
    int x1 = crop.x + static_cast<int>((static_cast<std::int64_t>(endColumn) * crop.width +
                                        line.scaledWidth - 1) /
                                       line.scaledWidth);
    x1 = std::max(x1, x0 + 1);
    // Cannot undo the minimum width of one column set just above, as x0 is at most the crop's last
    // column.
    x1 = std::min(x1, crop.x + crop.width);
    // The limits start inside out, so right < left after the scan means no ink was found; the box
    // is then the full height of the crop over these columns.
    int left = x1;
    int right = x0 - 1;
    int top = crop.y + crop.height;
    int bottom = crop.y - 1;
    for (int y = crop.y; y < crop.y + crop.height; ++y) {
        const std::uint8_t *row = line.gray.data() + static_cast<std::size_t>(y) * line.width;
        for (int x = x0; x < x1; ++x) {
            if (row[x] < line.inkThreshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < left)
        return PictureRect(line, {x0, crop.y, x1 - x0, crop.height});
    return PictureRect(line, {left, top, right - left + 1, bottom - top + 1});
}

Box PictureRect(const PreparedLine &line, Box rect)
{
    if (line.rowOffset.empty() || rect.width <= 0)
        return rect;
    // The rectangle may reach past the sides, so its columns are clamped before they index
    // rowOffset.
    const int first = std::clamp(rect.x, 0, line.width - 1);
    const int last = std::clamp(rect.x + rect.width - 1, 0, line.width - 1);
    // The offsets change monotonically across the line: its ends bound them.
    const int top = rect.y - std::max(line.rowOffset[first], line.rowOffset[last]);
    // The top subtracts the larger offset and the bottom the smaller, so every column's part is
    // included. Rows 30 to 50 with offsets 4 and 10 become rows 20 to 46.
    const int bottom = rect.y + rect.height - std::min(line.rowOffset[first], line.rowOffset[last]);
    // Stopping at the last row leaves room for the bottom edge, which is at least one row lower,
    // so the result is never empty in height.
    const int y0 = std::clamp(top, 0, line.pictureHeight - 1);
    const int y1 = std::clamp(bottom, y0 + 1, line.pictureHeight);
    return {rect.x, y0, rect.width, y1 - y0};
}

} // namespace quenzar::recognition::line

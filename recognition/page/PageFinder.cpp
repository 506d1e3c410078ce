// SPDX-License-Identifier: MIT
#include "page/PageFinder.h"

#include "line/LinePreprocess.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace quenzar::recognition::page {

namespace {

// Working pixels a page may have; a larger page is read at a coarser scale.
constexpr std::int64_t WorkingPixels = 6'000'000;
// Working pixels a page is first looked at with, and the glyph height, in working pixels, below
// which it is looked at again finer.
constexpr std::int64_t CoarsePixels = 2'500'000;
constexpr int MinWorkingGlyph = 24;
// The side of the blocks whose lightest levels give the paper's gray.
constexpr int PaperBlock = 32;
// The least skew, in tenths of a degree, a page is levelled for: under it rows run level enough.
constexpr int MinSkew = 3;
constexpr double Pi = 3.14159265358979323846;

std::size_t at(int x, int y, int width)
{
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
}

GrayImage grayOfPage(const PixelView &page)
{
    GrayImage gray;
    gray.width = page.width;
    gray.height = page.height;
    gray.pixels.resize(static_cast<std::size_t>(page.width) * page.height);
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t *row = page.data + page.stride * static_cast<std::size_t>(y);
        std::uint8_t *out = gray.pixels.data() + at(0, y, page.width);
        for (int x = 0; x < page.width; ++x)
            out[x] = line::GrayOf(row + static_cast<std::size_t>(x) * page.channels,
                                  page.channels);
    }
    return gray;
}

GrayImage shrink(const GrayImage &gray, int scale)
{
    if (scale == 1)
        return gray;
    GrayImage small;
    small.width = std::max(1, gray.width / scale);
    small.height = std::max(1, gray.height / scale);
    small.pixels.resize(static_cast<std::size_t>(small.width) * small.height);
    const int area = scale * scale;
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x) {
            int sum = 0;
            for (int dy = 0; dy < scale; ++dy) {
                const std::uint8_t *row = gray.pixels.data() + at(x * scale, y * scale + dy,
                                                                  gray.width);
                for (int dx = 0; dx < scale; ++dx)
                    sum += row[dx];
            }
            small.pixels[at(x, y, small.width)] = static_cast<std::uint8_t>(sum / area);
        }
    return small;
}

// The paper's gray: in each block the level that a tenth of its pixels are lighter than, the
// darker blocks (covered by ink) taking their lightest neighbour's, then spread smoothly.
GrayImage paperOf(const GrayImage &gray)
{
    const int columns = (gray.width + PaperBlock - 1) / PaperBlock;
    const int rows = (gray.height + PaperBlock - 1) / PaperBlock;
    std::vector<int> level(static_cast<std::size_t>(columns) * rows);
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
            std::array<int, 256> histogram{};
            const int x1 = std::min(gray.width, (bx + 1) * PaperBlock);
            const int y1 = std::min(gray.height, (by + 1) * PaperBlock);
            int count = 0;
            for (int y = by * PaperBlock; y < y1; ++y)
                for (int x = bx * PaperBlock; x < x1; ++x, ++count)
                    ++histogram[gray.pixels[at(x, y, gray.width)]];
            int seen = 0;
            int v = 255;
            while (v > 0 && (seen += histogram[v]) * 10 < count)
                --v;
            level[at(bx, by, columns)] = v;
        }
    std::vector<int> lifted(level.size());
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
            int best = level[at(bx, by, columns)];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = bx + dx;
                    const int ny = by + dy;
                    if (nx >= 0 && ny >= 0 && nx < columns && ny < rows)
                        best = std::max(best, level[at(nx, ny, columns)]);
                }
            lifted[at(bx, by, columns)] = best;
        }

    GrayImage paper;
    paper.width = gray.width;
    paper.height = gray.height;
    paper.pixels.resize(gray.pixels.size());
    for (int y = 0; y < gray.height; ++y) {
        // Block centres around the pixel, in 1/PaperBlock steps.
        const int fy = std::clamp(y - PaperBlock / 2, 0, (rows - 1) * PaperBlock);
        const int by = fy / PaperBlock;
        const int wy = fy - by * PaperBlock;
        const int by1 = std::min(rows - 1, by + 1);
        for (int x = 0; x < gray.width; ++x) {
            const int fx = std::clamp(x - PaperBlock / 2, 0, (columns - 1) * PaperBlock);
            const int bx = fx / PaperBlock;
            const int wx = fx - bx * PaperBlock;
            const int bx1 = std::min(columns - 1, bx + 1);
            const int top = lifted[at(bx, by, columns)] * (PaperBlock - wx) +
                            lifted[at(bx1, by, columns)] * wx;
            const int bottom = lifted[at(bx, by1, columns)] * (PaperBlock - wx) +
                               lifted[at(bx1, by1, columns)] * wx;
            paper.pixels[at(x, y, gray.width)] = static_cast<std::uint8_t>(
                (top * (PaperBlock - wy) + bottom * wy) / (PaperBlock * PaperBlock));
        }
    }
    return paper;
}

// Ink: darker than the paper around it by the share that best splits the page's levels, and by
// a few levels at least.
std::vector<std::uint8_t> inkOf(const GrayImage &gray, const GrayImage &paper)
{
    std::array<std::uint64_t, 256> histogram{};
    std::vector<std::uint8_t> ratio(gray.pixels.size());
    for (std::size_t i = 0; i < gray.pixels.size(); ++i) {
        const int p = std::max<int>(1, paper.pixels[i]);
        ratio[i] = static_cast<std::uint8_t>(std::min(255, gray.pixels[i] * 255 / p));
        ++histogram[ratio[i]];
    }
    const int split = std::clamp(line::SplitLevel(histogram), 150, 215);
    std::vector<std::uint8_t> ink(gray.pixels.size());
    for (std::size_t i = 0; i < gray.pixels.size(); ++i)
        ink[i] = ratio[i] <= split && paper.pixels[i] - gray.pixels[i] >= 24;
    return ink;
}

struct Labelled
{
    std::vector<std::int32_t> labels;
    std::vector<Blob> blobs; // in working pixels
};

int findRoot(std::vector<std::int32_t> &parent, int i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// Eight-connected parts of the ink, labelled in two passes with a union of equal labels.
Labelled label(const std::vector<std::uint8_t> &ink, int width, int height)
{
    Labelled out;
    out.labels.assign(ink.size(), 0);
    std::vector<std::int32_t> parent{0};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!ink[at(x, y, width)])
                continue;
            int found = 0;
            const auto join = [&](int nx, int ny) {
                if (nx < 0 || nx >= width || ny < 0)
                    return;
                const int other = out.labels[at(nx, ny, width)];
                if (other == 0)
                    return;
                if (found == 0) {
                    found = other;
                    return;
                }
                const int a = findRoot(parent, found);
                const int b = findRoot(parent, other);
                if (a != b)
                    parent[std::max(a, b)] = std::min(a, b);
            };
            join(x - 1, y);
            join(x - 1, y - 1);
            join(x, y - 1);
            join(x + 1, y - 1);
            if (found == 0) {
                found = static_cast<int>(parent.size());
                parent.push_back(found);
            }
            out.labels[at(x, y, width)] = found;
        }
    std::vector<std::int32_t> blobOf(parent.size(), -1);
    for (std::size_t i = 0; i < out.labels.size(); ++i) {
        if (out.labels[i] == 0)
            continue;
        const int root = findRoot(parent, out.labels[i]);
        if (blobOf[root] < 0) {
            blobOf[root] = static_cast<int>(out.blobs.size());
            const int x = static_cast<int>(i % width);
            const int y = static_cast<int>(i / width);
            out.blobs.push_back({{x, y, 1, 1}, 0});
        }
        const int index = blobOf[root];
        out.labels[i] = index + 1;
        Blob &blob = out.blobs[index];
        const int x = static_cast<int>(i % width);
        const int y = static_cast<int>(i / width);
        const int x1 = std::max(blob.box.x + blob.box.width, x + 1);
        const int y1 = std::max(blob.box.y + blob.box.height, y + 1);
        blob.box.x = std::min(blob.box.x, x);
        blob.box.y = std::min(blob.box.y, y);
        blob.box.width = x1 - blob.box.x;
        blob.box.height = y1 - blob.box.y;
        ++blob.area;
    }
    return out;
}

// True for a blob that spans most of the picture both ways: what lies around a photographed page,
// or a stain; never a glyph of a page (a picture of one or two glyphs is read whole).
bool frames(const Box &box, int width, int height)
{
    return box.width * 10 >= width * 7 && box.height * 10 >= height * 7;
}

// The height of the blob at the middle of the ink: dots of grain are many but hold little of
// it, and long thin lines are left out.
int typicalHeight(const std::vector<Blob> &blobs, int width, int height)
{
    std::vector<std::pair<int, int>> heights;
    std::int64_t total = 0;
    for (const Blob &blob : blobs) {
        const int longer = std::max(blob.box.width, blob.box.height);
        const int shorter = std::max(1, std::min(blob.box.width, blob.box.height));
        if (blob.area < 12 || longer > 12 * shorter || frames(blob.box, width, height))
            continue;
        heights.emplace_back(blob.box.height, blob.area);
        total += blob.area;
    }
    if (heights.empty())
        return 8;
    std::sort(heights.begin(), heights.end());
    std::int64_t seen = 0;
    for (const auto &[height, area] : heights)
        if ((seen += area) * 2 >= total)
            return std::max(4, height);
    return std::max(4, heights.back().first);
}

// Takes out ink in straight runs far longer than any glyph (ruling lines, along either axis),
// allowing the line to wander by a pixel and to break for a few pixels where the ink is faint,
// as long as most of the run is inked; marks where vertical ones were. Gives the ruling's pixels
// down and across.
std::pair<std::int64_t, std::int64_t> takeOutRuling(std::vector<std::uint8_t> &ink, int width,
                                                    int height, int length, int breaks,
                                                    std::vector<std::uint8_t> &vertical,
                                                    std::vector<Box> &uprights)
{
    std::vector<std::uint8_t> cut(ink.size(), 0);
    // A run from start to last (the last inked place), on of its places inked.
    const auto closes = [&](int start, int last, int on) {
        return last >= start && last + 1 - start >= length && on * 5 >= (last + 1 - start) * 3;
    };
    for (int y = 0; y < height; ++y) {
        int start = 0;
        int last = -1;
        int on = 0;
        for (int x = 0; x <= width; ++x) {
            const bool inked =
                x < width && (ink[at(x, y, width)] || (y > 0 && ink[at(x, y - 1, width)]) ||
                              (y + 1 < height && ink[at(x, y + 1, width)]));
            if (inked) {
                if (last < start)
                    start = x, on = 0;
                last = x;
                ++on;
                continue;
            }
            if (x < width && last >= start && x - last <= breaks)
                continue;
            if (closes(start, last, on))
                for (int i = start; i <= last; ++i)
                    cut[at(i, y, width)] |= 1;
            start = x + 1;
            last = x;
        }
    }
    // Down the columns, a row at a time so that memory is read in order.
    std::vector<int> start(static_cast<std::size_t>(width), 0);
    std::vector<int> last(static_cast<std::size_t>(width), -1);
    std::vector<int> on(static_cast<std::size_t>(width), 0);
    for (int y = 0; y <= height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inked =
                y < height && (ink[at(x, y, width)] || (x > 0 && ink[at(x - 1, y, width)]) ||
                               (x + 1 < width && ink[at(x + 1, y, width)]));
            if (inked) {
                if (last[x] < start[x])
                    start[x] = y, on[x] = 0;
                last[x] = y;
                ++on[x];
                continue;
            }
            if (y < height && last[x] >= start[x] && y - last[x] <= breaks)
                continue;
            if (closes(start[x], last[x], on[x])) {
                for (int i = start[x]; i <= last[x]; ++i)
                    cut[at(x, i, width)] |= 2;
                uprights.push_back({x, start[x], 1, last[x] + 1 - start[x]});
            }
            start[x] = y + 1;
            last[x] = y;
        }
    vertical.assign(ink.size(), 0);
    std::int64_t down = 0;
    std::int64_t across = 0;
    for (std::size_t i = 0; i < ink.size(); ++i) {
        if (cut[i] & 2)
            vertical[i] = 1;
        down += (cut[i] & 2) != 0;
        across += (cut[i] & 1) != 0;
        if (cut[i])
            ink[i] = 0;
    }
    return {down, across};
}

// What parts a page's rows: the vertical ruling, as runs down the page's columns of pixels, and
// the thin upright parts far taller than a glyph left standing when it was taken out. A ruling
// line runs the length of a column, so each run stands for the line beyond its ends too, as far
// again as it is long (it may be faint or broken there), a little to the side on a turned page.
struct Dividers
{
    std::vector<Box> uprights; // by x
    int width = 0;
    int height = 0;
    // The pieces of ruling broken into dashes and the breaks between them, by x.
    std::vector<Box> dashes;

    int widest = 0;

    void Sort()
    {
        std::sort(uprights.begin(), uprights.end(),
                  [](const Box &a, const Box &b) { return a.x < b.x; });
        for (const Box &b : uprights)
            widest = std::max(widest, b.width);
        std::sort(dashes.begin(), dashes.end(),
                  [](const Box &a, const Box &b) { return a.x < b.x; });
        for (const Box &b : dashes)
            widestDash = std::max(widestDash, b.width);
    }
    int widestDash = 0;

    // The first upright that may reach @p x or beyond.
    std::vector<Box>::const_iterator from(int x) const
    {
        return std::lower_bound(uprights.begin(), uprights.end(), x - widest,
                                [](const Box &b, int at) { return b.x < at; });
    }

    // True when a divider stands between x0 and x1 near the middle of a row @p tall high: the
    // ruling runs the height of a cell, so it is looked for a glyph's height above and below.
    bool between(int x0, int x1, int middle, int tall) const
    {
        const auto dash = std::lower_bound(dashes.begin(), dashes.end(), x0 - widestDash,
                                           [](const Box &b, int at) { return b.x < at; });
        for (auto it = dash; it != dashes.end() && it->x < x1; ++it)
            if (it->x + it->width > x0 && it->y < middle + tall &&
                it->y + it->height > middle - tall)
                return true;
        constexpr int Reach = 400;
        const auto first = from(x0 - Reach / 40);
        for (auto it = first; it != uprights.end() && it->x < x1 + Reach / 40; ++it) {
            const Box &s = *it;
            if (s.height < tall * 5 / 2)
                continue;
            const int reach = std::min(s.height, Reach);
            const int side = reach / 40;
            if (s.x < x1 + side && s.x + s.width > x0 - side && s.y - reach < middle + tall &&
                s.y + s.height + reach > middle - tall) {
                // The ruling's own run, or beyond its ends near enough to its line.
                const int off = middle < s.y ? s.y - middle : middle - (s.y + s.height);
                const int drift = std::max(0, off) / 40;
                if (s.x < x1 + drift && s.x + s.width > x0 - drift)
                    return true;
            }
        }
        return false;
    }

    // True when @p b is a piece of a ruling line, a thin part standing on one far longer than it
    // (where the line's runs stop, it was faint or broken).
    bool onRuling(const Box &b, int thin) const
    {
        if (b.width > thin)
            return false;
        constexpr int Reach = 400;
        const int middle = 2 * b.x + b.width;
        const auto first = from(b.x - thin - Reach / 40);
        for (auto it = first; it != uprights.end() && it->x < b.x + b.width + thin + Reach / 40;
             ++it) {
            const Box &s = *it;
            if (s.height < b.height * 3 || s.width > thin)
                continue;
            const int reach = std::min(s.height, Reach);
            if (s.y - reach > b.y || s.y + s.height + reach < b.y + b.height)
                continue;
            const int off = std::max({0, s.y - (b.y + b.height), b.y - (s.y + s.height)});
            if (std::abs(middle - (2 * s.x + s.width)) <= 2 * (1 + off / 40) + thin)
                return true;
        }
        return false;
    }
};

// The cost of a (on the left) and b standing next to each other in one row, or a negative number
// when they cannot: like height, their middles level, close, no ruling between them.
float joinCost(const Box &a, const Box &b, const Dividers &dividers)
{
    const int aRight = a.x + a.width;
    const int tall = std::max(a.height, b.height);
    const int low = std::min(a.height, b.height);
    const int gap = b.x - aRight;
    // Slanted strokes of neighbours overlap, but not over most of the narrower.
    if (gap > tall || gap * 10 < -std::min(a.width, b.width) * 7)
        return -1;
    const int middleA = 2 * a.y + a.height;
    const int middleB = 2 * b.y + b.height;
    const Box &taller = a.height >= b.height ? a : b;
    const Box &smaller = a.height >= b.height ? b : a;
    const int shared = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    const int middle = 2 * smaller.y + smaller.height;
    if (shared * 2 < low && (middle < 2 * taller.y || middle > 2 * (taller.y + tall)))
        return -1;
    // A flat glyph (一, a 〇 written small) is far lower than an upright one beside it.
    // A low part inside a taller glyph's height may be a glyph written small (〇) or part of
    // one; beside it, outside its height, it is writing of another size.
    const bool flat = smaller.width >= 2 * low && smaller.width * 2 >= tall;
    const int margin = tall / 10;
    const bool within =
        smaller.y >= taller.y - margin && smaller.y + smaller.height <= taller.y + tall + margin;
    if (!flat && tall * 5 > low * 11 && !(within && tall * 2 <= low * 7))
        return -1;
    // A gap wider than most of a glyph is kept only between glyphs level with each other, and
    // one near a glyph wide only between glyphs of one height.
    if (gap > tall * 3 / 5 && std::abs(middleA - middleB) > low) // middles at twice the scale
        return -1;
    if (gap > tall * 4 / 5 && tall > low * 3 / 2)
        return -1;
    if (gap > -2 && dividers.between(aRight - 1, b.x + 1, (middleA + middleB) / 4, tall))
        return -1;
    return float(std::max(0, gap)) / float(tall) +
           float(std::abs(middleA - middleB)) / float(2 * tall) +
           0.5f * float(tall - low) / float(tall);
}

Box joined(const Box &a, const Box &b)
{
    return Union(a, b);
}

// Groups blobs into horizontal rows: the pairs of neighbours that suit each other best joined
// first, each blob to one neighbour on each side, so that a tall or stray part never chains rows
// of two columns, or a row and the writing under it, together.
std::vector<Row> rowsOf(const std::vector<Blob> &blobs, const std::vector<bool> &usable,
                        const Dividers &dividers)
{
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(blobs.size()); ++i)
        if (usable[i])
            order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return blobs[a].box.x < blobs[b].box.x; });
    // A piece of a larger glyph (over most of its width, adding little to its height) is left
    // to growRows(): joined into the row on its own it would take the glyph's place in it.
    std::vector<bool> piece(blobs.size(), false);
    for (std::size_t p = 0; p < order.size(); ++p) {
        const Box &a = blobs[order[p]].box;
        for (std::size_t q = p + 1; q < order.size() && blobs[order[q]].box.x < a.x + a.width;
             ++q) {
            const Box &b = blobs[order[q]].box;
            const bool bigger = blobs[order[q]].area > blobs[order[p]].area;
            const Box &small = bigger ? a : b;
            const Box &large = bigger ? b : a;
            const int shared = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
            if (shared * 5 < small.width * 3)
                continue;
            const Box both = joined(a, b);
            if (both.height * 10 <= large.height * 13)
                piece[static_cast<std::size_t>(bigger ? order[p] : order[q])] = true;
        }
    }
    order.erase(std::remove_if(order.begin(), order.end(),
                               [&](int i) { return piece[static_cast<std::size_t>(i)]; }),
                order.end());
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return 2 * blobs[a].box.x + blobs[a].box.width < 2 * blobs[b].box.x + blobs[b].box.width;
    });
    // A neighbour lies at most the taller's height beyond a blob (joinCost()): in the order of
    // middles, past the highest blob's height and half the widest's width there are no more.
    int highest = 0;
    int widest = 0;
    for (int i : order) {
        highest = std::max(highest, blobs[i].box.height);
        widest = std::max(widest, blobs[i].box.width);
    }
    struct Pair
    {
        float cost;
        int a;
        int b;
    };
    std::vector<Pair> pairs;
    for (std::size_t p = 0; p < order.size(); ++p) {
        const Box &a = blobs[order[p]].box;
        for (std::size_t q = p + 1; q < order.size(); ++q) {
            const Box &b = blobs[order[q]].box;
            if (2 * b.x + b.width > 2 * (a.x + a.width + highest) + widest)
                break;
            if (2 * b.x + b.width == 2 * a.x + a.width)
                continue;
            const float cost = joinCost(a, b, dividers);
            if (cost >= 0)
                pairs.push_back({cost, order[p], order[q]});
        }
    }
    // The closest pairs first, each blob with one neighbour a side.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair &x, const Pair &y) { return x.cost < y.cost; });
    std::vector<int> right(blobs.size(), -1);
    std::vector<int> left(blobs.size(), -1);
    for (const Pair &pair : pairs)
        if (right[pair.a] < 0 && left[pair.b] < 0)
            right[pair.a] = pair.b, left[pair.b] = pair.a;
    std::vector<Row> rows;
    for (int i : order) {
        if (left[i] >= 0)
            continue;
        Row row{blobs[i].box, {i}, 0};
        for (int at = i; right[at] >= 0;) {
            at = right[at];
            row.blobs.push_back(at);
            row.box = joined(row.box, blobs[at].box);
        }
        // Two parts with a wide gap between are no row of their own (dots, strokes apart):
        // a wide gap is kept only inside a row of more.
        if (row.blobs.size() == 2) {
            const Box &a = blobs[row.blobs[0]].box;
            const Box &b = blobs[row.blobs[1]].box;
            if ((b.x - a.right()) * 5 > std::max(a.height, b.height) * 3) {
                rows.push_back({a, {row.blobs[0]}, 0});
                rows.push_back({b, {row.blobs[1]}, 0});
                continue;
            }
        }
        rows.push_back(std::move(row));
    }
    for (Row &row : rows) {
        std::vector<int> heights;
        for (int i : row.blobs)
            heights.push_back(blobs[i].box.height);
        std::sort(heights.begin(), heights.end());
        row.glyphHeight = heights[heights.size() * 3 / 4];
    }
    return rows;
}

// Joins the rows of a row's glyphs written in two pieces one above the other (their tops and
// their feet): rows over the same stretch, as high as each other, one just on the other.
void joinStacked(std::vector<Row> &rows, const std::vector<Blob> &blobs)
{
    std::sort(rows.begin(), rows.end(),
              [](const Row &a, const Row &b) { return a.box.y < b.box.y; });
    std::vector<bool> gone(rows.size(), false);
    for (std::size_t p = 0; p < rows.size(); ++p) {
        if (gone[p] || rows[p].blobs.size() < 2)
            continue;
        for (std::size_t q = p + 1; q < rows.size(); ++q) {
            Row &a = rows[p];
            const Row &b = rows[q];
            const int low = std::min(a.box.height, b.box.height);
            const int high = std::max(a.box.height, b.box.height);
            if (b.box.y > a.box.y + a.box.height + std::max(2, low / 8))
                break;
            // Halves of a row of glyphs are far wider than high; a place row or writing is not.
            if (gone[q] || b.blobs.size() < 2 || high * 2 > low * 3 ||
                a.box.width < 3 * a.box.height || b.box.width < 3 * b.box.height)
                continue;
            const int shared = std::min(a.box.right(), b.box.right()) - std::max(a.box.x, b.box.x);
            if (shared * 10 < std::max(a.box.width, b.box.width) * 7)
                continue;
            const Box both = joined(a.box, b.box);
            if (both.height * 10 > high * 23 || both.height < high + low / 2)
                continue;
            a.blobs.insert(a.blobs.end(), b.blobs.begin(), b.blobs.end());
            std::sort(a.blobs.begin(), a.blobs.end(),
                      [&](int x, int y) { return blobs[x].box.x < blobs[y].box.x; });
            a.box = both;
            a.glyphHeight = both.height;
            gone[q] = true;
            break;
        }
    }
    std::vector<Row> kept;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (!gone[r])
            kept.push_back(std::move(rows[r]));
    rows = std::move(kept);
}

// Grows each row by the pieces of its glyphs that stand apart from them (the strokes of a 〨 one
// above the other, a thin 〡 at its start): pieces within its height, inside it or just before
// or after it, where together they are a glyph as tall as the row's.
void growRows(std::vector<Row> &rows, const std::vector<Blob> &blobs,
              const std::vector<bool> &pieces, const Dividers &dividers)
{
    std::vector<int> rowOf(blobs.size(), -1);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int i : rows[static_cast<std::size_t>(r)].blobs)
            rowOf[static_cast<std::size_t>(i)] = r;
    // Where the pieces are, by the band of working columns of their left edge.
    constexpr int Band = 64;
    std::vector<std::vector<int>> byColumn;
    for (int i = 0; i < static_cast<int>(blobs.size()); ++i) {
        if (!pieces[static_cast<std::size_t>(i)])
            continue;
        const std::size_t column = static_cast<std::size_t>(blobs[i].box.x / Band);
        if (byColumn.size() <= column)
            byColumn.resize(column + 1);
        byColumn[column].push_back(i);
    }
    const auto near = [&](int x0, int x1) {
        std::vector<int> out;
        for (int c = std::max(0, x0 / Band - 1);
             c <= x1 / Band && c < static_cast<int>(byColumn.size()); ++c)
            for (int i : byColumn[static_cast<std::size_t>(c)])
                out.push_back(i);
        return out;
    };
    std::vector<bool> dropped(rows.size(), false);
    std::vector<bool> grown(rows.size(), false);
    // The widest rows first: a row of a glyph or two may be a glyph in pieces of a wider one.
    std::vector<int> byWidth(rows.size());
    std::iota(byWidth.begin(), byWidth.end(), 0);
    std::stable_sort(byWidth.begin(), byWidth.end(), [&](int a, int b) {
        return rows[static_cast<std::size_t>(a)].box.width >
               rows[static_cast<std::size_t>(b)].box.width;
    });
    for (int r : byWidth) {
        Row &row = rows[static_cast<std::size_t>(r)];
        if (dropped[static_cast<std::size_t>(r)] || row.blobs.size() < 2)
            continue;
        grown[static_cast<std::size_t>(r)] = true;
        const int h = row.glyphHeight;
        const int top = row.box.y - h * 2 / 5;
        const int bottom = row.box.y + row.box.height + h * 2 / 5;
        const auto within = [&](const Box &b) {
            return b.y >= top && b.y + b.height <= bottom && b.height <= h * 3 / 2 &&
                   std::max(b.width, b.height) * 6 >= h;
        };
        // What may join the row: a piece in no row, or a whole row of a glyph in two pieces that
        // fits in one of its glyphs (and has not grown itself), as one unit.
        struct Unit
        {
            Box box;
            std::vector<int> blobs;
            int from = -1; // the row it was, or -1
        };
        const auto unitsNear = [&](int x0, int x1) {
            std::vector<Unit> units;
            std::vector<int> seen;
            for (int i : near(x0, x1)) {
                const int other = rowOf[static_cast<std::size_t>(i)];
                if (other == r || (other >= 0 && dropped[static_cast<std::size_t>(other)]))
                    continue;
                if (other < 0) {
                    units.push_back({blobs[i].box, {i}, -1});
                    continue;
                }
                if (std::find(seen.begin(), seen.end(), other) != seen.end())
                    continue;
                seen.push_back(other);
                const Row &o = rows[static_cast<std::size_t>(other)];
                if (grown[static_cast<std::size_t>(other)] || o.blobs.size() > 2 ||
                    (o.blobs.size() == 2 && o.box.width > 2 * o.box.height) ||
                    o.box.width > h * 3 / 2 || o.box.height > h * 3 / 2)
                    continue;
                bool all = true;
                for (int b : o.blobs)
                    all = all && pieces[static_cast<std::size_t>(b)];
                if (all)
                    units.push_back({o.box, o.blobs, other});
            }
            return units;
        };
        const auto take = [&](const Unit &unit) {
            if (unit.from >= 0)
                dropped[static_cast<std::size_t>(unit.from)] = true;
            for (int i : unit.blobs) {
                rowOf[static_cast<std::size_t>(i)] = r;
                row.blobs.push_back(i);
                row.box = joined(row.box, blobs[i].box);
            }
        };
        // Inside the row.
        for (const Unit &unit : unitsNear(row.box.x, row.box.x + row.box.width)) {
            const Box &b = unit.box;
            const int cx = b.x + b.width / 2;
            const int cy = b.y + b.height / 2;
            if (cx > row.box.x && cx < row.box.x + row.box.width && cy > row.box.y &&
                cy < row.box.y + row.box.height && within(b))
                take(unit);
        }
        // A glyph at each end, in pieces or whole.
        for (int side = 0; side < 2; ++side) {
            const int edge = side == 0 ? row.box.x : row.box.x + row.box.width;
            const int x0 = side == 0 ? edge - h * 3 / 2 : edge;
            const int x1 = side == 0 ? edge : edge + h * 3 / 2;
            std::vector<Unit> close;
            for (Unit &unit : unitsNear(x0 - h / 4, x1 + h / 4))
                if (unit.box.x >= x0 - (side == 0 ? 0 : h / 4) &&
                    unit.box.x + unit.box.width <= x1 + (side == 0 ? h / 4 : 0) && within(unit.box))
                    close.push_back(std::move(unit));
            // The units nearest the row's middle first, as long as they make one glyph.
            const int level = 2 * row.box.y + row.box.height;
            std::sort(close.begin(), close.end(), [&](const Unit &a, const Unit &b) {
                return std::abs(2 * a.box.y + a.box.height - level) <
                       std::abs(2 * b.box.y + b.box.height - level);
            });
            std::vector<const Unit *> found;
            Box glyph{};
            for (const Unit &unit : close) {
                const Box grownBox = found.empty() ? unit.box : joined(glyph, unit.box);
                if (grownBox.height > h * 3 / 2 || grownBox.width > h * 3 / 2)
                    continue;
                found.push_back(&unit);
                glyph = grownBox;
            }
            // As tall as the row's glyphs, or a flat one (〢 〣 written across) half as wide.
            const bool flat = glyph.width >= glyph.height && glyph.width * 2 >= h;
            if (found.empty())
                continue;
            const int gap = side == 0 ? edge - (glyph.x + glyph.width) : glyph.x - edge;
            // Lower than the row's glyphs, it must stand close, as a stroke of the glyph at the
            // row's end does (the short strokes of a 〣 before its long one).
            const bool beside = gap * 4 <= h && glyph.height * 3 >= h;
            if (gap > h * 3 / 5 || (glyph.height * 5 < h * 3 && !flat && !beside))
                continue;
            const int middle = row.box.y + row.box.height / 2;
            // No ruling between the glyph and the row, nor through the glyph.
            if (side == 0 ? dividers.between(glyph.x + 1, edge + 1, middle, h)
                          : dividers.between(edge - 1, glyph.x + glyph.width - 1, middle, h))
                continue;
            for (const Unit *unit : found)
                take(*unit);
        }
        std::sort(row.blobs.begin(), row.blobs.end(),
                  [&](int a, int b) { return blobs[a].box.x < blobs[b].box.x; });
    }
    std::vector<Row> kept;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (!dropped[r])
            kept.push_back(std::move(rows[r]));
    rows = std::move(kept);
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.box.y != b.box.y ? a.box.y < b.box.y : a.box.x < b.box.x;
    });
}

// True when the page's writing runs in columns. The page is looked at in cells of a glyph's size,
// a cell inked when a glyph reaches near it; each inked cell votes for the way its run of inked
// cells is longer, down or across.
bool writtenInColumns(const std::vector<Blob> &blobs, const std::vector<bool> &usable, int glyph,
                      int width, int height)
{
    const int cell = std::max(2, glyph);
    const int columns = width / cell + 1;
    const int rows = height / cell + 1;
    std::vector<std::uint8_t> inked(static_cast<std::size_t>(columns) * rows, 0);
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (!usable[i])
            continue;
        const Box &b = blobs[i].box;
        const int reach = cell / 2;
        for (int y = std::max(0, b.y - reach) / cell;
             y <= std::min(height - 1, b.y + b.height + reach) / cell; ++y)
            for (int x = std::max(0, b.x - reach) / cell;
                 x <= std::min(width - 1, b.x + b.width + reach) / cell; ++x)
                inked[at(x, y, columns)] = 1;
    }
    std::vector<int> across(inked.size(), 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns;) {
            int end = x;
            while (end < columns && inked[at(end, y, columns)])
                ++end;
            for (int i = x; i < end; ++i)
                across[at(i, y, columns)] = end - x;
            x = std::max(end, x + 1);
        }
    std::int64_t votes = 0;
    for (int x = 0; x < columns; ++x)
        for (int y = 0; y < rows;) {
            int end = y;
            while (end < rows && inked[at(x, end, columns)])
                ++end;
            for (int i = y; i < end; ++i) {
                const int down = end - y;
                const int side = across[at(x, i, columns)];
                votes += down > side ? 1 : down < side ? -1 : 0;
            }
            y = std::max(end, y + 1);
        }
    return votes > 0;
}

Box scaled(const Box &box, int scale, int width, int height)
{
    Box out{box.x * scale, box.y * scale, box.width * scale, box.height * scale};
    out.width = std::min(out.width, width - out.x);
    out.height = std::min(out.height, height - out.y);
    return out;
}

// The thin upright pieces that line up one under another down far more than a glyph's height:
// a ruling line broken into dashes, or faded in places, on a page turned or not. Each such
// column of pieces is marked and given as the boxes of its pieces and of the breaks between them.
std::vector<Box> dashedRuling(const std::vector<Blob> &blobs, std::vector<bool> &dash, int glyph)
{
    const int thin = std::max(4, glyph / 6);
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(blobs.size()); ++i) {
        const Box &b = blobs[i].box;
        if (b.width <= thin && b.height >= 3 && b.height >= 2 * b.width && b.height <= 2 * glyph)
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return blobs[a].box.y < blobs[b].box.y; });
    // Buckets of the pieces by their middle across, a few pixels wide.
    constexpr int Bucket = 8;
    std::vector<std::vector<int>> byMiddle;
    for (int i : order) {
        const std::size_t at =
            static_cast<std::size_t>((2 * blobs[i].box.x + blobs[i].box.width) / (2 * Bucket));
        if (byMiddle.size() <= at)
            byMiddle.resize(at + 1);
        byMiddle[at].push_back(i);
    }
    std::vector<int> below(blobs.size(), -1);
    std::vector<bool> hasAbove(blobs.size(), false);
    const int reach = std::max(4, glyph / 2);
    for (int i : order) {
        const Box &a = blobs[i].box;
        const int middle = 2 * a.x + a.width;
        const int bucket = middle / (2 * Bucket);
        int best = -1;
        int bestGap = 0;
        for (int c = std::max(0, bucket - 1);
             c <= bucket + 1 && c < static_cast<int>(byMiddle.size()); ++c)
            for (int j : byMiddle[static_cast<std::size_t>(c)]) {
                const Box &b = blobs[j].box;
                const int gap = b.y - (a.y + a.height);
                if (j == i || hasAbove[j] || gap < -1 || gap > reach)
                    continue;
                // Along one line: a pixel aside for every twenty down, and a little more.
                if (std::abs(2 * b.x + b.width - middle) > 4 + (gap + a.height) / 10)
                    continue;
                if (best < 0 || gap < bestGap)
                    best = j, bestGap = gap;
            }
        if (best >= 0) {
            below[static_cast<std::size_t>(i)] = best;
            hasAbove[static_cast<std::size_t>(best)] = true;
        }
    }
    std::vector<Box> lines;
    for (int i : order) {
        if (hasAbove[static_cast<std::size_t>(i)])
            continue;
        std::vector<int> chain{i};
        Box line = blobs[i].box;
        for (int at = i; below[static_cast<std::size_t>(at)] >= 0;) {
            at = below[static_cast<std::size_t>(at)];
            chain.push_back(at);
            line = joined(line, blobs[at].box);
        }
        if (chain.size() < 3 || line.height < 4 * glyph)
            continue;
        // The line as the pieces and the breaks between them, each narrow.
        for (std::size_t k = 0; k < chain.size(); ++k) {
            dash[static_cast<std::size_t>(chain[k])] = true;
            const Box &piece = blobs[chain[k]].box;
            lines.push_back(k + 1 < chain.size() ? joined(piece, blobs[chain[k + 1]].box) : piece);
        }
    }
    return lines;
}

// The page turned back by @p skew (tenths of a degree) about its middle onto a sheet that holds
// all of it, each pixel the picture's nearest one (its levels kept as they are, as a line is
// sheared by whole pixels); beyond the picture, its nearest edge.
GrayImage levelled(const GrayImage &gray, int skew)
{
    const double angle = skew * Pi / 1800.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    GrayImage out;
    out.width = static_cast<int>(std::ceil(gray.width * c + gray.height * std::abs(s)));
    out.height = static_cast<int>(std::ceil(gray.width * std::abs(s) + gray.height * c));
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    // The picture's place of a levelled pixel's middle, in 1/65536 pixels, stepped along a row.
    constexpr double One = 65536.0;
    const std::int64_t stepX = std::llround(c * One);
    const std::int64_t stepY = std::llround(s * One);
    const int maxX = gray.width - 1;
    const int maxY = gray.height - 1;
    for (int v = 0; v < out.height; ++v) {
        const double du = 0.5 - out.width / 2.0;
        const double dv = v + 0.5 - out.height / 2.0;
        std::int64_t sx = std::llround((gray.width / 2.0 + du * c - dv * s) * One);
        std::int64_t sy = std::llround((gray.height / 2.0 + du * s + dv * c) * One);
        std::uint8_t *row = out.pixels.data() + at(0, v, out.width);
        for (int u = 0; u < out.width; ++u, sx += stepX, sy += stepY) {
            const int x = static_cast<int>(std::clamp<std::int64_t>(sx >> 16, 0, maxX));
            const int y = static_cast<int>(std::clamp<std::int64_t>(sy >> 16, 0, maxY));
            row[u] = gray.pixels[at(x, y, gray.width)];
        }
    }
    return out;
}

} // namespace

int SkewOf(const std::vector<std::uint8_t> &ink, int width, int height)
{
    // The ink's pixels, a grid of at most about a million places looked at.
    const int step = std::max(
        1, static_cast<int>(std::sqrt(double(std::int64_t(width) * height) / 1'000'000.0)));
    const int w = width / step;
    const int h = height / step;
    std::vector<std::pair<int, int>> points;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink[at(x * step, y * step, width)])
                points.emplace_back(x, y);
    if (points.size() < 64)
        return 0;
    // Rows bin y - x tan(a), columns x + y tan(a): both run straight at the page's skew.
    constexpr int Shift = 12;
    const int reach = (w + h) * 12 / 100 + 2;
    std::vector<std::int32_t> across(static_cast<std::size_t>(h + 2 * reach));
    std::vector<std::int32_t> down(static_cast<std::size_t>(w + 2 * reach));
    const auto sharpness = [&](int tenths) {
        const auto t =
            static_cast<std::int64_t>(std::lround(std::tan(tenths * Pi / 1800.0) * (1 << Shift)));
        std::fill(across.begin(), across.end(), 0);
        std::fill(down.begin(), down.end(), 0);
        for (const auto &[x, y] : points) {
            ++across[static_cast<std::size_t>(
                reach + (((std::int64_t(y) << Shift) - x * t + (1 << (Shift - 1))) >> Shift))];
            ++down[static_cast<std::size_t>(
                reach + (((std::int64_t(x) << Shift) + y * t + (1 << (Shift - 1))) >> Shift))];
        }
        std::int64_t sum = 0;
        for (const std::int32_t n : across)
            sum += std::int64_t(n) * n;
        for (const std::int32_t n : down)
            sum += std::int64_t(n) * n;
        return sum;
    };
    const std::int64_t upright = sharpness(0);
    int best = 0;
    std::int64_t bestSharpness = upright;
    for (int tenths = -60; tenths <= 60; tenths += 5)
        if (const std::int64_t s = tenths == 0 ? upright : sharpness(tenths); s > bestSharpness)
            best = tenths, bestSharpness = s;
    const int coarse = best;
    for (int tenths = std::max(-60, coarse - 4); tenths <= std::min(60, coarse + 4); ++tenths)
        if (const std::int64_t s = tenths == 0 ? upright : sharpness(tenths); s > bestSharpness)
            best = tenths, bestSharpness = s;
    // Taken as turned only when clearly sharper than upright.
    return bestSharpness * 100 >= upright * 103 ? best : 0;
}

Box PictureBox(const Ink &ink, const Box &box)
{
    if (ink.skew == 0.0f)
        return box;
    const double angle = ink.skew * Pi / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const int cx : {box.x, box.right()})
        for (const int cy : {box.y, box.bottom()}) {
            const double du = cx - ink.gray.width / 2.0;
            const double dv = cy - ink.gray.height / 2.0;
            const double x = ink.pictureWidth / 2.0 + du * c - dv * s;
            const double y = ink.pictureHeight / 2.0 + du * s + dv * c;
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    // At least a pixel of the picture, also for a box that the levelling put beyond its edge.
    const int left =
        std::clamp(static_cast<int>(std::floor(x0)), 0, std::max(0, ink.pictureWidth - 1));
    const int top =
        std::clamp(static_cast<int>(std::floor(y0)), 0, std::max(0, ink.pictureHeight - 1));
    const int right = std::clamp(static_cast<int>(std::ceil(x1)), left + 1, ink.pictureWidth);
    const int bottom = std::clamp(static_cast<int>(std::ceil(y1)), top + 1, ink.pictureHeight);
    return {left, top, right - left, bottom - top};
}

Ink FindInk(const PixelView &page)
{
    Ink ink;
    ink.gray = grayOfPage(page);
    const std::int64_t pixels = static_cast<std::int64_t>(page.width) * page.height;
    // A large page is looked at coarser first; when its writing is small there, again at the
    // scale that gives its glyphs enough pixels.
    const int finest = std::max(1, static_cast<int>(std::sqrt(double(pixels) / WorkingPixels)));
    int scale =
        std::max(finest, static_cast<int>(std::lround(std::sqrt(double(pixels) / CoarsePixels))));
    GrayImage work;
    std::vector<std::uint8_t> mask;
    int typical = 0;
    for (;;) {
        work = shrink(ink.gray, scale);
        ink.paper = paperOf(work);
        mask = inkOf(work, ink.paper);
        typical =
            typicalHeight(label(mask, work.width, work.height).blobs, work.width, work.height);
        if (scale == finest || typical >= MinWorkingGlyph)
            break;
        scale = std::clamp(scale * typical / MinWorkingGlyph, finest, scale - 1);
    }
    ink.scale = scale;
    ink.pictureWidth = page.width;
    ink.pictureHeight = page.height;
    // A page turned by more than a little is levelled, and looked at again at the same scale.
    // A picture a few glyphs high (a cut line) is taken as it is.
    if (work.width > 4 * typical && work.height > 4 * typical) {
        const int skew = SkewOf(mask, work.width, work.height);
        if (std::abs(skew) >= MinSkew) {
            ink.skew = float(skew) / 10.0f;
            ink.gray = levelled(ink.gray, skew);
            work = shrink(ink.gray, scale);
            ink.paper = paperOf(work);
            mask = inkOf(work, ink.paper);
        }
    }
    const int w = work.width;
    const int h = work.height;

    std::vector<std::uint8_t> vertical;
    Dividers dividers{{}, w, h, {}};
    const auto [ruledDown, ruledAcross] =
        takeOutRuling(mask, w, h, std::max(60, typical * 4), std::max(2, typical / 5), vertical,
                      dividers.uprights);
    Labelled parts = label(mask, w, h);
    ink.labels = std::move(parts.labels);
    ink.labelWidth = w;
    ink.labelHeight = h;

    const int glyph = typicalHeight(parts.blobs, w, h);
    // Long thin lines that wander too much for the runs above (a page turned by a degree or
    // two) are ruling too.
    std::vector<std::uint8_t> ruling(parts.blobs.size() + 1, 0);
    for (std::size_t i = 0; i < parts.blobs.size(); ++i) {
        const Box &b = parts.blobs[i].box;
        const bool down = b.height >= 8 * glyph && b.width * 8 <= b.height;
        const bool across = b.width >= 8 * glyph && b.height * 8 <= b.width;
        ruling[i + 1] = down ? 2 : across ? 1 : 0;
    }
    for (std::size_t i = 0; i < parts.labels.size(); ++i)
        if (ruling[static_cast<std::size_t>(parts.labels[i])] == 2)
            vertical[i] = 1;
    std::vector<bool> usable(parts.blobs.size());
    for (std::size_t i = 0; i < parts.blobs.size(); ++i) {
        const Blob &blob = parts.blobs[i];
        const bool speck = blob.area < std::max(4, glyph * glyph / 60) &&
                           blob.box.height < glyph / 3 && blob.box.width < glyph / 3;
        const bool huge =
            (blob.box.width > 8 * glyph && blob.box.height > 8 * glyph) || frames(blob.box, w, h);
        usable[i] = !speck && !huge && ruling[i + 1] == 0;
    }
    std::vector<bool> pieces(parts.blobs.size());
    for (std::size_t i = 0; i < parts.blobs.size(); ++i) {
        const Box &b = parts.blobs[i].box;
        if (ruling[i + 1] == 2 || (b.width * 4 <= b.height && b.height >= glyph * 2))
            dividers.uprights.push_back(b);
        pieces[i] =
            usable[i] || (ruling[i + 1] == 0 && parts.blobs[i].area >= 4 && !frames(b, w, h));
    }
    std::vector<bool> dash(parts.blobs.size(), false);
    dividers.dashes = dashedRuling(parts.blobs, dash, glyph);
    for (std::size_t i = 0; i < parts.blobs.size(); ++i)
        if (dash[i])
            usable[i] = pieces[i] = false;
    dividers.Sort();
    // Pieces of ruling left standing are no glyphs (a 〡 beside the ruling is thicker, and off
    // its line).
    const int thin = std::max(3, glyph / 16);
    for (std::size_t i = 0; i < parts.blobs.size(); ++i)
        if ((usable[i] || pieces[i]) && dividers.onRuling(parts.blobs[i].box, thin))
            usable[i] = pieces[i] = false;
    std::vector<Row> rows = rowsOf(parts.blobs, usable, dividers);
    joinStacked(rows, parts.blobs);
    growRows(rows, parts.blobs, pieces, dividers);
    // A page ruled in columns (long lines down it, several times those across) is written in
    // columns; one ruled in lines, in lines; else the ink's runs tell.
    const std::int64_t ruled = std::int64_t(h) * 3;
    if (ruledDown >= ruled && ruledDown >= 3 * ruledAcross)
        ink.columns = true;
    else if (ruledAcross >= std::int64_t(w) * 3 && ruledAcross >= 3 * ruledDown)
        ink.columns = false;
    else
        ink.columns = writtenInColumns(parts.blobs, usable, glyph, w, h);

    ink.blobs.reserve(parts.blobs.size());
    for (const Blob &blob : parts.blobs)
        ink.blobs.push_back(
            {scaled(blob.box, ink.scale, ink.gray.width, ink.gray.height), blob.area});
    for (const Row &row : rows) {
        Row out = row;
        out.box = scaled(row.box, ink.scale, ink.gray.width, ink.gray.height);
        out.glyphHeight = row.glyphHeight * ink.scale;
        // Of a levelled page, only rows that lie mostly on the picture (its corners beyond are
        // its edges drawn out).
        if (ink.skew != 0.0f && PictureBox(ink, out.box).area() * 2 < out.box.area())
            continue;
        ink.rows.push_back(std::move(out));
    }
    return ink;
}

GrayImage CleanCrop(const Ink &ink, const Box &box, const std::vector<int> &blobs)
{
    GrayImage crop;
    crop.width = box.width;
    crop.height = box.height;
    crop.pixels.assign(static_cast<std::size_t>(box.width) * box.height, 255);
    const int s = ink.scale;
    // The box in working pixels, one pixel wider all round for the edges of the ink.
    const int wx0 = std::max(0, box.x / s - 1);
    const int wy0 = std::max(0, box.y / s - 1);
    const int wx1 = std::min(ink.labelWidth, (box.x + box.width + s - 1) / s + 1);
    const int wy1 = std::min(ink.labelHeight, (box.y + box.height + s - 1) / s + 1);
    const int ww = wx1 - wx0;
    const int wh = wy1 - wy0;
    if (ww <= 0 || wh <= 0)
        return crop;

    // The row's own blobs, and the pieces of its glyphs that were not joined to it (a stroke
    // apart, a dot) when they lie mostly inside the box.
    std::vector<int> own(blobs.begin(), blobs.end());
    std::sort(own.begin(), own.end());
    std::vector<int> wanted(own);
    for (int y = wy0; y < wy1; ++y)
        for (int x = wx0; x < wx1; ++x)
            if (const int label = ink.labels[at(x, y, ink.labelWidth)])
                wanted.push_back(label - 1);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<int> keep;
    for (int i : wanted) {
        const Box &b = ink.blobs[i].box;
        if (std::binary_search(own.begin(), own.end(), i) ||
            Intersection(box, b).area() * 10 >= b.area() * 7)
            keep.push_back(i);
    }
    std::sort(keep.begin(), keep.end());

    // Kept working pixels, grown by one.
    std::vector<std::uint8_t> kept(static_cast<std::size_t>(ww) * wh, 0);
    for (int y = 0; y < wh; ++y)
        for (int x = 0; x < ww; ++x) {
            const int label = ink.labels[at(wx0 + x, wy0 + y, ink.labelWidth)];
            if (label == 0 || !std::binary_search(keep.begin(), keep.end(), label - 1))
                continue;
            for (int dy = std::max(0, y - 1); dy <= std::min(wh - 1, y + 1); ++dy)
                for (int dx = std::max(0, x - 1); dx <= std::min(ww - 1, x + 1); ++dx)
                    kept[at(dx, dy, ww)] = 1;
        }
    for (int y = 0; y < box.height; ++y) {
        const int py = box.y + y;
        const int wy = std::min(ink.labelHeight - 1, py / s);
        for (int x = 0; x < box.width; ++x) {
            const int px = box.x + x;
            const int wx = std::min(ink.labelWidth - 1, px / s);
            const std::size_t out = at(x, y, box.width);
            if (kept[at(wx - wx0, wy - wy0, ww)])
                crop.pixels[out] = ink.gray.pixels[at(px, py, ink.gray.width)];
            else
                crop.pixels[out] = ink.paper.pixels[at(wx, wy, ink.labelWidth)];
        }
    }
    return crop;
}

std::vector<int> PlaceBlobs(const Ink &ink, const Box &below, int firstWidth, int glyphHeight,
                            const std::vector<bool> &taken)
{
    const int left = below.x - glyphHeight / 2;
    const int right = below.x + std::max(firstWidth, glyphHeight) + glyphHeight * 3 / 2;
    const int top = below.y + below.height;
    const int bottom = top + glyphHeight * 3;
    std::vector<int> near;
    for (int i = 0; i < static_cast<int>(ink.blobs.size()); ++i) {
        if (taken[i])
            continue;
        const Box &b = ink.blobs[i].box;
        const int cx = b.x + b.width / 2;
        const int cy = b.y + b.height / 2;
        if (cx < left || cx > right || cy <= top || cy > bottom)
            continue;
        if (b.width > glyphHeight * 3 || b.height > glyphHeight * 3)
            continue;
        if (b.width * b.height * 40 < glyphHeight * glyphHeight && b.height < glyphHeight / 4)
            continue;
        near.push_back(i);
    }
    std::sort(near.begin(), near.end(),
              [&](int a, int b) { return ink.blobs[a].box.y < ink.blobs[b].box.y; });
    std::vector<int> place;
    int reach = top + glyphHeight;
    for (int i : near) {
        const Box &b = ink.blobs[i].box;
        if (b.y > reach)
            break;
        place.push_back(i);
        reach = std::max(reach, b.y + b.height + glyphHeight / 2);
    }
    return place;
}

} // namespace quenzar::recognition::page

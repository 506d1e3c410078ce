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

// The height of the blob at the middle of the ink: specks of grain are many but hold little of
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
// allowing the line to wander by a pixel; marks where vertical ones were.
void takeOutRuling(std::vector<std::uint8_t> &ink, int width, int height, int length,
                   std::vector<std::uint8_t> &vertical)
{
    std::vector<std::uint8_t> cut(ink.size(), 0);
    for (int y = 0; y < height; ++y) {
        int start = 0;
        for (int x = 0; x <= width; ++x) {
            const bool on = x < width && (ink[at(x, y, width)] ||
                                          (y > 0 && ink[at(x, y - 1, width)]) ||
                                          (y + 1 < height && ink[at(x, y + 1, width)]));
            if (on)
                continue;
            if (x - start >= length)
                for (int i = start; i < x; ++i)
                    cut[at(i, y, width)] |= 1;
            start = x + 1;
        }
    }
    // Down the columns, a row at a time so that memory is read in order.
    std::vector<int> start(static_cast<std::size_t>(width), 0);
    for (int y = 0; y <= height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool on = y < height && (ink[at(x, y, width)] ||
                                           (x > 0 && ink[at(x - 1, y, width)]) ||
                                           (x + 1 < width && ink[at(x + 1, y, width)]));
            if (on)
                continue;
            if (y - start[x] >= length)
                for (int i = start[x]; i < y; ++i)
                    cut[at(x, i, width)] |= 2;
            start[x] = y + 1;
        }
    vertical.assign(ink.size(), 0);
    for (std::size_t i = 0; i < ink.size(); ++i) {
        if (cut[i] & 2)
            vertical[i] = 1;
        if (cut[i])
            ink[i] = 0;
    }
}

bool ruledBetween(const std::vector<std::uint8_t> &vertical, int width, int x0, int x1, int y0,
                  int y1)
{
    for (int y = std::max(0, y0); y < y1; ++y)
        for (int x = std::max(0, x0); x < x1 && x < width; ++x)
            if (vertical[at(x, y, width)])
                return true;
    return false;
}

// Groups blobs into horizontal rows: neighbours of like height side by side, their middles level,
// no ruling between them.
std::vector<Row> rowsOf(const std::vector<Blob> &blobs, const std::vector<bool> &usable,
                        const std::vector<std::uint8_t> &vertical, int width, int height)
{
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(blobs.size()); ++i)
        if (usable[i])
            order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return blobs[a].box.x < blobs[b].box.x; });
    std::vector<std::int32_t> parent(blobs.size());
    std::iota(parent.begin(), parent.end(), 0);
    int widest = 0;
    for (int i : order)
        widest = std::max(widest, blobs[i].box.height);
    for (std::size_t p = 0; p < order.size(); ++p) {
        const Box &a = blobs[order[p]].box;
        const int aRight = a.x + a.width;
        for (std::size_t q = p + 1; q < order.size(); ++q) {
            const Box &b = blobs[order[q]].box;
            if (b.x > aRight + widest)
                break;
            const int tall = std::max(a.height, b.height);
            const int low = std::min(a.height, b.height);
            const int gap = b.x - aRight;
            if (gap > tall * 3 / 5 || gap < -std::min(a.width, b.width) / 2)
                continue;
            const int middleA = 2 * a.y + a.height;
            const int middleB = 2 * b.y + b.height;
            const Box &taller = a.height >= b.height ? a : b;
            const Box &smaller = a.height >= b.height ? b : a;
            const int shared = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
            const int middle = 2 * smaller.y + smaller.height;
            if (shared * 2 < low && (middle < 2 * taller.y || middle > 2 * (taller.y + tall)))
                continue;
            const bool flat = (a.height == low ? a.width : b.width) >= 2 * low;
            if (!flat && tall > low * 7 / 2)
                continue;
            if (gap > 0) {
                const int middle = (middleA + middleB) / 4;
                if (ruledBetween(vertical, width, aRight, b.x, middle - low / 4, middle + low / 4 + 1))
                    continue;
            }
            const int ra = findRoot(parent, order[p]);
            const int rb = findRoot(parent, order[q]);
            if (ra != rb)
                parent[std::max(ra, rb)] = std::min(ra, rb);
        }
    }
    (void)height;
    std::vector<int> rowOf(blobs.size(), -1);
    std::vector<Row> rows;
    for (int i : order) {
        const int root = findRoot(parent, i);
        if (rowOf[root] < 0) {
            rowOf[root] = static_cast<int>(rows.size());
            rows.push_back({blobs[i].box, {}, 0});
        }
        Row &row = rows[rowOf[root]];
        row.blobs.push_back(i);
        const Box &b = blobs[i].box;
        const int x1 = std::max(row.box.x + row.box.width, b.x + b.width);
        const int y1 = std::max(row.box.y + row.box.height, b.y + b.height);
        row.box.x = std::min(row.box.x, b.x);
        row.box.y = std::min(row.box.y, b.y);
        row.box.width = x1 - row.box.x;
        row.box.height = y1 - row.box.y;
    }
    for (Row &row : rows) {
        std::vector<int> heights;
        for (int i : row.blobs)
            heights.push_back(blobs[i].box.height);
        std::sort(heights.begin(), heights.end());
        row.glyphHeight = heights[heights.size() * 3 / 4];
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.box.y != b.box.y ? a.box.y < b.box.y : a.box.x < b.box.x;
    });
    return rows;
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

} // namespace

Ink FindInk(const PixelView &page)
{
    Ink ink;
    ink.gray = grayOfPage(page);
    const std::int64_t pixels = static_cast<std::int64_t>(page.width) * page.height;
    // A large page is looked at coarser first; when its writing is small there, again at the
    // scale that gives its glyphs enough pixels.
    const int finest = std::max(1, static_cast<int>(std::sqrt(double(pixels) / WorkingPixels)));
    int scale = std::max(finest, static_cast<int>(std::lround(std::sqrt(double(pixels) / CoarsePixels))));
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
    const int w = work.width;
    const int h = work.height;

    std::vector<std::uint8_t> vertical;
    takeOutRuling(mask, w, h, std::max(60, typical * 6), vertical);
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
        const bool huge = (blob.box.width > 8 * glyph && blob.box.height > 8 * glyph) ||
                          frames(blob.box, w, h);
        usable[i] = !speck && !huge && ruling[i + 1] == 0;
    }
    const std::vector<Row> rows = rowsOf(parts.blobs, usable, vertical, w, h);
    ink.columns = writtenInColumns(parts.blobs, usable, glyph, w, h);

    ink.blobs.reserve(parts.blobs.size());
    for (const Blob &blob : parts.blobs)
        ink.blobs.push_back({scaled(blob.box, ink.scale, page.width, page.height), blob.area});
    for (const Row &row : rows) {
        Row out = row;
        out.box = scaled(row.box, ink.scale, page.width, page.height);
        out.glyphHeight = row.glyphHeight * ink.scale;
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
        const int w = std::min(box.x + box.width, b.x + b.width) - std::max(box.x, b.x);
        const int h = std::min(box.y + box.height, b.y + b.height) - std::max(box.y, b.y);
        if (std::binary_search(own.begin(), own.end(), i) ||
            (w > 0 && h > 0 && std::int64_t(w) * h * 10 >= std::int64_t(b.width) * b.height * 7))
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

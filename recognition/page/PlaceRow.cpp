// SPDX-License-Identifier: MIT
#include "page/PlaceRow.h"

#include "line/CtcScore.h"
#include "picture/PictureFault.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quenzar::recognition::place {

namespace {

// The order carries meaning: PlainSmallPlaces is read at the same index, and the index modulo 3,
// plus 1, is the power of ten. 佰 at index 4 becomes 百 and gives 4 % 3 + 1 = 2.
constexpr std::u16string_view SmallPlaces = u"十百千拾佰仟";
constexpr std::u16string_view PlainSmallPlaces = u"十百千十百千";
// Even indexes stand for ten to the 4th and odd ones for ten to the 8th; PlaceExponent() relies on
// this alternation.
constexpr std::u16string_view Groups = u"萬億万亿";
// Each unit must also be in Characters(), or ScorePlaceWords() would turn it into label 0, the
// blank.
constexpr std::u16string_view Units = u"元圓兩錢分釐厘角毫石斗升斤擔文圆两钱担";
constexpr std::u16string_view UnitsPlaces[] = {u"個位", u"个位"};

// A stack is at least this much taller than wide (in tenths); one character seldom is.
constexpr int StackAspectTenths = 15;
// A piece of a stack is between these shares (in tenths) of the stack's width tall.
constexpr int ShortestPieceTenths = 4;
constexpr int TallestPieceTenths = 18;

// A half-open range; it holds no ink when end is not beyond begin.
struct Span
{
    int begin = 0;
    int end = 0;
};

// The ink's extent along one axis of the gray picture's part [x0, x1) x [y0, y1).
Span inkRows(const std::uint8_t *gray, int width, int x0, int x1, int y0, int y1, int threshold)
{
    // Starting with the ends swapped makes a part without ink come back with end <= begin, which
    // the callers test for.
    Span span{y1, y0};
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *row = gray + static_cast<std::size_t>(y) * width;
        if (std::any_of(row + x0, row + x1, [&](std::uint8_t v) { return v < threshold; })) {
            span.begin = std::min(span.begin, y);
            span.end = y + 1;
        }
    }
    return span;
}

Span inkColumns(const std::uint8_t *gray, int width, int x0, int x1, int y0, int y1, int threshold)
{
    Span span{x1, x0};
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *row = gray + static_cast<std::size_t>(y) * width;
        for (int x = x0; x < x1; ++x)
            if (row[x] < threshold) {
                span.begin = std::min(span.begin, x);
                span.end = std::max(span.end, x + 1);
            }
    }
    return span;
}

// Where to cut a stack of `height` rows, `width` wide, whose rows hold `ink` ink pixels each:
// the cuts that make pieces closest to square, a cut through ink costing by the ink it crosses.
std::vector<int> stackCuts(const std::vector<int> &ink, int width)
{
    const int height = static_cast<int>(ink.size());
    // For a width of 20 a piece is 8 to 36 rows tall.
    const int shortest = std::max(1, width * ShortestPieceTenths / 10);
    const int tallest = std::max(shortest + 1, width * TallestPieceTenths / 10);
    // A piece is judged by the rows its ink spans, not the blank rows cut with it.
    std::vector<int> firstInk(height + 1, height);
    // firstInk[y] is the first ink row at or below y, and lastInk[y] the last one above y, so the
    // ink span of a piece is found without scanning it again.
    std::vector<int> lastInk(height + 1, -1);
    for (int y = height - 1; y >= 0; --y)
        firstInk[y] = ink[y] > 0 ? y : firstInk[y + 1];
    for (int y = 1; y <= height; ++y)
        lastInk[y] = ink[y - 1] > 0 ? y - 1 : lastInk[y - 1];
    const auto pieceCost = [&](int start, int end) {
        // A piece with no ink gets a count below 1 here, as its first ink lies past its end, and
        // so is refused as too short.
        const int rows = lastInk[end] - firstInk[start] + 1;
        if (rows < shortest)
            return std::numeric_limits<double>::infinity();
        // The squared logarithm is 0 for a square piece and penalises twice as tall and half as
        // tall alike. At width 20, 30 rows cost about 0.16 and 40 rows about 0.48.
        const double ratio = std::log(static_cast<double>(rows) / width);
        return ratio * ratio;
    };
    // A cut through paper costs the less the wider the blank it lies in (a quarter of a
    // character's width and more costs nothing), so that the blanks between characters are
    // cut rather than those inside one (元, 百), and a tall character stays whole.
    std::vector<int> blank(height, 0);
    for (int y = 0; y < height;) {
        int end = y;
        while (end < height && ink[end] == 0)
            ++end;
        std::fill(blank.begin() + y, blank.begin() + end, end - y);
        // On an ink row end equals y, so the y + 1 is what keeps the loop moving.
        y = std::max(end, y + 1);
    }
    const double wideBlank = std::max(1.0, width / 4.0);
    const auto cutCost = [&](int y) {
        // At width 20 a blank of 5 rows or more is free, a blank of 2 rows costs 0.3 * (1 - 2/5) =
        // 0.18, and a row with 5 ink pixels costs 0.3 + 1 = 1.3.
        return 0.3 * (1.0 - std::min(1.0, blank[y] / wideBlank)) + 4.0 * ink[y] / width;
    };
    constexpr double None = std::numeric_limits<double>::infinity();
    // best[y] is the least cost of dividing the first y rows into whole pieces, and from[y] the
    // row where the last of those pieces starts. Row 0 costs nothing; a row that no division
    // reaches stays infinite.
    std::vector<double> best(height + 1, None);
    std::vector<int> from(height + 1, -1);
    best[0] = 0;
    for (int y = 1; y <= height; ++y) {
        // The bottom of the stack is an end, not a cut, so it costs nothing.
        const double cut = y < height ? cutCost(y) : 0.0;
        for (int start = std::max(0, y - tallest); start <= y - shortest; ++start) {
            if (best[start] == None)
                continue;
            const double cost = best[start] + pieceCost(start, y) + cut;
            if (cost < best[y]) {
                best[y] = cost;
                from[y] = start;
            }
        }
    }
    std::vector<int> cuts;
    // An empty result means either that no division fits the height limits or, further down, that
    // one single piece was the cheapest. The caller treats both as no stack.
    if (best[height] == None)
        return cuts;
    // The chain is followed from the bottom up until it reaches row 0, which is not itself a cut,
    // hence the reversal afterwards.
    for (int y = from[height]; y > 0; y = from[y])
        cuts.push_back(y);
    std::reverse(cuts.begin(), cuts.end());
    return cuts;
}

// The greedy CTC reading of the place model's output (ClassCount() rows of line::FrameCount),
// and in lowest the least, over its characters, of their mean probability over their frames.
std::u16string greedyText(const float *logits, float &lowest)
{
    std::u16string text;
    lowest = 1;
    for (const line::CtcRun &run : line::GreedyRuns(logits, line::FrameCount, int(ClassCount()),
                                                    1, line::FrameCount)) {
        if (run.label == 0)
            continue;
        // Label 0 is the CTC blank, so label k stands for the character at k - 1.
        text += Characters()[std::size_t(run.label) - 1];
        // Taking the least over the characters lets one doubtful character pull down the
        // confidence of the whole text.
        lowest = std::min(lowest, float(run.probability / (run.endFrame - run.firstFrame)));
    }
    return text;
}

} // namespace

// The position of a character fixes its output class, so reordering or inserting here changes what
// the model's output is read as. The 32 characters and the blank make 33 classes.
std::u16string_view Characters() noexcept
{
    return u"十百千萬億拾佰仟万亿個个位元圓兩錢分釐厘角毫石斗升斤擔文圆两钱担";
}

std::size_t ClassCount() noexcept
{
    return Characters().size() + 1;
}

// Turns characters written one above another into a single line, left to right. An empty result
// means the picture is not such a stack, and width and height are then untouched; otherwise they
// become the new picture's size. Rows must follow each other without padding, since width is also
// the stride.
std::vector<std::uint8_t> LayOutStack(const std::uint8_t *gray, int &width, int &height,
                                      int inkThreshold)
{
    std::vector<std::uint8_t> laidOut;
    if (gray == nullptr || width <= 0 || height <= 0)
        return laidOut;
    const Span rows = inkRows(gray, width, 0, width, 0, height, inkThreshold);
    const Span columns = inkColumns(gray, width, 0, width, 0, height, inkThreshold);
    const int inkW = columns.end - columns.begin;
    const int inkH = rows.end - rows.begin;
    if (inkW <= 0 || inkH <= inkW)
        return laidOut; // wider than tall: a row

    // The width of one character: the ink's extent across a row, taken over the rows at a high
    // share, so that a stack drifting sideways, or a character with a wide stroke, counts little.
    std::vector<int> ink(inkH, 0);
    std::vector<int> extents;
    for (int y = 0; y < inkH; ++y) {
        const std::uint8_t *row = gray + static_cast<std::size_t>(rows.begin + y) * width;
        int first = -1;
        int last = -1;
        for (int x = columns.begin; x < columns.end; ++x)
            if (row[x] < inkThreshold) {
                ++ink[y];
                first = first < 0 ? x : first;
                last = x;
            }
        if (first >= 0)
            extents.push_back(last - first + 1);
    }
    // With 40 inked rows this is index 36, so about a tenth of the rows may be wider without
    // affecting the width. Ink was found above, so extents is not empty and the index stays inside
    // it.
    const auto share = extents.begin() + static_cast<std::ptrdiff_t>(extents.size() * 9 / 10);
    std::nth_element(extents.begin(), share, extents.end());
    const int characterW = std::max(1, *share);
    // A character 30 pixels wide needs at least 45 rows of ink to count as a stack. The products
    // are taken in 64 bits so that they cannot overflow.
    if (static_cast<std::int64_t>(inkH) * 10 <
        static_cast<std::int64_t>(characterW) * StackAspectTenths)
        return laidOut;
    std::vector<int> cuts = stackCuts(ink, characterW);
    if (cuts.empty())
        return laidOut;

    // Each piece cropped to its own ink, then side by side, centred on one middle line.
    std::vector<Span> pieceRows;
    std::vector<Span> pieceColumns;
    // With both ends added, each neighbouring pair of entries bounds one piece. The cuts count
    // from the first ink row, so rows.begin is added back below.
    cuts.insert(cuts.begin(), 0);
    cuts.push_back(inkH);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const int y0 = rows.begin + cuts[i];
        const int y1 = rows.begin + cuts[i + 1];
        const Span r = inkRows(gray, width, columns.begin, columns.end, y0, y1, inkThreshold);
        if (r.end <= r.begin)
            continue;
        pieceRows.push_back(r);
        pieceColumns.push_back(
            inkColumns(gray, width, columns.begin, columns.end, r.begin, r.end, inkThreshold));
    }
    if (pieceRows.size() < 2)
        return laidOut;
    const int gap = std::max(1, characterW / 6);
    // The first gap is the left margin, and each piece brings the gap to its right. Pieces 24 and
    // 20 wide with a gap of 4 need 4 + 24 + 4 + 20 + 4 = 56 columns.
    int outW = gap;
    int outH = 0;
    for (std::size_t i = 0; i < pieceRows.size(); ++i) {
        outW += pieceColumns[i].end - pieceColumns[i].begin + gap;
        outH = std::max(outH, pieceRows[i].end - pieceRows[i].begin);
    }
    outH += 2 * gap;
    laidOut.assign(static_cast<std::size_t>(outW) * outH, 255);
    int x = gap;
    for (std::size_t i = 0; i < pieceRows.size(); ++i) {
        const int pieceW = pieceColumns[i].end - pieceColumns[i].begin;
        const int pieceH = pieceRows[i].end - pieceRows[i].begin;
        // outH is the tallest piece plus two gaps, so at least one gap of paper stays above and
        // below each piece.
        const int top = (outH - pieceH) / 2;
        for (int y = 0; y < pieceH; ++y) {
            const std::uint8_t *from = gray +
                                       static_cast<std::size_t>(pieceRows[i].begin + y) * width +
                                       pieceColumns[i].begin;
            std::copy(from, from + pieceW,
                      laidOut.begin() + static_cast<std::ptrdiff_t>(top + y) * outW + x);
        }
        x += pieceW + gap;
    }
    // The size is replaced only now because the copying above still needs the old width as the
    // source's stride.
    width = outW;
    height = outH;
    return laidOut;
}

// Prepares a row in up to two passes: the first finds the ink's crop and threshold, and when the
// crop proves to be a stack, the laid-out line is prepared in its place.
line::PreparedLine Prepare(const PixelView &row)
{
    line::PreparedLine prepared = line::Prepare(row.data, row.width, row.height, row.channels,
                                                row.stride, MaxImagePixels, line::Layout::PlaceRow);
    if (prepared.status != line::Status::Ok)
        return prepared;
    // The stack is looked for in the crop, where line::Prepare() found the ink.
    const Box &crop = prepared.crop;
    // The crop is copied without padding because LayOutStack() takes the width as its stride.
    std::vector<std::uint8_t> cropped(static_cast<std::size_t>(crop.width) * crop.height);
    for (int y = 0; y < crop.height; ++y) {
        const auto from = prepared.gray.begin() +
                          static_cast<std::ptrdiff_t>(crop.y + y) * prepared.width + crop.x;
        std::copy(from, from + crop.width,
                  cropped.begin() + static_cast<std::ptrdiff_t>(y) * crop.width);
    }
    int width = crop.width;
    int height = crop.height;
    const std::vector<std::uint8_t> laidOut =
        LayOutStack(cropped.data(), width, height, prepared.inkThreshold);
    if (laidOut.empty())
        return prepared;
    return line::Prepare(laidOut.data(), width, height, 1, static_cast<std::size_t>(width),
                         MaxImagePixels, line::Layout::PlaceRow);
}

// Accepts a units place, or a small place and a group in that order with either one optional,
// followed by at most one unit. 拾萬元 gives place 十萬 and unit 元. An empty result means the text does
// not fit.
PlaceText ParsePlaceRow(std::u16string_view text)
{
    PlaceText parsed;
    std::u16string_view rest = text;
    for (std::u16string_view units : UnitsPlaces)
        if (rest.starts_with(units)) {
            parsed.place.assign(units.begin(), units.end());
            rest.remove_prefix(units.size());
        }
    if (parsed.place.empty() && !rest.empty()) {
        const std::size_t small = SmallPlaces.find(rest.front());
        if (small != std::u16string_view::npos) {
            // Formal numerals are stored in their plain form, so 拾 and 十 give the same place; the
            // group character is kept as written.
            parsed.place += PlainSmallPlaces[small];
            rest.remove_prefix(1);
        }
        if (!rest.empty() && Groups.find(rest.front()) != std::u16string_view::npos) {
            parsed.place += rest.front();
            rest.remove_prefix(1);
        }
    }
    if (rest.size() == 1 && Units.find(rest.front()) != std::u16string_view::npos) {
        parsed.unit = rest;
        rest.remove_prefix(1);
    }
    // Leftover characters refuse the whole text rather than a part of it: 萬十 stops after 萬 and is
    // rejected.
    if (!rest.empty() || (parsed.place.empty() && parsed.unit.empty()))
        return {};
    parsed.text = text;
    return parsed;
}

PlaceText ReadPlaceOutput(const float *logits, std::size_t count)
{
    // The count must match exactly, as the reading below goes through every class of every frame.
    if (logits == nullptr || count != ClassCount() * line::FrameCount)
        return {};
    float lowest = 1;
    PlaceText read = ParsePlaceRow(greedyText(logits, lowest));
    if (!read.text.empty())
        read.confidence = lowest;
    return read;
}

// The order is part of the contract: PlaceScores::words runs parallel to this list, and
// PlaceWord::word is an index into it. It is built once, on first use.
const std::vector<std::u16string> &Words()
{
    static const std::vector<std::u16string> words = [] {
        std::vector<std::u16string> places;
        // Index 0 means the part is absent, so 7 * 5 combinations less the empty one give 34
        // places, and the two units places make 36. Each comes bare and with 19 units, and the 19
        // units alone bring the list to 739 words.
        for (std::size_t small = 0; small <= SmallPlaces.size(); ++small)
            for (std::size_t group = 0; group <= Groups.size(); ++group) {
                std::u16string place;
                if (small > 0)
                    place += SmallPlaces[small - 1];
                if (group > 0)
                    place += Groups[group - 1];
                if (!place.empty())
                    places.push_back(std::move(place));
            }
        for (std::u16string_view units : UnitsPlaces)
            places.emplace_back(units);
        std::vector<std::u16string> all;
        for (const std::u16string &place : places) {
            all.push_back(place);
            for (char16_t unit : Units)
                all.push_back(place + unit);
        }
        for (char16_t unit : Units)
            all.emplace_back(1, unit);
        return all;
    }();
    return words;
}

// Gives the power of ten of a place, or -1 for text that is not one. An empty place, as left by a
// word that is only a unit, counts as the units place. 十萬 gives 1 + 4 = 5 and 千億 gives 3 + 8 = 11.
int PlaceExponent(std::u16string_view place) noexcept
{
    if (place.empty() || place == UnitsPlaces[0] || place == UnitsPlaces[1])
        return 0;
    int exponent = 0;
    const std::size_t small = SmallPlaces.find(place.front());
    if (small != std::u16string_view::npos) {
        exponent = static_cast<int>(small % 3) + 1;
        place.remove_prefix(1);
    }
    if (!place.empty()) {
        const std::size_t group = Groups.find(place.front());
        if (group == std::u16string_view::npos)
            return -1;
        exponent += group % 2 == 0 ? 4 : 8;
        place.remove_prefix(1);
    }
    return place.empty() ? exponent : -1;
}

PlaceScores ScorePlaceWords(const float *logits, std::size_t count)
{
    PlaceScores scores;
    const std::size_t classes = ClassCount();
    if (logits == nullptr || count != classes * line::FrameCount)
        return scores;
    const line::CtcFrames frames(logits, line::FrameCount, static_cast<int>(classes), 1,
                                 line::FrameCount);
    // An empty label sequence scores the chance that the row holds no character at all.
    scores.nothing = frames.LogProbability({});
    std::vector<int> labels;
    const auto labelsOf = [&](std::u16string_view text) {
        labels.clear();
        for (char16_t c : text)
            labels.push_back(static_cast<int>(Characters().find(c)) + 1);
        // The span points into the shared labels vector and holds only until the next call, so
        // each result is used at once.
        return std::span<const int>(labels);
    };
    for (const std::u16string &word : Words())
        scores.words.push_back(frames.LogProbability(labelsOf(word)));
    float lowest = 0;
    const std::u16string greedy = greedyText(logits, lowest);
    // A greedy reading outside the vocabulary is kept as a rival, so that ChooseWord() can lower
    // its confidence when the row seems to say something else.
    if (!greedy.empty() && ParsePlaceRow(greedy).text.empty())
        scores.other = frames.LogProbability(labelsOf(greedy));
    return scores;
}

PlaceWord ChooseWord(const PlaceScores &scores, double temperature, std::span<const double> weight,
                     bool wordOnly)
{
    PlaceWord chosen;
    // Written as a negation so that a NaN temperature is refused too.
    if (scores.empty() || !(temperature > 0))
        return chosen;
    // Weights of any other length, the empty span included, are ignored and each word counts
    // fully.
    const bool weighed = weight.size() == scores.words.size();
    const auto logOf = [&](std::size_t i) {
        const double w = weighed ? weight[i] : 1.0;
        // A weight multiplies a probability, so its logarithm is added to the scaled score; a
        // weight of zero rules the word out.
        return w > 0 ? scores.words[i] / temperature + std::log(w)
                     : -std::numeric_limits<double>::infinity();
    };
    // With wordOnly, nothing cannot be chosen, yet it still counts in the sum below and lowers the
    // posterior. Otherwise a word must beat it strictly, so a tie gives no word.
    double top = wordOnly ? -std::numeric_limits<double>::infinity() : scores.nothing / temperature;
    for (std::size_t i = 0; i < scores.words.size(); ++i)
        if (logOf(i) > top) {
            top = logOf(i);
            chosen.word = static_cast<int>(i);
        }
    // The rival may outscore the choice but is never chosen itself. Scaling by the larger of the
    // two keeps the exponentials in range when it does.
    const double rival = std::max(top, scores.other / temperature);
    double sum = std::exp(scores.nothing / temperature - rival) +
                 std::exp(scores.other / temperature - rival);
    for (std::size_t i = 0; i < scores.words.size(); ++i)
        sum += std::exp(logOf(i) - rival);
    // Moves the sum from the rival's scale to the choice's. With shares of 0.3 for the word, 0.1
    // for nothing and 0.6 for the other reading, the sum is 1 / 0.6, times 0.6 / 0.3 makes 3.33,
    // and the posterior is 0.3.
    sum *= std::exp(rival - top);
    chosen.posterior = 1.0 / sum;
    // When nothing was chosen the row stays empty, and posterior is then the share of nothing.
    if (chosen.word >= 0) {
        chosen.row = ParsePlaceRow(Words()[chosen.word]);
        chosen.row.confidence = static_cast<float>(chosen.posterior);
    }
    return chosen;
}

} // namespace quenzar::recognition::place

// SPDX-License-Identifier: MIT
#include "page/Page.h"

#include "page/PageBounds.h"
#include "page/PageFinder.h"
#include "page/PlaceChoice.h"
#include "picture/PictureFault.h"
#include "page/PlaceRow.h"
#include "page/PlaceValue.h"
#include "SuzhouEncoder.h"
#include "WrittenAmount.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace quenzar::recognition {

namespace {

// Digits a row must read as to be an amount on its own; shorter ones need a place row read.
constexpr std::size_t SureDigits = 3;
// The lowest glyph confidence of an amount kept for its digits alone, and of a short one.
constexpr float RowConfidence = 0.5f;
constexpr float ShortRowConfidence = 0.9f;
// The lowest confidence of a place row's word that gives a value: below it, the place is unknown.
constexpr float PlaceRowConfidence = 0.5f;
// A picture this small and no higher than wide is also read whole, as a cut line.
constexpr std::int64_t SmallPicture = 1'000'000;

struct Candidate
{
    Box box; // the crop read, in the page
    std::vector<int> blobs;
    // Wide gaps inside the row: a row whose pieces are proposed too.
    int gaps = 0;
    // The whole picture of a cut line, read when no row of it reads as an amount.
    bool cutLine = false;
    int glyphHeight = 0;
    Reading reading;
    bool read = false;
};

struct Chosen
{
    int candidate = 0;
    std::optional<Box> placeBox;
    std::vector<int> placeBlobs;
    int placeLine = -1;
    bool placeRead = false;
    place::PlaceScores scores;
};

Box padded(const Box &box, int across, int down, int width, int height)
{
    const int x0 = std::max(0, box.x - across);
    const int y0 = std::max(0, box.y - down);
    const int x1 = std::min(width, box.x + box.width + across);
    const int y1 = std::min(height, box.y + box.height + down);
    return {x0, y0, x1 - x0, y1 - y0};
}

Box unionOf(const page::Ink &ink, const std::vector<int> &blobs)
{
    Box box = ink.blobs[blobs.front()].box;
    for (int i : blobs)
        box = Union(box, ink.blobs[i].box);
    return box;
}

std::int64_t overlap(const Box &a, const Box &b)
{
    return Intersection(a, b).area();
}

std::int64_t areaOf(const Box &box)
{
    return box.area();
}

line::PreparedLine prepareCrop(const page::GrayImage &crop)
{
    return line::Prepare(crop.pixels.data(), crop.width, crop.height, 1,
                         static_cast<std::size_t>(crop.width), MaxImagePixels);
}

// Bands of boxes along one axis (across for columns, down for lines): two boxes share a band when
// they overlap along it by half the narrower. Bands in order along the axis.
struct Band
{
    int from;
    int to;
    std::vector<std::size_t> members;
};

std::vector<Band> bandsOf(const std::vector<PageAmount> &amounts,
                          const std::vector<std::size_t> &which, bool across)
{
    const auto from = [&](std::size_t i) { return across ? amounts[i].box.x : amounts[i].box.y; };
    const auto to = [&](std::size_t i) {
        return across ? amounts[i].box.x + amounts[i].box.width
                      : amounts[i].box.y + amounts[i].box.height;
    };
    std::vector<std::size_t> order(which);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return from(a) < from(b); });
    std::vector<Band> bands;
    for (std::size_t i : order) {
        Band *joined = nullptr;
        for (Band &band : bands) {
            const int shared = std::min(to(i), band.to) - std::max(from(i), band.from);
            if (shared * 2 >= std::min(to(i) - from(i), band.to - band.from)) {
                joined = &band;
                break;
            }
        }
        if (joined == nullptr) {
            bands.push_back({from(i), to(i), {}});
            joined = &bands.back();
        }
        joined->from = std::min(joined->from, from(i));
        joined->to = std::max(joined->to, to(i));
        joined->members.push_back(i);
    }
    std::sort(bands.begin(), bands.end(),
              [](const Band &a, const Band &b) { return a.from < b.from; });
    return bands;
}

// The pages of a spread, left to right: the amounts' columns (bands across) part where the step
// from the middle of one to the next is far wider than the page's usual step (wider than three
// steps and a half: a column or two without an amount is no gutter), at the widest such step.
std::vector<std::vector<std::size_t>> pagesOf(const std::vector<PageAmount> &amounts)
{
    std::vector<std::size_t> all(amounts.size());
    std::iota(all.begin(), all.end(), 0);
    const std::vector<Band> bands = bandsOf(amounts, all, true);
    std::vector<int> steps;
    for (std::size_t k = 1; k < bands.size(); ++k)
        steps.push_back(bands[k].from + bands[k].to - bands[k - 1].from - bands[k - 1].to);
    std::vector<std::vector<std::size_t>> pages(1);
    if (steps.size() >= 2) {
        std::vector<int> sorted(steps);
        std::sort(sorted.begin(), sorted.end());
        const int usual = std::max(1, sorted[(sorted.size() - 1) / 2]);
        int widest = 0;
        std::size_t at = 0;
        for (std::size_t k = 0; k < steps.size(); ++k)
            if (steps[k] > widest)
                widest = steps[k], at = k + 1;
        if (widest * 2 > 7 * usual) {
            for (std::size_t k = 0; k < bands.size(); ++k) {
                if (k == at)
                    pages.emplace_back();
                pages.back().insert(pages.back().end(), bands[k].members.begin(),
                                    bands[k].members.end());
            }
            return pages;
        }
    }
    pages.front() = all;
    return pages;
}

// The registers of a page written in columns, top to bottom: the bands down the page that hold
// amounts of two columns or more; a band of one column's amounts goes with the register above it
// (below, for the first), so that a page whose amounts stand at any height in its columns is one
// register.
std::vector<std::vector<std::size_t>> registersOf(const std::vector<PageAmount> &amounts,
                                                  const std::vector<std::size_t> &page)
{
    std::vector<std::vector<std::size_t>> registers;
    std::vector<std::size_t> loose;
    for (const Band &band : bandsOf(amounts, page, false)) {
        const bool several = bandsOf(amounts, band.members, true).size() >= 2;
        if (!several) {
            if (registers.empty())
                loose.insert(loose.end(), band.members.begin(), band.members.end());
            else
                registers.back().insert(registers.back().end(), band.members.begin(),
                                        band.members.end());
            continue;
        }
        registers.push_back(band.members);
        registers.back().insert(registers.back().end(), loose.begin(), loose.end());
        loose.clear();
    }
    if (!loose.empty())
        registers.push_back(loose);
    return registers;
}

// The book's reading order. A page written in columns reads right to left: on a spread the right
// page first; on each page its registers top to bottom, each register's columns right to left,
// each column top to bottom (amounts side by side in one register of a ledger whose amounts are
// rows: right to left). A page written in lines reads left to right: the left page first, each
// page's lines top to bottom, each line left to right.
std::vector<std::size_t> readingOrder(const std::vector<PageAmount> &amounts, bool columns)
{
    std::vector<std::vector<std::size_t>> pages = pagesOf(amounts);
    if (columns)
        std::reverse(pages.begin(), pages.end());
    std::vector<std::size_t> result;
    for (const std::vector<std::size_t> &page : pages) {
        if (!columns) {
            for (Band &line : bandsOf(amounts, page, false)) {
                std::sort(line.members.begin(), line.members.end(),
                          [&](std::size_t a, std::size_t b) {
                              return amounts[a].box.x < amounts[b].box.x;
                          });
                result.insert(result.end(), line.members.begin(), line.members.end());
            }
            continue;
        }
        for (const std::vector<std::size_t> &tier : registersOf(amounts, page)) {
            std::vector<Band> bands = bandsOf(amounts, tier, true);
            for (auto band = bands.rbegin(); band != bands.rend(); ++band) {
                std::sort(band->members.begin(), band->members.end(),
                          [&](std::size_t a, std::size_t b) {
                              return amounts[a].box.y < amounts[b].box.y;
                          });
                result.insert(result.end(), band->members.begin(), band->members.end());
            }
        }
    }
    return result;
}

// The value of the digits over the place row by the rule of typed written amounts (拾 read as 十);
// empty when the place row does not make a written amount with them.
void valueOf(PageAmount &amount, const place::PlaceText &row)
{
    try {
        page::PlaceValue value = page::ValueOverPlace(amount.reading.digits, row);
        amount.value = std::move(value.value);
        amount.unit = std::move(value.unit);
        amount.place = row.place;
    } catch (const AmountError &) {
        amount.value.clear();
    }
}

} // namespace

struct PageSession::State
{
    int width = 0;
    int height = 0;
    page::Ink ink;
    std::vector<Candidate> candidates;
    std::vector<line::PreparedLine> digitLines;
    bool chosen = false;
    std::vector<Chosen> amounts;
    std::vector<line::PreparedLine> placeLines;

    // The driving: the stage, its batch and what of it has been given.
    enum class Stage { Whole, Rows, Places, Done } stage = Stage::Rows;
    PictureKind kind = PictureKind::Page;
    ModelBatch batch;
    std::vector<int> items; // the batch's candidates, or place lines
    std::vector<bool> given;
    std::size_t done = 0;

    void Start(Stage next);
    bool Complete() const { return std::find(given.begin(), given.end(), false) == given.end(); }
};

void PageSession::State::Start(Stage next)
{
    stage = next;
    batch.model = next == Stage::Places ? PageModel::Places : PageModel::Digits;
    batch.inputs.clear();
    items.clear();
    if (next == Stage::Whole) {
        items.push_back(0);
    } else if (next == Stage::Rows) {
        for (int i = 0; i < static_cast<int>(candidates.size()); ++i)
            if (!candidates[i].read)
                items.push_back(i);
    } else if (next == Stage::Places) {
        for (int i = 0; i < static_cast<int>(placeLines.size()); ++i)
            items.push_back(i);
    }
    for (int i : items)
        batch.inputs.push_back(next == Stage::Places ? &placeLines[i].input
                                                     : &digitLines[i].input);
    given.assign(items.size(), false);
}

PageSession::PageSession(const PixelView &page) : m_state(std::make_unique<State>())
{
    CheckPixels(page);

    State &state = *m_state;
    state.width = page.width;
    state.height = page.height;
    state.ink = page::FindInk(page);

    const std::vector<bool> noneTaken(state.ink.blobs.size(), false);
    // The bounds a picture cannot push past (PageBounds.h).
    std::size_t proposals = 0;
    std::int64_t cropPixels = 0;
    const auto propose = [&](const std::vector<int> &blobs, int glyphHeight, int gaps) {
        if (++proposals > page::MaxProposals || state.candidates.size() >= page::MaxCandidates)
            return;
        const Box ink = unionOf(state.ink, blobs);
        if (glyphHeight < 8 || ink.width * 5 < ink.height * 3)
            return;
        // Three digits at least are wider than high, and in two pieces unless quite wide: a
        // character of writing is about square. One or two digits are read only over a place
        // row, smaller than they are.
        const bool wide = ink.width * 4 >= ink.height * 5 &&
                          (blobs.size() >= 2 || ink.width >= ink.height * 3 / 2);
        if (!wide) {
            const std::vector<int> place =
                page::PlaceBlobs(state.ink, ink, ink.width, glyphHeight, noneTaken);
            if (place.empty())
                return;
            // Close under the row, lower than its glyphs, and starting under its first part.
            const Box under = unionOf(state.ink, place);
            if (under.height * 4 > ink.height * 3 || under.y > ink.y + ink.height + ink.height / 2 ||
                under.x + under.width / 2 > ink.x + ink.width * 3 / 5 + ink.height / 4)
                return;
        }
        Candidate candidate;
        candidate.box = padded(ink, glyphHeight / 8 + 1, glyphHeight / 6 + 1, state.ink.gray.width,
                               state.ink.gray.height);
        candidate.blobs = blobs;
        candidate.glyphHeight = glyphHeight;
        candidate.gaps = gaps;
        const std::int64_t pixels = areaOf(candidate.box);
        if (pixels > page::MaxCandidatePixels || cropPixels + pixels > page::MaxCropPixels)
            return;
        cropPixels += pixels;
        line::PreparedLine prepared =
            prepareCrop(page::CleanCrop(state.ink, candidate.box, blobs));
        if (prepared.status != line::Status::Ok)
            return;
        state.candidates.push_back(std::move(candidate));
        state.digitLines.push_back(std::move(prepared));
    };
    // A picture one line high is a cut line: read whole too, as a line is read on its own (the
    // rule is PageSession's, in Page.h).
    int tallest = 0;
    for (const page::Row &row : state.ink.rows)
        if (row.blobs.size() >= 2 || row.box.width >= row.box.height)
            tallest = std::max(tallest, row.box.height);
    const bool small = std::int64_t(page.width) * page.height <= SmallPicture;
    int top = page.height;
    int bottom = 0;
    int tallestPart = 0;
    int tallestBroad = 0; // of the parts at least a quarter as wide as high: no ruling
    for (const page::Blob &blob : state.ink.blobs) {
        top = std::min(top, blob.box.y);
        bottom = std::max(bottom, blob.box.y + blob.box.height);
        tallestPart = std::max(tallestPart, blob.box.height);
        if (blob.box.width * 4 >= blob.box.height)
            tallestBroad = std::max(tallestBroad, blob.box.height);
    }
    if ((tallest > 0 && page.height <= tallest * 3) ||
        (page.height <= tallestBroad * 3 && bottom - top <= tallestBroad * 2) ||
        (small && (page.width >= page.height || (bottom - top) * 2 <= tallestPart * 7))) {
        line::PreparedLine whole = line::Prepare(page.data, page.width, page.height,
                                                 page.channels, page.stride, MaxImagePixels);
        if (whole.status == line::Status::Ok) {
            Candidate candidate;
            candidate.box = {0, 0, page.width, page.height};
            candidate.cutLine = true;
            candidate.glyphHeight = tallest;
            for (const page::Row &row : state.ink.rows)
                candidate.blobs.insert(candidate.blobs.end(), row.blobs.begin(), row.blobs.end());
            state.candidates.push_back(std::move(candidate));
            state.digitLines.push_back(std::move(whole));
        }
    }
    std::vector<const page::Row *> proposed; // the rows that gave candidates
    for (const page::Row &row : state.ink.rows) {
        const std::size_t before = state.candidates.size();
        // The row cut at its wide gaps, for rows that join an amount to writing beside it.
        std::vector<std::vector<int>> pieces(1);
        int reach = state.ink.blobs[row.blobs.front()].box.x;
        for (int i : row.blobs) {
            const Box &b = state.ink.blobs[i].box;
            if (!pieces.back().empty() && b.x - reach > row.glyphHeight * 2 / 5)
                pieces.emplace_back();
            pieces.back().push_back(i);
            reach = std::max(reach, b.x + b.width);
        }
        propose(row.blobs, row.glyphHeight, static_cast<int>(pieces.size()) - 1);
        if (pieces.size() > 1 && pieces.size() <= page::MaxRowPieces)
            for (const std::vector<int> &piece : pieces)
                propose(piece, row.glyphHeight, 0);
        if (state.candidates.size() > before)
            proposed.push_back(&row);
    }
    // A cut line of one row that may be an amount, with nothing under it that may be its place
    // row, is read whole first, and needs no more when it reads so.
    bool wholeFirst = !state.candidates.empty() && state.candidates.front().cutLine &&
                      proposed.size() <= 1;
    if (wholeFirst && !proposed.empty()) {
        std::vector<bool> taken(state.ink.blobs.size(), false);
        for (int blob : proposed.front()->blobs)
            taken[blob] = true;
        wholeFirst = page::PlaceBlobs(state.ink, proposed.front()->box, proposed.front()->box.width,
                                      proposed.front()->glyphHeight, taken)
                         .empty();
    }
    state.Start(wholeFirst ? State::Stage::Whole : State::Stage::Rows);
}

PageSession::~PageSession() = default;
PageSession::PageSession(PageSession &&) noexcept = default;
PageSession &PageSession::operator=(PageSession &&) noexcept = default;

void PageSession::SetDigitLogits(std::size_t index, const float *logits, std::size_t count)
{
    Candidate &candidate = m_state->candidates.at(index);
    candidate.reading = ReadLineOutput(m_state->digitLines.at(index), logits, count);
    candidate.read = true;
    for (Glyph &glyph : candidate.reading.glyphs) {
        glyph.box.x += candidate.box.x;
        glyph.box.y += candidate.box.y;
    }
}

const std::vector<line::PreparedLine> &PageSession::PlaceLines()
{
    State &state = *m_state;
    if (state.chosen)
        return state.placeLines;
    state.chosen = true;

    // The candidates that read as numerals, the fuller reading first where they overlap.
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(state.candidates.size()); ++i) {
        const Reading &reading = state.candidates[i].reading;
        const float lowest = reading.confidence();
        if (reading.digits.empty() || state.candidates[i].cutLine)
            continue;
        if (reading.digits.size() >= SureDigits ? lowest >= RowConfidence
                                                : lowest >= ShortRowConfidence)
            order.push_back(i);
    }

    // A row read whole must read better than its pieces by more than a glyph a wide gap.
    const auto score = [&](int i) {
        float sum = -float(state.candidates[i].gaps);
        for (const Glyph &glyph : state.candidates[i].reading.glyphs)
            sum += glyph.confidence;
        return sum;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return score(a) > score(b); });
    std::vector<bool> taken(state.ink.blobs.size(), false);
    for (int i : order) {
        const Candidate &candidate = state.candidates[i];
        bool clash = false;
        for (const Chosen &kept : state.amounts) {
            const Box &other = state.candidates[kept.candidate].box;
            if (overlap(candidate.box, other) * 10 >
                std::min(areaOf(candidate.box), areaOf(other)) * 3)
                clash = true;
        }
        if (clash)
            continue;
        state.amounts.push_back({i, std::nullopt, {}, -1, false, {}});
        for (int blob : candidate.blobs)
            taken[blob] = true;
    }

    for (Chosen &amount : state.amounts) {
        const Candidate &candidate = state.candidates[amount.candidate];
        const Box rowInk = unionOf(state.ink, candidate.blobs);
        const Glyph &first = candidate.reading.glyphs.front();
        const int firstWidth = first.box.x + first.box.width - rowInk.x;
        amount.placeBlobs =
            page::PlaceBlobs(state.ink, rowInk, firstWidth, candidate.glyphHeight, taken);
        if (amount.placeBlobs.empty())
            continue;
        const Box placeInk = unionOf(state.ink, amount.placeBlobs);
        amount.placeBox = placeInk;
        const page::GrayImage crop = page::CleanCrop(
            state.ink,
            padded(placeInk, candidate.glyphHeight / 8 + 1, candidate.glyphHeight / 8 + 1,
                   state.ink.gray.width, state.ink.gray.height),
            amount.placeBlobs);
        const PixelView view{crop.pixels.data(), crop.width, crop.height, 1,
                             static_cast<std::size_t>(crop.width)};
        line::PreparedLine prepared = place::Prepare(view);
        if (prepared.status != line::Status::Ok)
            continue;
        prepared.gray.clear();
        prepared.gray.shrink_to_fit();
        amount.placeLine = static_cast<int>(state.placeLines.size());
        state.placeLines.push_back(std::move(prepared));
    }
    // A picture one line high is one cut line, read whole, unless a place row lies under an
    // amount of it: then its place rows are read (Finish() decides).
    const bool lineHigh = !state.candidates.empty() && state.candidates.front().cutLine;
    if (lineHigh &&
        std::none_of(state.amounts.begin(), state.amounts.end(),
                     [](const Chosen &amount) { return amount.placeBox.has_value(); })) {
        state.kind = PictureKind::Line;
        state.placeLines.clear();
        for (Chosen &amount : state.amounts)
            amount.placeLine = -1;
    }
    return state.placeLines;
}

void PageSession::SetPlaceLogits(std::size_t index, const float *logits, std::size_t count)
{
    for (Chosen &amount : m_state->amounts)
        if (amount.placeLine == static_cast<int>(index)) {
            amount.scores = place::ScorePlaceWords(logits, count);
            amount.placeRead = true;
        }
}

PageReading PageSession::Finish()
{
    State &state = *m_state;
    PlaceLines();
    PageReading reading;
    reading.width = state.width;
    reading.height = state.height;
    reading.layout = state.ink.columns ? PageLayout::Columns : PageLayout::Lines;
    reading.kind = state.kind;
    // A cut line is read whole, as a line alone is: its rows only when the whole reads as none.
    const auto cutLine = std::find_if(state.candidates.begin(), state.candidates.end(),
                                      [](const Candidate &c) { return c.cutLine; });
    const auto readWhole = [&] {
        reading.amounts.clear();
        PageAmount amount;
        amount.reading = cutLine->reading;
        const line::PreparedLine &whole = state.digitLines[cutLine - state.candidates.begin()];
        amount.box = cutLine->blobs.empty()
                         ? line::PictureRect(whole, whole.crop)
                         : page::PictureBox(state.ink, unionOf(state.ink, cutLine->blobs));
        amount.digitsConfidence = DigitsConfidence(amount.reading);
        amount.confidence = amount.digitsConfidence;
        reading.amounts.push_back(std::move(amount));
        reading.kind = PictureKind::Line;
        return reading;
    };
    const bool wholeRead = cutLine != state.candidates.end() && !cutLine->reading.digits.empty();
    if (state.kind == PictureKind::Line && wholeRead)
        return readWhole();

    // The place rows read together, the page's amounts of SureDigits and more teaching its
    // regularity.
    std::vector<page::PlaceEvidence> evidence;
    for (const Chosen &amount : state.amounts) {
        const std::size_t digits = state.candidates[amount.candidate].reading.digits.size();
        evidence.push_back({digits, amount.scores, digits >= SureDigits});
    }
    const std::vector<page::PlaceChoice> choices = page::ChoosePlaces(evidence);
    std::vector<Box> placeBoxes;
    for (std::size_t i = 0; i < state.amounts.size(); ++i)
        if (state.amounts[i].placeBox && !choices[i].word.row.text.empty())
            placeBoxes.push_back(*state.amounts[i].placeBox);
    for (std::size_t i = 0; i < state.amounts.size(); ++i) {
        const Chosen &chosen = state.amounts[i];
        const page::PlaceChoice &choice = choices[i];
        const Candidate &candidate = state.candidates[chosen.candidate];
        PageAmount amount;
        amount.reading = candidate.reading;
        amount.box = unionOf(state.ink, candidate.blobs);
        // A place row read as digits is not an amount of its own.
        bool insidePlace = false;
        for (const Box &box : placeBoxes)
            if (overlap(box, amount.box) * 2 > areaOf(amount.box))
                insidePlace = true;
        if (insidePlace)
            continue;
        amount.placeBox = chosen.placeBox;
        amount.placeConfidence = choice.word.row.confidence;
        if (!choice.word.row.text.empty() && amount.placeConfidence >= PlaceRowConfidence) {
            amount.placeRow = choice.word.row.text;
            valueOf(amount, choice.word.row);
        }
        amount.placeIrregular = !choice.agrees;
        if (amount.reading.digits.size() < SureDigits && amount.value.empty())
            continue;
        amount.digitsConfidence = DigitsConfidence(amount.reading);
        // The value's: none without a place row read.
        amount.confidence = amount.digitsConfidence * amount.placeConfidence;
        reading.amounts.push_back(std::move(amount));
    }
    // A picture one line high none of whose amounts has a value is one cut line.
    if (wholeRead && std::none_of(reading.amounts.begin(), reading.amounts.end(),
                                  [](const PageAmount &amount) { return !amount.value.empty(); }))
        return readWhole();
    // Put in order as the levelled page stands, then given in the picture's pixels.
    std::vector<PageAmount> ordered;
    for (std::size_t i : readingOrder(reading.amounts, state.ink.columns))
        ordered.push_back(std::move(reading.amounts[i]));
    reading.amounts = std::move(ordered);
    for (PageAmount &amount : reading.amounts) {
        amount.box = page::PictureBox(state.ink, amount.box);
        if (amount.placeBox)
            amount.placeBox = page::PictureBox(state.ink, *amount.placeBox);
        for (Glyph &glyph : amount.reading.glyphs)
            glyph.box = page::PictureBox(state.ink, glyph.box);
    }
    return reading;
}

std::vector<std::size_t> ReadingOrder(const std::vector<PageAmount> &amounts, PageLayout layout)
{
    return readingOrder(amounts, layout == PageLayout::Columns);
}

float DigitsConfidence(const Reading &reading) noexcept
{
    // The line's own probability of being read right: calibrated on held-out lines, it weighs
    // the least glyph and a glyph that may be missing already.
    return reading.digits.empty() ? 0.0f : reading.lineConfidence;
}

const ModelBatch &PageSession::Next()
{
    State &state = *m_state;
    using Stage = State::Stage;
    while (state.stage != Stage::Done && state.Complete()) {
        switch (state.stage) {
        case Stage::Whole:
            if (!state.candidates.front().reading.digits.empty()) {
                state.kind = PictureKind::Line;
                state.chosen = true;
                state.Start(Stage::Done);
            } else {
                state.Start(Stage::Rows);
            }
            break;
        case Stage::Rows:
            PlaceLines();
            state.Start(Stage::Places);
            break;
        default:
            state.Start(Stage::Done);
            break;
        }
    }
    return state.batch;
}

void PageSession::Give(std::size_t index, const float *logits, std::size_t count)
{
    State &state = *m_state;
    if (index >= state.items.size() || state.given[index])
        return;
    const int item = state.items[index];
    if (state.batch.model == PageModel::Places)
        SetPlaceLogits(std::size_t(item), logits, count);
    else
        SetDigitLogits(std::size_t(item), logits, count);
    state.given[index] = true;
    ++state.done;
}

std::size_t PageSession::RunsDone() const noexcept
{
    return m_state->done;
}

std::size_t PageSession::RunsKnown() const noexcept
{
    const State &state = *m_state;
    return state.done + std::size_t(std::count(state.given.begin(), state.given.end(), false));
}

PageReading ReadPage(const PixelView &page, const ModelRun &digits, const ModelRun &places,
                     const PageProgress &progress)
{
    PageSession session(page);
    for (const ModelBatch *batch = &session.Next(); !batch->empty(); batch = &session.Next()) {
        const ModelRun &run = batch->model == PageModel::Digits ? digits : places;
        if (!run)
            break;
        for (std::size_t i = 0; i < batch->inputs.size(); ++i) {
            if (progress && !progress(session.RunsDone(), session.RunsKnown()))
                throw PageReadingCancelled{};
            session.Give(i, run(*batch->inputs[i]));
        }
    }
    if (progress && !progress(session.RunsDone(), session.RunsKnown()))
        throw PageReadingCancelled{};
    return session.Finish();
}

} // namespace quenzar::recognition

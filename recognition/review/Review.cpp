// SPDX-License-Identifier: MIT
#include "review/Review.h"

#include "page/PlaceRow.h"
#include "page/PlaceValue.h"

#include "Blanks.h"
#include "SuzhouDecoder.h"
#include "SuzhouEncoder.h"
#include "Utf8Text.h"
#include "WrittenAmount.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quenzar::recognition::review {

namespace {

// Keeps the amounts read from a page while a person corrects, confirms, adds, deletes or moves
// them, with undo and redo. Each change is first worked out on copies, where bad input throws
// ReviewError, and then handed to push as a command whose steps hold an amount before and after.
// push, Undo and Redo all go through run and apply, the one path that changes the list and tells
// the observer. m_done counts the commands in force; those after it in m_commands are waiting for
// Redo. Edited and Confirmed do the work on a single amount and know nothing of the history.
struct RefusalWording
{
    ReviewRefusal refusal;
    const char *code;
    // May hold one "%s", which reasonOf fills with the error's detail.
    std::string_view reason;
};

// In the order of the enumeration.
constexpr std::array<RefusalWording, 10> Wordings = {{
    {ReviewRefusal::DigitsEmpty, "review-digits-empty", "holds no digit"},
    {ReviewRefusal::NotADigit, "review-not-a-digit",
     "holds '%s', which is no digit: only 0 to 9 or the digit glyphs"},
    {ReviewRefusal::TooManyDigits, "review-too-many-digits", "has more than 1000 digits"},
    {ReviewRefusal::TwoRows, "review-two-rows", "is more than one row"},
    {ReviewRefusal::NotAPlace, "review-not-a-place",
     "is not a place name with at most one unit after it"},
    {ReviewRefusal::NotAUnit, "review-not-a-unit", "is not a unit"},
    {ReviewRefusal::SuzhouEmpty, "review-suzhou-empty", "holds no written amount"},
    {ReviewRefusal::Amount, "review-amount", "is not a written amount"},
    {ReviewRefusal::NoSuchAmount, "review-no-such-amount", "is no amount of the page"},
    {ReviewRefusal::EmptyBox, "review-empty-box", "is a box of no pixel"},
}};

// The wordings are looked up by the refusal's number, so a row out of place would give another
// refusal's code. Checked while compiling. Only the rows present are compared: a refusal appended
// to the enumeration needs its row added too.
constexpr bool inOrder()
{
    for (std::size_t i = 0; i < Wordings.size(); ++i)
        if (static_cast<std::size_t>(Wordings[i].refusal) != i)
            return false;
    return true;
}
static_assert(inOrder());

std::string utf8(std::u16string_view text)
{
    std::string out;
    AppendUtf8(out, text);
    return out;
}

// A reason without a slot drops the detail, which can still be had from the error itself.
std::string reasonOf(ReviewRefusal refusal, const std::string &detail)
{
    std::string reason(ReviewRefusalReason(refusal));
    if (const auto slot = reason.find("%s"); slot != std::string::npos)
        reason.replace(slot, 2, detail);
    return reason;
}

// Takes blanks and line breaks off both ends and leaves those inside, so that multiline can still
// find a second row. Text of nothing else comes back empty.
std::u16string trimmed(std::u16string_view text)
{
    std::size_t from = 0;
    std::size_t to = text.size();
    while (from < to && (IsBlank(text[from]) || text[from] == u'\n' || text[from] == u'\r'))
        ++from;
    while (to > from && (IsBlank(text[to - 1]) || text[to - 1] == u'\n' || text[to - 1] == u'\r'))
        --to;
    return std::u16string(text.substr(from, to - from));
}

bool multiline(std::u16string_view text)
{
    return text.find(u'\n') != std::u16string_view::npos ||
           text.find(u'\r') != std::u16string_view::npos;
}

// The character at @p at, a surrogate pair whole, in UTF-8.
std::string characterAt(std::u16string_view text, std::size_t at)
{
    // A high surrogate takes the unit after it along, since half a pair is no character to show.
    // One at the very end of the text is taken alone.
    const std::size_t length =
        (text[at] >= 0xD800 && text[at] < 0xDC00 && at + 1 < text.size()) ? 2 : 1;
    return utf8(text.substr(at, length));
}

// Typed digits as ASCII: 0 to 9, fullwidth ０ to ９ and the digit glyphs.
std::string typedDigits(std::u16string_view text)
{
    // Only the ends are trimmed: a blank between two digits is refused as NotADigit.
    const std::u16string typed = trimmed(text);
    if (typed.empty())
        throw ReviewError(ReviewRefusal::DigitsEmpty, typed);
    std::string digits;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const char16_t c = typed[i];
        if (c >= u'0' && c <= u'9')
            digits += static_cast<char>(c);
        else if (c >= u'０' && c <= u'９')
            digits += static_cast<char>('0' + (c - u'０'));
        else if (const char digit = DecodeGlyph(c))
            digits += digit;
        else
            throw ReviewError(ReviewRefusal::NotADigit, typed, characterAt(typed, i));
    }
    // Counted after conversion, so each digit counts once however it was typed.
    if (digits.size() > MostAmountDigits)
        throw ReviewError(ReviewRefusal::TooManyDigits, typed);
    return digits;
}

// A place row checked against the vocabulary; empty stays empty.
place::PlaceText placeRowOf(const std::u16string &row)
{
    if (multiline(row))
        throw ReviewError(ReviewRefusal::TwoRows, row);
    if (row.empty())
        return {};
    // An empty text in the result is how ParsePlaceRow's refusal is recognized here.
    place::PlaceText parsed = place::ParsePlaceRow(row);
    if (parsed.text.empty())
        throw ReviewError(ReviewRefusal::NotAPlace, row);
    return parsed;
}

// The place row of @p amount without its unit, as written (拾萬 stays 拾萬).
std::u16string writtenPlace(const PageAmount &amount)
{
    std::u16string row = amount.placeRow;
    // The unit is cut only when the row really ends with it, because revalue may have set
    // amount.unit from the worked-out value and not from the row.
    if (!amount.unit.empty() && row.ends_with(amount.unit))
        row.resize(row.size() - amount.unit.size());
    return row;
}

// The glyph boxes of @p digits in @p box: the old ones kept when as many, else the box shared
// out along its longer side.
void setDigits(Reading &reading, const Box &box, const std::string &digits)
{
    // With the count unchanged the person has most likely replaced a digit in place, so the boxes
    // found by the reader still fit.
    if (reading.glyphs.size() != digits.size()) {
        reading.glyphs.assign(digits.size(), {});
        const bool across = box.width >= box.height;
        const int length = across ? box.width : box.height;
        const int count = static_cast<int>(digits.size());
        for (int i = 0; i < count; ++i) {
            // Both ends are computed from the whole length, so the boxes meet without gaps and the
            // last one ends at the edge. A length of 10 over 3 digits is cut at 0, 3, 6 and 10,
            // giving widths of 3, 3 and 4.
            const int from = length * i / count;
            const int to = length * (i + 1) / count;
            reading.glyphs[i].box = across ? Box{box.x + from, box.y, to - from, box.height}
                                           : Box{box.x, box.y + from, box.width, to - from};
        }
    }
    for (std::size_t i = 0; i < digits.size(); ++i)
        reading.glyphs[i].digit = digits[i] - '0';
    reading.digits = digits;
}

// The value of the amount's digits over its place row, as the reader works it out; a refusal
// of the rule is the person's to hear.
void revalue(PageAmount &amount, const place::PlaceText &row)
{
    amount.place = row.place;
    amount.unit = row.unit;
    // Cleared first, so that an amount without digits, or with neither place nor unit, does not
    // keep the value of its former text.
    amount.value.clear();
    if (amount.reading.digits.empty() || (row.place.empty() && row.unit.empty()))
        return;
    try {
        page::PlaceValue value = page::ValueOverPlace(amount.reading.digits, row);
        amount.value = std::move(value.value);
        amount.unit = std::move(value.unit);
    } catch (const AmountError &error) {
        // The rule's own detail and refusal travel along in the ReviewError, so a caller that
        // catches only ReviewError can still tell why.
        throw ReviewError(ReviewRefusal::Amount, page::PlaceRecord(amount.reading.digits, row),
                          error.detail(), error.refusal());
    }
}

// Marks an amount as vouched for by a person: full confidence throughout and no digit missing. The
// place confidence stays 0 when there is no place row to be confident of.
void sure(ReviewedAmount &reviewed, Status status)
{
    PageAmount &amount = reviewed.amount;
    for (Glyph &glyph : amount.reading.glyphs)
        glyph.confidence = 1;
    amount.reading.lineConfidence = 1;
    amount.reading.missingAt = -1;
    amount.digitsConfidence = 1;
    amount.placeConfidence = amount.placeRow.empty() ? 0 : 1;
    amount.confidence = 1;
    reviewed.status = status;
}

// Decides whether a change is worth a command. Status and confidence count, so typing the same
// digits over an amount merely read is still recorded as a correction, while repeating it on the
// corrected amount is not. Glyph boxes are not compared.
bool sameAmount(const ReviewedAmount &a, const ReviewedAmount &b)
{
    const PageAmount &x = a.amount;
    const PageAmount &y = b.amount;
    return a.status == b.status && a.added == b.added && x.reading.digits == y.reading.digits &&
           x.placeRow == y.placeRow && x.value == y.value && x.unit == y.unit && x.box == y.box &&
           x.placeBox == y.placeBox && x.confidence == y.confidence;
}

Box carried(const Box &box, const Box &from, const Box &to)
{
    // Nothing can be scaled from a box without size, and the divisions below would be by zero.
    if (from.empty())
        return box;
    // Scales a position from the old box to the new one. From x 10, width 20 to x 100, width 40,
    // position 15 becomes 100 + 5 * 40 / 20 = 110. The product is taken in long long, as int could
    // overflow.
    const auto map = [](int at, int start, int length, int newStart, int newLength) {
        return newStart + static_cast<int>(static_cast<long long>(at - start) * newLength / length);
    };
    const int x = map(box.x, from.x, from.width, to.x, to.width);
    const int y = map(box.y, from.y, from.height, to.y, to.height);
    // The far edges are mapped rather than the sizes, so two glyph boxes that share an edge still
    // share it after rounding.
    const int right = map(box.right(), from.x, from.width, to.x, to.width);
    const int bottom = map(box.bottom(), from.y, from.height, to.y, to.height);
    return {x, y, right - x, bottom - y};
}

} // namespace

// The refusal is used as an index without a check, so it must be one of the enumeration.
const char *ReviewRefusalCode(ReviewRefusal refusal) noexcept
{
    return Wordings[static_cast<std::size_t>(refusal)].code;
}

std::string_view ReviewRefusalReason(ReviewRefusal refusal) noexcept
{
    return Wordings[static_cast<std::size_t>(refusal)].reason;
}

const std::vector<ReviewRefusal> &AllReviewRefusals()
{
    // Built on the first call and kept, so the reference returned stays valid.
    static const std::vector<ReviewRefusal> all = [] {
        std::vector<ReviewRefusal> refusals;
        for (const RefusalWording &wording : Wordings)
            refusals.push_back(wording.refusal);
        return refusals;
    }();
    return all;
}

// The sentence is built in the base, before text and detail are moved into the members. For the
// text "12x" it starts "'12x' holds 'x', which is no digit".
ReviewError::ReviewError(ReviewRefusal refusal, std::u16string text, std::string detail,
                         std::optional<quenzar::Refusal> amountRefusal)
    : std::runtime_error("'" + utf8(text) + "' " + reasonOf(refusal, detail)), m_refusal(refusal),
      m_text(std::move(text)), m_detail(std::move(detail)), m_amountRefusal(amountRefusal)
{
}

// Works on a copy and throws on bad input, so the caller's amount stays as it was. Each case only
// settles the new digits and the new place row; the checks and the value come after the switch,
// alike for all fields.
ReviewedAmount Edited(const ReviewedAmount &reviewed, Field field, std::u16string_view text)
{
    ReviewedAmount edited = reviewed;
    PageAmount &amount = edited.amount;
    std::string digits = amount.reading.digits;
    std::u16string row = amount.placeRow;
    switch (field) {
    case Field::Digits:
        digits = typedDigits(text);
        break;
    case Field::Suzhou: {
        const std::u16string record = trimmed(text);
        if (record.empty())
            throw ReviewError(ReviewRefusal::SuzhouEmpty, record);
        // Run only for its refusal: the result is not used. The record is split by hand below
        // because the digits and the place row are kept apart.
        try {
            ReadAmount(record);
        } catch (const AmountError &error) {
            throw ReviewError(ReviewRefusal::Amount, record, error.detail(), error.refusal());
        }
        // The leading digit glyphs are the digits and the rest, trimmed, is the place row. Three
        // glyphs, a line break and 百元 give three digits and the row 百元.
        std::size_t end = 0;
        while (end < record.size() && DecodeGlyph(record[end]) != 0)
            ++end;
        // A sign, or 〸 〹 〺, which the rule takes but a digit row of glyphs does not hold.
        if (end == 0)
            throw ReviewError(ReviewRefusal::NotADigit, record, characterAt(record, 0));
        digits = typedDigits(std::u16string_view(record).substr(0, end));
        row = trimmed(std::u16string_view(record).substr(end));
        break;
    }
    case Field::PlaceRow:
        row = trimmed(text);
        break;
    case Field::Place: {
        const std::u16string place = trimmed(text);
        const place::PlaceText typed = placeRowOf(place);
        // A unit typed with the place wins; otherwise the amount keeps the one it had. Empty text
        // takes the place away and leaves the unit alone in the row.
        row = typed.unit.empty() ? place + amount.unit : place;
        break;
    }
    case Field::Unit: {
        const std::u16string unit = trimmed(text);
        if (multiline(unit))
            throw ReviewError(ReviewRefusal::TwoRows, unit);
        if (!unit.empty()) {
            const place::PlaceText typed = place::ParsePlaceRow(unit);
            // The text must parse as a unit by itself. 百元 is refused, as it brings a place with
            // it; empty text skips the check and removes the unit.
            if (typed.text.empty() || !typed.place.empty())
                throw ReviewError(ReviewRefusal::NotAUnit, unit);
        }
        // A row 百元 with the unit 兩 typed becomes 百兩.
        row = writtenPlace(amount) + unit;
        break;
    }
    }
    // The order matters: the row is checked before it is stored, revalue reads the digits that
    // setDigits stores, and sure comes last so that newly made glyphs get full confidence too.
    const place::PlaceText parsed = placeRowOf(row);
    amount.placeRow = row;
    setDigits(amount.reading, amount.box, digits);
    revalue(amount, parsed);
    sure(edited, Status::Corrected);
    return edited;
}

ReviewedAmount Confirmed(const ReviewedAmount &amount)
{
    ReviewedAmount confirmed = amount;
    sure(confirmed, Status::Confirmed);
    return confirmed;
}

std::u16string FieldText(const ReviewedAmount &reviewed, Field field)
{
    const PageAmount &amount = reviewed.amount;
    switch (field) {
    case Field::Digits:
        return {amount.reading.digits.begin(), amount.reading.digits.end()};
    case Field::Suzhou: {
        std::u16string text;
        // Digits as glyphs, then the place row on a line of its own: the same layout that Edited
        // splits for this field.
        AppendDigitGlyphs(text, amount.reading.digits, u'〇', true);
        if (!amount.placeRow.empty())
            text += u'\n' + amount.placeRow;
        return text;
    }
    case Field::PlaceRow:
        return amount.placeRow;
    case Field::Place:
        return writtenPlace(amount);
    case Field::Unit:
        return amount.unit;
    }
    return {};
}

Review::Review(PageReading reading)
    : m_width(reading.width), m_height(reading.height), m_layout(reading.layout)
{
    // The reading is the constructor's own copy, so its amounts are moved out. They all start as
    // Read and not added.
    m_amounts.reserve(reading.amounts.size());
    for (PageAmount &amount : reading.amounts)
        m_amounts.push_back({std::move(amount), Status::Read, false});
}

Review::Review(int width, int height, PageLayout layout, std::vector<ReviewedAmount> amounts)
    : m_width(width), m_height(height), m_layout(layout), m_amounts(std::move(amounts))
{
}

// The 9 places, the 13 units and then each place with each unit, 139 entries in that order.
std::vector<std::u16string> PlaceVocabulary()
{
    static const std::u16string_view places[] = {u"個位", u"十",   u"百",   u"千", u"萬",
                                                 u"十萬", u"百萬", u"千萬", u"億"};
    static const std::u16string_view units[] = {u"元", u"兩", u"錢", u"分", u"釐", u"角", u"毫",
                                                u"石", u"斗", u"升", u"斤", u"擔", u"文"};
    std::vector<std::u16string> vocabulary;
    for (const auto place : places)
        vocabulary.emplace_back(place);
    for (const auto unit : units)
        vocabulary.emplace_back(unit);
    for (const auto place : places)
        for (const auto unit : units)
            vocabulary.push_back(std::u16string(place) + std::u16string(unit));
    return vocabulary;
}

std::size_t Review::DoubtfulCount() const noexcept
{
    return static_cast<std::size_t>(std::count_if(
        m_amounts.begin(), m_amounts.end(), [](const ReviewedAmount &a) { return a.Doubtful(); }));
}

// Looks through the amounts in a circle, starting next to @p from. Of 5 amounts, going forward
// from 3 visits 4, 0, 1 and 2 and then gives up, so @p from itself is not offered again.
std::optional<std::size_t> Review::NextDoubtful(std::optional<std::size_t> from,
                                                bool forward) const noexcept
{
    const std::size_t count = m_amounts.size();
    if (count == 0)
        return {};
    // The loop steps before it looks. Without a start, forward therefore begins at the last amount
    // to visit 0 first, and backward at 0 to visit the last first. A start past the end is
    // clamped.
    std::size_t at = from ? std::min(*from, count - 1) : (forward ? count - 1 : 0);
    for (std::size_t step = 0; step < count; ++step) {
        at = forward ? (at + 1) % count : (at + count - 1) % count;
        if (from && at == *from)
            break;
        if (m_amounts[at].Doubtful())
            return at;
    }
    return {};
}

// Gives the amounts as they stand now, without their status. Corrected and Reviewed list theirs in
// the same order, so the three can be matched by index.
PageReading Review::Reading() const
{
    PageReading reading;
    reading.width = m_width;
    reading.height = m_height;
    reading.layout = m_layout;
    for (const ReviewedAmount &amount : m_amounts)
        reading.amounts.push_back(amount.amount);
    return reading;
}

std::vector<bool> Review::Corrected() const
{
    std::vector<bool> corrected;
    for (const ReviewedAmount &amount : m_amounts)
        corrected.push_back(amount.Corrected());
    return corrected;
}

std::vector<bool> Review::Reviewed() const
{
    std::vector<bool> reviewed;
    for (const ReviewedAmount &amount : m_amounts)
        reviewed.push_back(amount.Reviewed());
    return reviewed;
}

void Review::checkIndex(std::size_t index) const
{
    if (index >= m_amounts.size()) {
        // People count from one: index 4 is reported as amount 5.
        const std::string number = std::to_string(index + 1);
        throw ReviewError(ReviewRefusal::NoSuchAmount,
                          std::u16string(number.begin(), number.end()));
    }
}

bool Review::Edit(std::size_t index, Field field, std::u16string_view text)
{
    checkIndex(index);
    // Refusals are thrown here, before push, so a refused edit leaves both the amounts and the
    // history alone.
    ReviewedAmount edited = Edited(m_amounts[index], field, text);
    if (sameAmount(edited, m_amounts[index]))
        return false;
    push({CommandKind::Edit, {{index, m_amounts[index], std::move(edited)}}});
    return true;
}

bool Review::Confirm(std::size_t index)
{
    checkIndex(index);
    if (m_amounts[index].Reviewed())
        return false;
    push({CommandKind::Confirm, {{index, m_amounts[index], Confirmed(m_amounts[index])}}});
    return true;
}

std::size_t Review::Add(PageAmount amount)
{
    if (amount.box.empty())
        throw ReviewError(ReviewRefusal::EmptyBox, {});
    std::vector<PageAmount> all;
    all.reserve(m_amounts.size() + 1);
    for (const ReviewedAmount &reviewed : m_amounts)
        all.push_back(reviewed.amount);
    // Copied, not moved, because the amount itself goes into the command below. Its index in this
    // list is m_amounts.size(), which is what is looked for in the order.
    all.push_back(amount);
    const std::vector<std::size_t> order = ReadingOrder(all, m_layout);
    const auto at = std::find(order.begin(), order.end(), m_amounts.size());
    // After the amount that reads just before it, wherever that one stands now.
    const std::size_t index = at == order.begin() ? 0 : *(at - 1) + 1;
    push({CommandKind::Add,
          {{index, std::nullopt, ReviewedAmount{std::move(amount), Status::Read, true}}}});
    return index;
}

void Review::Delete(std::vector<std::size_t> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // All indexes are checked before anything is removed, so one bad index deletes nothing.
    for (const std::size_t index : indexes)
        checkIndex(index);
    if (indexes.empty())
        return;
    Command command{CommandKind::Delete, {}};
    // From the highest index down, so that removing one does not shift those still to go: 4, 1, 4
    // becomes the steps 4 and 1. Undo runs them backwards and puts 1 back before 4.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        command.steps.push_back({*it, m_amounts[*it], std::nullopt});
    push(std::move(command));
}

bool Review::MoveBox(std::size_t index, Box box, std::optional<Box> placeBox,
                     std::optional<PageAmount> reread)
{
    checkIndex(index);
    if (box.empty() || (placeBox && placeBox->empty()))
        throw ReviewError(ReviewRefusal::EmptyBox, {});
    ReviewedAmount moved = m_amounts[index];
    // A new reading replaces the old one whole and has to be reviewed again. Without one, digits
    // and status stay and the glyph boxes move with the box.
    if (reread) {
        moved.amount = std::move(*reread);
        moved.status = Status::Read;
    } else {
        // Must come before the new box is stored below, since carried needs the old one to scale
        // from.
        for (Glyph &glyph : moved.amount.reading.glyphs)
            glyph.box = carried(glyph.box, moved.amount.box, box);
    }
    moved.amount.box = box;
    // Set as given: leaving the place box out drops the one the amount had.
    moved.amount.placeBox = placeBox;
    if (sameAmount(moved, m_amounts[index]))
        return false;
    push({CommandKind::MoveBox, {{index, m_amounts[index], std::move(moved)}}});
    return true;
}

void Review::push(Command command)
{
    // A new change drops the undone commands, which could no longer be redone onto the amounts as
    // they now are.
    m_commands.resize(m_done);
    // A clean mark among the dropped commands can no longer be reached. With the mark at 3 and two
    // commands undone, m_done is 1 and the mark goes; a mark at 1 would stay.
    if (m_clean && *m_clean > m_done)
        m_clean.reset();
    m_commands.push_back(std::move(command));
    ++m_done;
    // run gets a reference into m_commands, so the observer it calls must not make a change of its
    // own meanwhile.
    run(m_commands.back(), true);
}

// Forward goes from before to after, backward the other way. A side without an amount means there
// was none, so an Add undone is a removal and a Delete undone an insertion.
void Review::apply(const Step &step, bool forward)
{
    const std::optional<ReviewedAmount> &to = forward ? step.after : step.before;
    const std::optional<ReviewedAmount> &from = forward ? step.before : step.after;
    Change change{Change::Kind::Replaced, step.index};
    if (!from)
        change.kind = Change::Kind::Inserted;
    else if (!to)
        change.kind = Change::Kind::Removed;
    // The observer is told twice: with false while the list is still as it was, and with true once
    // it has changed.
    if (m_observer)
        m_observer(change, false);
    switch (change.kind) {
    case Change::Kind::Replaced:
        m_amounts[step.index] = *to;
        break;
    case Change::Kind::Inserted:
        m_amounts.insert(m_amounts.begin() + static_cast<std::ptrdiff_t>(step.index), *to);
        break;
    case Change::Kind::Removed:
        m_amounts.erase(m_amounts.begin() + static_cast<std::ptrdiff_t>(step.index));
        break;
    }
    if (m_observer)
        m_observer(change, true);
}

std::optional<std::size_t> Review::run(const Command &command, bool forward)
{
    if (forward)
        for (const Step &step : command.steps)
            apply(step, true);
    else
        for (auto it = command.steps.rbegin(); it != command.steps.rend(); ++it)
            apply(*it, false);
    if (command.steps.empty())
        return {};
    std::size_t index = command.steps.front().index;
    for (const Step &step : command.steps)
        index = std::min(index, step.index);
    if (m_amounts.empty())
        return {};
    // The result is an amount to go to: the lowest index touched, or the last amount if that is
    // gone. Deleting 3 and 4 out of five gives 2, and an emptied list gives nothing.
    return std::min(index, m_amounts.size() - 1);
}

std::optional<std::size_t> Review::Undo()
{
    if (!CanUndo())
        return {};
    // Lowered first, so that m_done is the index of the command to take back. The command stays in
    // the list for Redo until push drops it.
    --m_done;
    return run(m_commands[m_done], false);
}

std::optional<std::size_t> Review::Redo()
{
    if (!CanRedo())
        return {};
    // The count is raised before run, as in push, so m_done already has its new value when the
    // observer is called.
    ++m_done;
    return run(m_commands[m_done - 1], true);
}

} // namespace quenzar::recognition::review

// SPDX-License-Identifier: MIT
#include "WrittenAmount.h"

#include "Blanks.h"
#include "SuzhouEncoder.h"
#include "SuzhouGlyphs.h"
#include "Utf8Text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace quenzar {

namespace {

constexpr char16_t Negative = u'負';
constexpr char16_t SimplifiedNegative = u'负';
constexpr char16_t Zero = u'〇';
constexpr char16_t FullwidthZero = u'０';
// 〸 〹 〺: ten, twenty and thirty.
constexpr char16_t Ten = u'\u3038';
constexpr char16_t Thirty = u'\u303A';
constexpr std::u16string_view UnitsPlace = u"個位";
constexpr std::u16string_view SimplifiedUnitsPlace = u"个位";

// The place names below ten thousand, then the groups of four places from 10^4 to 10^48.
constexpr std::array<char16_t, 3> SmallPlaces = {u'十', u'百', u'千'};
// The index plus one is the group number, and the group times four is the power of ten: 億 at index
// 1 is group 2, 10^8. Both tables must keep the same order, because groupOf() searches them with
// one index.
constexpr std::array<char16_t, 12> Groups = {u'萬', u'億', u'兆', u'京', u'垓', u'秭',
                                             u'穰', u'溝', u'澗', u'正', u'載', u'極'};
constexpr std::array<char16_t, 12> SimplifiedGroups = {u'万', u'亿', u'兆', u'京', u'垓', u'秭',
                                                       u'穰', u'沟', u'涧', u'正', u'载', u'极'};

constexpr bool isNegative(char16_t c) noexcept
{
    return c == Negative || c == SimplifiedNegative;
}

// True when @p text begins with the name of the units place, 個位 or 个位.
constexpr bool startsWithUnitsPlace(std::u16string_view text) noexcept
{
    return text.starts_with(UnitsPlace) || text.starts_with(SimplifiedUnitsPlace);
}

// The digit a glyph of the digits row stands for, or -1.
constexpr int glyphDigit(char16_t c) noexcept
{
    // The code points 〡 to 〩 are consecutive, so the offset gives the digit: 〥 is U+3025, hence 5.
    // The horizontal forms 一 二 三 are handled apart below.
    if (c >= u'\u3021' && c <= u'\u3029')
        return c - u'\u3021' + 1;
    switch (c) {
    case Zero:
    case FullwidthZero:
        return 0;
    case u'一':
        return 1;
    case u'二':
        return 2;
    case u'三':
        return 3;
    default:
        return -1;
    }
}

// Kept out of glyphDigit() because these glyphs carry a place as well as a digit; callers have to
// handle them separately.
constexpr bool isTens(char16_t c) noexcept
{
    return c >= Ten && c <= Thirty;
}

constexpr bool isDigitGlyph(char16_t c) noexcept
{
    return glyphDigit(c) >= 0 || isTens(c);
}

// The group 1 to 12 (10^4 to 10^48) that a sign names, or 0.
int groupOf(char16_t c) noexcept
{
    for (std::size_t i = 0; i < Groups.size(); ++i)
        if (c == Groups[i] || c == SimplifiedGroups[i])
            return static_cast<int>(i) + 1;
    return 0;
}

// 1 to 3 for 十 百 千, or 0.
int smallPlaceOf(char16_t c) noexcept
{
    for (std::size_t i = 0; i < SmallPlaces.size(); ++i)
        if (c == SmallPlaces[i])
            return static_cast<int>(i) + 1;
    return 0;
}

// One character is enough for all names but 個位 and 个位, since a single sign such as 千 or 萬 is
// already a place name.
bool startsPlaceName(std::u16string_view text) noexcept
{
    return !text.empty() &&
           (smallPlaceOf(text[0]) != 0 || groupOf(text[0]) != 0 || startsWithUnitsPlace(text));
}

// The place a place row begins with, and how many code units its name takes.
struct PlaceName
{
    std::size_t place = 0;
    std::size_t length = 0;
};

// Tries the longer names before the shorter ones. A row without a place name gives place 0 and
// length 0, so the whole row is then taken as the unit and the first digit stands at the units
// place.
PlaceName matchPlaceName(std::u16string_view row) noexcept
{
    // Both spellings are two code units long, so one size serves for either.
    if (startsWithUnitsPlace(row))
        return {0, UnitsPlace.size()};
    if (row.empty())
        return {};
    if (const int group = groupOf(row[0]))
        return {std::size_t(4 * group), 1};
    if (const int small = smallPlaceOf(row[0])) {
        // 十萬 is small place 1 and group 1, so 4 * 1 + 1 gives place 5. Without this look ahead, 十
        // alone would match and 萬 would end up in the unit.
        if (row.size() > 1)
            if (const int group = groupOf(row[1]))
                return {std::size_t(4 * group + small), 2};
        return {std::size_t(small), 1};
    }
    return {};
}

// The reverse of matchPlaceName(): place 5 is 1 within group 1 and gives 十萬, while place 0 appends
// nothing. The place must not exceed 51, the end of the tables, which the limit on integer digits
// in parseAmount() ensures.
void appendPlaceName(std::u16string &out, std::size_t place, bool simplified)
{
    const std::size_t within = place % 4;
    const std::size_t group = place / 4;
    if (within != 0)
        out.push_back(SmallPlaces[within - 1]);
    if (group != 0)
        out.push_back((simplified ? SimplifiedGroups : Groups)[group - 1]);
}

[[noreturn]] void rejectAmount(std::string_view amount, Refusal refusal)
{
    throw AmountError(std::string(amount), refusal);
}

// Why a record whose digits row should begin at @p at has no digits there, and the character
// that stands there instead when the reason names it.
std::pair<Refusal, std::string> whyNoDigits(std::u16string_view record, std::size_t at)
{
    // With no digit glyph anywhere in the record, the reason is about the record as a whole. The
    // later reasons apply when digits do exist but something stands in front of them.
    if (at == record.size() || record[at] == u'\n' ||
        std::none_of(record.begin(), record.end(), isDigitGlyph))
        return {record.size() > at && record[at] >= u'0' && record[at] <= u'9'
                    ? Refusal::AlreadyANumber
                    : Refusal::NoDigit,
                {}};
    // ReadAmount() has already skipped the blanks at the start, so a blank found here can only
    // follow a sign.
    if (IsBlank(record[at]))
        return {Refusal::BlankAfterSign, {}};
    if (startsPlaceName(record.substr(at)))
        return {Refusal::PlaceRowFirst, {}};
    // The character as it stands, both halves of a pair.
    std::size_t length = 1;
    // Taking half of a pair would put U+FFFD into the message instead of the character.
    if (record[at] >= 0xD800 && record[at] <= 0xDBFF && at + 1 < record.size() &&
        record[at + 1] >= 0xDC00 && record[at + 1] <= 0xDFFF)
        length = 2;
    std::string character;
    AppendUtf8(character, record.substr(at, length));
    return {Refusal::StrayCharacter, std::move(character)};
}

// A record is named with its rows joined by " / ", the way the notation is written on one line.
[[noreturn]] void rejectRecord(std::u16string_view record, Refusal refusal, std::string detail = {})
{
    std::string text;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = record.find(u'\n', start);
        // On the last row end is npos, and substr() cuts the oversized length down to what is
        // left.
        std::u16string_view row = record.substr(start, end - start);
        // A carriage return is dropped just where a line feed follows, as part of the line break;
        // at the end of the record it stays in the text.
        if (end != std::u16string_view::npos && row.ends_with(u'\r'))
            row.remove_suffix(1);
        AppendUtf8(text, row);
        if (end == std::u16string_view::npos)
            break;
        text += " / ";
        start = end + 1;
    }
    throw AmountError(std::move(text), refusal, std::move(detail));
}

[[noreturn]] void rejectUnit(std::u16string_view unit, Refusal refusal)
{
    std::string text;
    AppendUtf8(text, unit);
    throw AmountError(std::move(text), refusal);
}

// Why a unit is not allowed, or nothing: its record would read back otherwise.
std::optional<Refusal> unitFault(std::u16string_view unit) noexcept
{
    // A place name at the start of the unit would merge with the place row: 5 with a unit
    // beginning with 千 would read back as 5000.
    if (startsPlaceName(unit))
        return Refusal::UnitLikePlaceName;
    // ReadAmount() drops blanks from the unit and refuses a place row with a digit glyph, so
    // neither would survive a round trip.
    for (const char16_t c : unit) {
        if (IsBlank(c))
            return Refusal::UnitWithBlank;
        if (isDigitGlyph(c))
            return Refusal::UnitWithDigitGlyph;
    }
    return std::nullopt;
}

// The parts of an amount text: its sign, integer digits without leading zeros and fraction
// digits without trailing zeros.
struct Amount
{
    // The two views point into the text given to parseAmount(), which must outlive them. Both are
    // empty for zero, whatever its sign.
    bool negative = false;
    std::string_view integer;
    std::string_view fraction;
};

// Scans from left to right and cuts views without copying: " -007.50 " gives negative, integer "7"
// and fraction "5". Errors name the text as it was passed, blanks included.
Amount parseAmount(std::string_view text)
{
    std::string_view rest = text;
    while (const std::size_t blank = Utf8BlankLength(rest))
        rest.remove_prefix(blank);
    Amount amount;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        amount.negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    std::size_t i = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9')
        ++i;
    std::string_view integer = rest.substr(0, i);
    std::string_view fraction;
    if (i < rest.size() && rest[i] == '.') {
        const std::size_t start = ++i;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9')
            ++i;
        fraction = rest.substr(start, i - start);
    }
    rest.remove_prefix(i);
    while (const std::size_t blank = Utf8BlankLength(rest))
        rest.remove_prefix(blank);
    // Anything left over, such as a second point, is refused, and so is a text without digits.
    // "5." and ".5" both pass, as one digit on either side is enough.
    if (!rest.empty() || (integer.empty() && fraction.empty()))
        rejectAmount(text, Refusal::NotAnAmount);
    // Counted before the zeros are stripped, so leading and trailing zeros use up this limit, but
    // leading ones do not count towards the integer limit below.
    if (integer.size() + fraction.size() > MostAmountDigits)
        rejectAmount(text, Refusal::TooManyDigits);
    while (!integer.empty() && integer.front() == '0')
        integer.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    if (integer.size() > MostIntegerDigits)
        rejectAmount(text, Refusal::TooManyIntegerDigits);
    amount.integer = integer;
    amount.fraction = fraction;
    return amount;
}

} // namespace

// The base is initialised first and needs text and detail before they are moved away. The members
// follow in the order of their declaration, so m_detail has to stay ahead of m_reason, and m_text
// and m_reason ahead of m_message.
AmountError::AmountError(std::string text, Refusal refusal, std::string detail)
    : std::runtime_error("'" + text + "' " + RefusalText(refusal, {detail})),
      m_text(std::move(text)), m_refusal(refusal), m_detail(std::move(detail)),
      m_reason(RefusalText(refusal, {m_detail})), m_message("'" + m_text + "' " + m_reason)
{
}

void CheckAmountUnit(std::u16string_view unit)
{
    if (const auto fault = unitFault(unit))
        rejectUnit(unit, *fault);
}

bool IsAmountUnit(std::u16string_view unit) noexcept
{
    return !unitFault(unit).has_value();
}

WrittenAmount WriteAmount(std::string_view text, const AmountStyle &style)
{
    // The amount is parsed before the unit is checked, so when both are bad the error is about the
    // amount.
    const Amount amount = parseAmount(text);
    CheckAmountUnit(style.unit);
    const char16_t zero = style.fullwidthZero ? FullwidthZero : Zero;
    WrittenAmount written;

    // Zero gets no sign and no place name: "-0.00" is written as the zero glyph with the unit, if
    // there is one, as its place row.
    if (amount.integer.empty() && amount.fraction.empty()) {
        written.digits.push_back(zero);
        written.place = style.unit;
        return written;
    }

    // place is the power of ten of the first digit written. digits is a view of either the
    // caller's text or below, so below must not change once digits is set.
    std::size_t place = 0;
    std::string_view digits;
    std::string below; // "0" and the fraction digits of an amount below one
    if (!amount.integer.empty()) {
        place = amount.integer.size() - 1;
        if (amount.fraction.empty()) {
            digits = amount.integer;
            // Trailing zeros are implied by the place: 1500 keeps "15" at place 3. The loop needs
            // no test for empty, because the integer part begins with a nonzero digit.
            while (digits.back() == '0')
                digits.remove_suffix(1);
        } else {
            below.reserve(amount.integer.size() + amount.fraction.size());
            // The point is dropped, as the place of the first digit already fixes it: 12.5 becomes
            // "125" at place 1.
            below.append(amount.integer).append(amount.fraction);
            digits = below;
        }
    } else {
        below.reserve(1 + amount.fraction.size());
        // The zero holds the units place, so place stays 0: 0.05 becomes "005".
        below.push_back('0');
        below.append(amount.fraction);
        digits = below;
    }

    written.digits.reserve(1 + digits.size());
    if (amount.negative)
        written.digits.push_back(style.simplified ? SimplifiedNegative : Negative);
    // 20 was cut to "2" at place 1 and becomes 〹, which already says tens, so the place row holds
    // just the unit. 12 keeps two digits and takes the ordinary path.
    if (place == 1 && digits.size() == 1 && digits[0] >= '1' && digits[0] <= '3') {
        written.digits.push_back(static_cast<char16_t>(Ten + (digits[0] - '1')));
        written.place = style.unit;
        return written;
    }
    AppendDigitGlyphs(written.digits, digits, zero, true);

    written.place.reserve(2 + style.unit.size());
    appendPlaceName(written.place, place, style.simplified);
    // Here place is 0 and more digits follow, so they are a fraction. Without 個位, 0.5 would leave
    // the row "05" alone, which ReadAmount() would take for the integer 5.
    if (written.place.empty() && style.unit.empty() && digits.size() > 1)
        written.place = style.simplified ? SimplifiedUnitsPlace : UnitsPlace;
    written.place += style.unit;
    return written;
}

void AppendWrittenAmount(std::u16string &out, const WrittenAmount &written, bool oneLine)
{
    out += written.digits;
    if (written.place.empty())
        return;
    // The sign does not count as a glyph, so a negative single digit also keeps its place name
    // right behind it, with no separator.
    const std::size_t glyphs =
        written.digits.size() - (!written.digits.empty() && isNegative(written.digits[0]) ? 1 : 0);
    if (glyphs > 1)
        out.push_back(oneLine ? u' ' : u'\n');
    out += written.place;
}

std::u16string FormatWrittenAmount(const WrittenAmount &written, bool oneLine)
{
    std::u16string text;
    text.reserve(written.digits.size() + 1 + written.place.size());
    AppendWrittenAmount(text, written, oneLine);
    return text;
}

// Collects the digits, finds the place of the first one from the rest of the record, then splits
// the digits around the units place. Errors quote the whole record.
ReadResult ReadAmount(std::u16string_view record)
{
    // The digits row is the first row: a record that begins with an empty row has none.
    std::size_t i = 0;
    // The explicit test for a line feed keeps the scan within the first row.
    while (i < record.size() && IsBlank(record[i]) && record[i] != u'\n')
        ++i;
    bool negative = false;
    if (i < record.size() && (isNegative(record[i]) || record[i] == u'-')) {
        negative = true;
        ++i;
    }
    // The digits row as ASCII digits; a tens glyph stands for its digit one place above.
    std::string digits;
    bool tens = false;
    // A tens glyph stands alone: a digit glyph after it is left for the place row and refused
    // there, so 〸〢 is not read as 12.
    if (i < record.size() && isTens(record[i])) {
        digits.push_back(static_cast<char>('1' + (record[i] - Ten)));
        tens = true;
        ++i;
    } else {
        for (int d; i < record.size() && (d = glyphDigit(record[i])) >= 0; ++i)
            digits.push_back(static_cast<char>('0' + d));
    }
    if (digits.empty()) {
        auto [refusal, character] = whyNoDigits(record, i);
        rejectRecord(record, refusal, std::move(character));
    }

    // What follows the digits may sit on the same row or after one line feed. Just one is
    // consumed, so another in front of further text is reported as a third row.
    std::u16string_view row = record.substr(i);
    while (!row.empty() && IsBlank(row.front()) && row.front() != u'\n')
        row.remove_prefix(1);
    if (!row.empty() && row.front() == u'\n') {
        row.remove_prefix(1);
        while (!row.empty() && IsBlank(row.front()) && row.front() != u'\n')
            row.remove_prefix(1);
    }
    while (!row.empty() && IsBlank(row.back()))
        row.remove_suffix(1);
    for (const char16_t c : row) {
        if (c == u'\n')
            rejectRecord(record, Refusal::TooManyRows);
        if (isDigitGlyph(c))
            rejectRecord(record, Refusal::DigitInPlaceRow);
    }

    // Where the first digit stands.
    std::size_t place;
    ReadResult result;
    if (row.empty()) {
        // Without a place row the last digit is at the units place, so three digits start at place
        // 2. A tens glyph starts at place 1.
        place = tens ? 1 : digits.size() - 1;
    } else {
        const PlaceName name = matchPlaceName(row);
        // The tens glyph multiplies the named place by ten: 〹百 starts at place 3 and reads as
        // 2000.
        place = name.place + (tens ? 1 : 0);
        result.unit.reserve(row.size() - name.length);
        for (const char16_t c : row.substr(name.length))
            if (!IsBlank(c))
                result.unit.push_back(c);
    }

    // The integer part is the digits at the places from the first one's down to the units,
    // padded with zeros when the row ends above the units; the fraction is what follows.
    std::string_view integer(digits);
    std::string_view fraction;
    // place + 1 digits belong to the integer part: "125" at place 1 splits into "12" and "5".
    if (digits.size() > place + 1) {
        integer = integer.substr(0, place + 1);
        fraction = std::string_view(digits).substr(place + 1);
    }
    while (!integer.empty() && integer.front() == '0')
        integer.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    // Uses the count of digits read, not of those left after stripping, since leading zeros occupy
    // places too: "012" at place 3 needs one zero and gives 120. "15" at place 3 needs two and
    // gives 1500. A zero integer part needs none.
    const std::size_t padding =
        integer.empty() ? 0 : place + 1 - std::min(digits.size(), place + 1);
    const std::size_t integerDigits = integer.size() + padding;
    // 〸千極 starts at place 52 and is refused here, as it would take 53 integer digits.
    if (integerDigits > MostIntegerDigits)
        rejectRecord(record, Refusal::TooManyIntegerDigits);
    // The zero before the point of a value below one is not counted: .5 is an amount of one digit.
    if (integerDigits + fraction.size() > MostAmountDigits)
        rejectRecord(record, Refusal::TooManyDigits);

    std::string &value = result.value;
    value.reserve(2 + integerDigits + fraction.size());
    // A negative sign before zero is dropped, so zero reads as "0" in one form.
    if (negative && (integerDigits != 0 || !fraction.empty()))
        value.push_back('-');
    if (integerDigits == 0)
        value.push_back('0');
    value.append(integer);
    value.append(padding, '0');
    if (!fraction.empty()) {
        value.push_back('.');
        value.append(fraction);
    }
    return result;
}

void AppendReadResult(std::u16string &out, const ReadResult &result)
{
    // The value holds ASCII characters alone, so widening each char yields valid UTF-16.
    out.append(result.value.begin(), result.value.end());
    if (!result.unit.empty()) {
        out.push_back(u' ');
        out += result.unit;
    }
}

std::u16string FormatReadResult(const ReadResult &result)
{
    std::u16string text;
    AppendReadResult(text, result);
    return text;
}

// Follows the same steps as the start of ReadAmount(): blanks, one sign, then one tens glyph or a
// run of digits. The two must stay in step, or lines would be grouped differently from how they
// are read.
AmountRecordSplitter::Line AmountRecordSplitter::Classify(std::u16string_view line) noexcept
{
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    if (i == line.size())
        return Line::Blank;
    if (isNegative(line[i]) || line[i] == u'-')
        ++i;
    const std::size_t digits = i;
    if (i < line.size() && isTens(line[i])) {
        ++i;
    } else {
        while (i < line.size() && glyphDigit(line[i]) >= 0)
            ++i;
    }
    // No digits, perhaps just a sign: the line is passed on as it is, for ReadAmount() to refuse
    // with its reason.
    if (i == digits)
        return Line::Whole;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    // Text after the digits is already the place row, so such a line is complete and does not
    // claim the next one.
    return i == line.size() ? Line::AwaitsPlaceRow : Line::Whole;
}

// A false result makes push() deliver the waiting record without a place row and then classify
// this line afresh. That happens for a blank line as well as for the start of another amount.
bool AmountRecordSplitter::IsPlaceRowLine(std::u16string_view line) noexcept
{
    bool text = false;
    for (const char16_t c : line) {
        if (isDigitGlyph(c))
            return false;
        // The scan goes on after text is found, because a digit glyph further along still rules
        // the line out.
        text = text || !IsBlank(c);
    }
    return text;
}

} // namespace quenzar

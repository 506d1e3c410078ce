// SPDX-License-Identifier: MIT
#pragma once

#include "Messages.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenzar {

/// How WriteAmount() writes an amount.
struct AmountStyle
{
    /// Written after the place name; empty for none. See CheckAmountUnit() for what it may hold.
    std::u16string unit;
    /// The simplified characters: 负 for 負, 个位 for 個位, and 万 亿 沟 涧 载 极 in the place
    /// names instead of 萬 億 溝 澗 載 極.
    bool simplified = false;
    /// The zero as ０ (the window's zero) instead of 〇.
    bool fullwidthZero = false;
};

/// A written amount: the digits row, and the place row under its first digit (may be empty).
struct WrittenAmount
{
    std::u16string digits;
    std::u16string place;

    friend bool operator==(const WrittenAmount &, const WrittenAmount &) = default;
};

/**
 * @brief The error of a rejected amount, record or unit.
 *
 * Its message, in UTF-8, names the text and says what is wrong with it: "'1.2.3' is not an
 * amount". A record is named with its rows joined by " / ", the way the notation is written in
 * running text.
 */
class AmountError : public std::runtime_error
{
public:
    /// An error whose message is "'<text>' <reason>", the reason being RefusalText() of
    /// @p refusal with @p detail in it.
    AmountError(std::string text, Refusal refusal, std::string detail = {});

    /// The whole message; unlike what(), it keeps a NUL that the text may hold.
    const std::string &message() const noexcept { return m_message; }
    /// The text that the message names.
    const std::string &text() const noexcept { return m_text; }
    /// The message without the quoted text before it.
    const std::string &reason() const noexcept { return m_reason; }
    /// Why the text was refused.
    Refusal refusal() const noexcept { return m_refusal; }
    /// What the reason names besides the text: the character of Refusal::StrayCharacter, in
    /// UTF-8; empty for the others.
    const std::string &detail() const noexcept { return m_detail; }

private:
    std::string m_text;
    Refusal m_refusal;
    std::string m_detail;
    std::string m_reason;
    std::string m_message;
};

/// The most digits an amount text may hold.
inline constexpr std::size_t MostAmountDigits = 1000;
/// The most integer digits, leading zeros left out: the highest place is 千極, 10^51.
inline constexpr std::size_t MostIntegerDigits = 52;

/**
 * @brief Writes an amount in the two-row notation: a row of digits, and under its first digit
 * the place of that digit and the unit.
 *
 * @p amount is optional blanks (IsBlank()), an optional + or -, decimal digits with at most one
 * point (at least one digit in all) and optional blanks; at most MostAmountDigits digits, and at
 * most MostIntegerDigits integer digits once leading zeros are left out.
 *
 * The digits row holds the significant digits, from the first integer digit (or the 0 before the
 * point of an amount below one) to the last nonzero fraction digit, with 負 before them when
 * the amount is negative (负 when simplified); the alternation turns every second 〡 〢 〣 of a run
 * horizontal. A single 1, 2 or 3 at the tens place is written 〸 〹 〺. The place row is the name
 * of the first digit's place (none for the units place) followed by the unit; an amount with
 * fraction digits, no place name and no unit takes 個位 (个位), so that the row is never read as an
 * integer.
 *
 * @throws AmountError when @p amount is not an amount, or @p style's unit is not allowed.
 */
WrittenAmount WriteAmount(std::string_view amount, const AmountStyle &style = {});

/**
 * @brief The text of a written amount as `write` prints it.
 *
 * No place row: the digits alone. A single digit glyph (負 aside): the digits and the place row
 * on one line, as in 〥千 or 〸元. Otherwise two lines joined by u'\\n', or with @p oneLine the
 * two rows joined by one blank.
 */
std::u16string FormatWrittenAmount(const WrittenAmount &written, bool oneLine = false);

/// FormatWrittenAmount() appending to @p out, for callers that reuse one buffer for many amounts.
void AppendWrittenAmount(std::u16string &out, const WrittenAmount &written, bool oneLine = false);

/// What ReadAmount() made of a record.
struct ReadResult
{
    /// The decimal value in its shortest form: "-" when negative, no leading zeros but the one
    /// before a point, no trailing fraction zeros, no point for an integer.
    std::string value;
    /// The unit; empty for none.
    std::u16string unit;

    friend bool operator==(const ReadResult &, const ReadResult &) = default;
};

/**
 * @brief Reads one written amount.
 *
 * The digits row is an optional 負, 负 or -, then the glyphs 〇 ０ 〡 to 〩 and 一 二 三, or one of
 * 〸 〹 〺 alone (1, 2, 3 at the tens place). The place row follows on the same line after
 * optional blanks (IsBlank()), or on the next line. It starts with the longest place name that
 * matches (traditional, simplified, 個位 or 个位), the first digit's place; the rest, without its
 * blanks, is the unit. A place row without a place name puts the first digit at the units place; no
 * place row at all reads the digits as an integer.
 *
 * @throws AmountError for a record with no digit (also one that begins with an empty row), whose
 * message names what stands where the digits should begin: ASCII digits ("is already a
 * number"), a place name, or a character that is neither a digit glyph, a place name nor a
 * blank; a
 * digit glyph in the place row, a third row, or a value beyond what WriteAmount() takes: more than
 * MostIntegerDigits integer digits, or more than MostAmountDigits digits, the zero before the
 * point of a value below one not counted.
 */
ReadResult ReadAmount(std::u16string_view record);

/// The text of one read record as `read` prints it: the value, then a blank and the unit.
std::u16string FormatReadResult(const ReadResult &result);

/// FormatReadResult() appending to @p out.
void AppendReadResult(std::u16string &out, const ReadResult &result);

/**
 * @brief Checks a unit for WriteAmount(): it may hold no blank and no digit glyph, and may not
 * begin with a place name's first character or with 個位 or 个位, since its record would read back
 * otherwise. An empty unit is no unit.
 *
 * @throws AmountError naming the unit when it is not allowed.
 */
void CheckAmountUnit(std::u16string_view unit);

/// True when CheckAmountUnit() takes @p unit.
bool IsAmountUnit(std::u16string_view unit) noexcept;

/**
 * @brief Gathers lines into records as `read` takes them from standard input.
 *
 * A line that begins, after blanks, with 負, 负, - or a digit glyph starts a record. When nothing
 * follows its digits, the next line is its place row if that line holds text and no digit glyph.
 * Blank lines are passed over; every other line is a record of its own, which ReadAmount()
 * rejects.
 */
class AmountRecordSplitter
{
public:
    /**
     * @brief Takes line @p number (its line break left off) and calls @p sink (record text,
     * number of its first line) for every record it completes: none, one or two.
     */
    template <class Sink> void push(std::u16string_view line, std::uint64_t number, Sink &&sink)
    {
        if (m_waiting) {
            if (IsPlaceRowLine(line)) {
                m_record += u'\n';
                m_record += line;
                m_waiting = false;
                sink(std::u16string_view(m_record), m_first);
                return;
            }
            m_waiting = false;
            sink(std::u16string_view(m_record), m_first);
        }
        switch (Classify(line)) {
        case Line::Blank:
            return;
        case Line::AwaitsPlaceRow:
            m_record.assign(line);
            m_first = number;
            m_waiting = true;
            return;
        case Line::Whole:
            sink(line, number);
            return;
        }
    }

    /// Completes a record still waiting for its place row.
    template <class Sink> void finish(Sink &&sink)
    {
        if (m_waiting) {
            m_waiting = false;
            sink(std::u16string_view(m_record), m_first);
        }
    }

    /// What a line is to the gathering, when no record waits for its place row.
    enum class Line { Blank, AwaitsPlaceRow, Whole };
    static Line Classify(std::u16string_view line) noexcept;
    /// True when @p line holds text and no digit glyph.
    static bool IsPlaceRowLine(std::u16string_view line) noexcept;

private:
    std::u16string m_record;
    std::uint64_t m_first = 0;
    bool m_waiting = false;
};

} // namespace quenzar

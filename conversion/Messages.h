// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace quenzar {

/// The number of lines that one preview, or one export of a range, holds at most.
inline constexpr std::uint64_t PreviewCapacity = 8'000'000;

/**
 * @brief Why the core refused a text: each refusal has a stable code, which front-ends key their
 * own wordings by, beside the English reason that the core's messages give.
 */
enum class Refusal {
    NotAnInteger,         ///< the integer-reading rule rejects the text (EConvertError)
    NotAnAmount,          ///< an amount that is not digits with at most one point
    TooManyDigits,        ///< an amount or record of more than MostAmountDigits digits
    TooManyIntegerDigits, ///< an amount or record of more than MostIntegerDigits integer digits
    NoDigit,              ///< a record with no digit glyph where its digits should begin
    AlreadyANumber,       ///< a record that begins with ASCII digits
    BlankAfterSign,       ///< a record with a blank between its sign and its digits
    PlaceRowFirst,        ///< a record that begins with a place name
    StrayCharacter,       ///< a record that begins with another character: the detail
    TooManyRows,          ///< a record of more than two rows
    DigitInPlaceRow,      ///< a record with a digit glyph in its place row
    UnitLikePlaceName,    ///< a unit that begins like a place name
    UnitWithBlank,        ///< a unit that holds a blank
    UnitWithDigitGlyph,   ///< a unit that holds a digit glyph
    RangeTooLarge,        ///< a range of more lines than PreviewCapacity
};

/// The stable code of @p refusal, e.g. "amount-already-number".
const char *RefusalCode(Refusal refusal) noexcept;

/**
 * @brief The English reason of @p refusal, as messages give it after the quoted text ("is not an
 * amount"); "%s" stands for each detail, in order: the character of StrayCharacter, the count
 * and the capacity of RangeTooLarge, which is a whole message.
 */
std::string_view RefusalReason(Refusal refusal) noexcept;

/// RefusalReason() with @p details put in for its "%s", in order.
std::string RefusalText(Refusal refusal, std::initializer_list<std::string_view> details = {});

/// Every refusal, for tests that check that each has a wording.
std::span<const Refusal> AllRefusals() noexcept;

/// The message of a range of @p count lines, more than PreviewCapacity: "The range holds
/// <count> numbers, more than the 8000000 lines a preview can hold" (Refusal::RangeTooLarge).
std::string RangeCapacityMessage(std::uint64_t count);

/**
 * @brief A failure's message as the error display shows it: a full stop follows when the last
 * byte has a code above that of '.', which holds for every character above '.' in UTF-8 too.
 */
std::string ShownMessage(std::string message);

} // namespace quenzar

// SPDX-License-Identifier: MIT
#include "Messages.h"

#include "IntegerRule.h"

#include <array>

namespace quenzar {

namespace {

// Keeps the code and English reason of each refusal in one constant table and builds messages from
// it. The enumerator's value is the table index, so lookups need no search, and a compile-time
// check holds the rows to that order. RefusalText walks a reason and puts the details in its "%s"
// slots; RangeCapacityMessage is one use of it.
struct RefusalWording
{
    // Not needed for lookups; it lets the order check compare each row with its index, and it
    // fills the list that AllRefusals() returns.
    Refusal refusal;
    const char *code;
    std::string_view reason;
};

// In the order of the enumeration, which AllRefusals() gives.
constexpr std::array<RefusalWording, 15> Refusals = {{
    // The integer rule's own message, after its quoted text.
    {Refusal::NotAnInteger, "integer-invalid",
     InvalidIntegerMessage.substr(InvalidIntegerMessage.find("%s") + 4)},
    {Refusal::NotAnAmount, "amount-not-an-amount", "is not an amount"},
    {Refusal::TooManyDigits, "amount-too-many-digits", "has more than 1000 digits"},
    {Refusal::TooManyIntegerDigits, "amount-too-many-integer-digits",
     "has more than 52 integer digits"},
    {Refusal::NoDigit, "amount-no-digit", "holds no digit"},
    {Refusal::AlreadyANumber, "amount-already-number", "is already a number"},
    {Refusal::BlankAfterSign, "amount-blank-after-sign",
     "has a blank between its sign and its digits"},
    {Refusal::PlaceRowFirst, "amount-place-row-first", "has its place row before its digits"},
    {Refusal::StrayCharacter, "amount-stray-character",
     "holds '%s', which is neither a digit glyph, a place name nor a blank"},
    {Refusal::TooManyRows, "amount-too-many-rows", "has more than two rows"},
    {Refusal::DigitInPlaceRow, "amount-digit-in-place-row",
     "has a digit glyph where its place row should be"},
    {Refusal::UnitLikePlaceName, "unit-like-place-name",
     "cannot be a unit: it begins like a place name"},
    {Refusal::UnitWithBlank, "unit-with-blank", "cannot be a unit: it holds a blank"},
    {Refusal::UnitWithDigitGlyph, "unit-with-digit-glyph",
     "cannot be a unit: it holds a digit glyph"},
    {Refusal::RangeTooLarge, "range-too-large",
     "The range holds %s numbers, more than the %s lines a preview can hold"},
}};

constexpr bool inEnumerationOrder()
{
    for (std::size_t i = 0; i < Refusals.size(); ++i)
        if (static_cast<std::size_t>(Refusals[i].refusal) != i)
            return false;
    return true;
}
// A row out of place would give a refusal another one's code and reason. The check covers rows
// only, so a new enumerator needs its own row and a larger array size.
static_assert(inEnumerationOrder());

constexpr std::array<Refusal, Refusals.size()> allRefusals()
{
    std::array<Refusal, Refusals.size()> all{};
    for (std::size_t i = 0; i < Refusals.size(); ++i)
        all[i] = Refusals[i].refusal;
    return all;
}
constexpr std::array<Refusal, Refusals.size()> All = allRefusals();

const RefusalWording &wording(Refusal refusal) noexcept
{
    // The index is not range-checked: the refusal must be an enumerator that has a row.
    return Refusals[static_cast<std::size_t>(refusal)];
}

} // namespace

const char *RefusalCode(Refusal refusal) noexcept
{
    return wording(refusal).code;
}

std::string_view RefusalReason(Refusal refusal) noexcept
{
    return wording(refusal).reason;
}

std::string RefusalText(Refusal refusal, std::initializer_list<std::string_view> details)
{
    const std::string_view reason = RefusalReason(refusal);
    std::string text;
    std::size_t start = 0;
    auto detail = details.begin();
    // Each round copies the text before a slot, then one detail. For RangeTooLarge that is "The
    // range holds ", the count, " numbers, more than the " and the capacity; the rest is appended
    // after the loop.
    for (std::size_t slot; (slot = reason.find("%s", start)) != std::string_view::npos;
         start = slot + 2) {
        text.append(reason.substr(start, slot - start));
        // With too few details a slot becomes empty text; surplus details are ignored.
        if (detail != details.end())
            text.append(*detail++);
    }
    text.append(reason.substr(start));
    return text;
}

std::span<const Refusal> AllRefusals() noexcept
{
    return All;
}

std::string RangeCapacityMessage(std::uint64_t count)
{
    // The temporary strings live until the end of the full expression, so the views of them stay
    // valid while RefusalText copies their characters.
    return RefusalText(Refusal::RangeTooLarge,
                       {std::to_string(count), std::to_string(PreviewCapacity)});
}

std::string ShownMessage(std::string message)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and a message
    // ending in a non-ASCII character would get no full stop. One that ends in ")" or "." stays as
    // it is.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message.push_back('.');
    return message;
}

} // namespace quenzar

// SPDX-License-Identifier: MIT
#pragma once

#include "Messages.h"
#include "page/Page.h"
#include "picture/Pixels.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

/**
 * @file
 * A page reading as a person reviews it: the amounts with what the person did to each, the one
 * rule by which a typed correction is checked and its value worked out, what is still doubtful
 * after review, and the commands of the review (edit, confirm, add, delete, move a box), each
 * one undoable step.
 *
 * Plain C++, shared by the window and the web page. Uses the picture, line and page rooms and
 * the conversion core (the rule of written amounts). A refusal is a code (ReviewRefusalCode());
 * each front-end words it in its own language.
 */
namespace quenzar::recognition::review {

/// What a person did to an amount.
enum class Status {
    Read,      ///< left as the reader gave it
    Confirmed, ///< confirmed as read
    Corrected  ///< typed over by the person
};

/**
 * @brief The one definition of doubt after review: an amount a person typed or confirmed
 * (@p reviewed) never needs a look; one left as read is as doubtful as the reader says
 * (PageAmount::doubtful()). The documents, the window and the web page all ask it.
 */
inline bool Doubtful(const PageAmount &amount, bool reviewed) noexcept
{
    return !reviewed && amount.doubtful();
}

/// One amount of a page under review.
struct ReviewedAmount
{
    /// The amount: as read, or as the person corrected it (then its confidences are 1).
    PageAmount amount;
    Status status = Status::Read;
    /// True for an amount the person drew on the picture.
    bool added = false;

    /// True when the amount still needs a look: one the person typed or confirmed never does;
    /// one left as read is as doubtful as the reader says (PageAmount::doubtful()).
    bool Doubtful() const noexcept { return review::Doubtful(amount, Reviewed()); }
    /// True when the person typed or confirmed it.
    bool Reviewed() const noexcept { return status != Status::Read; }
    /// True for the person's work, as the documents' "corrected" status holds: an amount typed,
    /// confirmed or drawn.
    bool Corrected() const noexcept { return Reviewed() || added; }
};

/// The part of an amount a correction types.
enum class Field {
    Digits, ///< the digit row: ASCII or fullwidth digits, or the digit glyphs (〇 〡 … 〩)
    Suzhou, ///< the whole written amount: the digit glyphs, then its place row (same or next line)
    PlaceRow, ///< the place row, place and unit together (十萬元); empty for none
    Place,    ///< the place alone (十萬), the unit kept; a place with its unit (萬元) sets both
    Unit      ///< the unit alone (元, 兩 …); empty for none
};

/// Why a correction or a command was refused.
enum class ReviewRefusal {
    DigitsEmpty,   ///< no digit typed
    NotADigit,     ///< a character that is no digit: the detail
    TooManyDigits, ///< more than MostAmountDigits digits
    TwoRows,       ///< a place, unit or place row of more than one line
    NotAPlace,     ///< a place row that is no place name with at most one unit (萬萬)
    NotAUnit,      ///< a unit that is not one of the units read (元 兩 錢 …)
    SuzhouEmpty,   ///< an empty written amount
    Amount,        ///< the rule of written amounts refuses the amount: ReviewError::amountRefusal()
    NoSuchAmount,  ///< an index past the last amount
    EmptyBox       ///< a box of no pixel
};

/// The stable code of @p refusal, such as "review-not-a-place"; front-ends key their wordings by
/// it.
const char *ReviewRefusalCode(ReviewRefusal refusal) noexcept;

/// The English reason of @p refusal, as said after the quoted text ("is not a place name").
std::string_view ReviewRefusalReason(ReviewRefusal refusal) noexcept;

/// Every refusal, for tests that check that each front-end words each.
const std::vector<ReviewRefusal> &AllReviewRefusals();

/// A refused correction: why, the text refused and, for ReviewRefusal::Amount, the rule's refusal.
class ReviewError : public std::runtime_error
{
public:
    ReviewError(ReviewRefusal refusal, std::u16string text, std::string detail = {},
                std::optional<quenzar::Refusal> amountRefusal = {});

    ReviewRefusal refusal() const noexcept { return m_refusal; }
    /// The text refused, trimmed.
    const std::u16string &text() const noexcept { return m_text; }
    /// The character named by NotADigit (UTF-8), or the detail of the amount's refusal.
    const std::string &detail() const noexcept { return m_detail; }
    /// The rule of written amounts' own refusal, for ReviewRefusal::Amount.
    std::optional<quenzar::Refusal> amountRefusal() const noexcept { return m_amountRefusal; }

private:
    ReviewRefusal m_refusal;
    std::u16string m_text;
    std::string m_detail;
    std::optional<quenzar::Refusal> m_amountRefusal;
};

/**
 * @brief The correction rule: @p amount with @p field typed as @p text, its value worked out
 * anew by the rule of written amounts, its status Corrected and its confidences 1.
 *
 * A place row is a place name (十 百 千 萬 十萬 … 億, the formal 拾 佰 仟, 個位) with at most one
 * unit after it (元 兩 錢 …), or a unit alone; 萬萬 is none. With no place row the value is left
 * empty, as the reader leaves it. Glyph boxes are kept when the number of digits stays; else the
 * digit row's box is shared out among the new digits.
 *
 * @throws ReviewError when the text is refused.
 */
ReviewedAmount Edited(const ReviewedAmount &amount, Field field, std::u16string_view text);

/// @p amount confirmed as read: status Confirmed, its confidences 1, its digits and value kept.
ReviewedAmount Confirmed(const ReviewedAmount &amount);

/// The text @p field of @p amount shows, as Edited() takes it back (the digits in ASCII).
std::u16string FieldText(const ReviewedAmount &amount, Field field);

/**
 * @brief The place rows a person may type, for a front-end to offer: each place (個位 十 百 千 萬
 * 十萬 百萬 千萬 億), each unit, and each place with each unit (萬元), as Edited() takes them.
 */
std::vector<std::u16string> PlaceVocabulary();

/// What a command did, for the front-ends' wording of undo and redo.
enum class CommandKind { Edit, Confirm, Add, Delete, MoveBox };

/// A change of the list of amounts, as an observer hears of it before and after it is made.
struct Change
{
    enum class Kind {
        Replaced, ///< the amount at index changed
        Inserted, ///< an amount is put at index
        Removed   ///< the amount at index is taken out
    };
    Kind kind = Kind::Replaced;
    std::size_t index = 0;
};

/**
 * @brief A page reading under review, with an undo stack of one command per action.
 *
 * Every command checks its arguments before it changes anything; a refused one throws
 * ReviewError and leaves the review as it was. A command that would change nothing pushes
 * nothing. A new command drops what was undone (as QUndoStack does).
 */
class Review
{
public:
    /// Called with each change of the list before it is made (@p done false) and after (true).
    using Observer = std::function<void(const Change &change, bool done)>;

    Review() = default;
    /// A review of @p reading, nothing done yet.
    explicit Review(PageReading reading);
    /// A review given back as it stood (an autosave): @p amounts of a page of @p width x
    /// @p height in @p layout, with nothing to undo.
    Review(int width, int height, PageLayout layout, std::vector<ReviewedAmount> amounts);

    int Width() const noexcept { return m_width; }
    int Height() const noexcept { return m_height; }
    PageLayout Layout() const noexcept { return m_layout; }
    const std::vector<ReviewedAmount> &Amounts() const noexcept { return m_amounts; }
    std::size_t Size() const noexcept { return m_amounts.size(); }
    const ReviewedAmount &At(std::size_t index) const { return m_amounts.at(index); }

    /// The amounts still doubtful (ReviewedAmount::Doubtful()).
    std::size_t DoubtfulCount() const noexcept;
    /**
     * @brief The next doubtful amount after @p from (before it when @p forward is false), going
     * round the page; from the first (the last) when @p from is empty. Empty when none is left
     * but @p from itself.
     */
    std::optional<std::size_t> NextDoubtful(std::optional<std::size_t> from,
                                            bool forward = true) const noexcept;

    /// The page as its documents take it: the amounts in order.
    PageReading Reading() const;
    /// For each amount in order, whether it is the person's work (ReviewedAmount::Corrected()).
    std::vector<bool> Corrected() const;
    /// For each amount in order, whether the person typed or confirmed it
    /// (ReviewedAmount::Reviewed()).
    std::vector<bool> Reviewed() const;

    /// Types @p text into @p field of the amount at @p index (Edited()); false when that
    /// changes nothing (the same text typed again over a corrected amount).
    bool Edit(std::size_t index, Field field, std::u16string_view text);
    /// Confirms the amount at @p index as read; false when it was typed or confirmed already.
    bool Confirm(std::size_t index);
    /// Adds @p amount (as the reader read the box the person drew) where it falls in the book's
    /// reading order; returns its index.
    std::size_t Add(PageAmount amount);
    /// Deletes the amounts at @p indexes in one step; indexes past the end are refused.
    void Delete(std::vector<std::size_t> indexes);
    /**
     * @brief Moves or resizes the digit row of the amount at @p index to @p box and its place
     * row to @p placeBox (its glyph boxes carried along). With @p reread (the reader's reading of
     * the new boxes) the amount becomes that reading, as read. False when nothing moves.
     */
    bool MoveBox(std::size_t index, Box box, std::optional<Box> placeBox,
                 std::optional<PageAmount> reread = {});

    bool CanUndo() const noexcept { return m_done > 0; }
    bool CanRedo() const noexcept { return m_done < m_commands.size(); }
    /// The kind of the command Undo() (Redo()) would undo (redo); needs CanUndo() (CanRedo()).
    CommandKind UndoKind() const { return m_commands.at(m_done - 1).kind; }
    CommandKind RedoKind() const { return m_commands.at(m_done).kind; }
    /// Undoes the last command done; returns the index of the amount it touched (where a deleted
    /// one stands again, or where an added one stood), empty when there is nothing to undo.
    std::optional<std::size_t> Undo();
    /// Redoes the last command undone, with the same answer as Undo().
    std::optional<std::size_t> Redo();
    /// The commands done and not undone.
    std::size_t UndoCount() const noexcept { return m_done; }

    /// Marks the review as it stands as saved; IsClean() holds until a command is done or undone.
    void SetClean() noexcept { m_clean = m_done; }
    bool IsClean() const noexcept { return m_clean == m_done; }

    /// The observer of every change to the list, commands and undo alike; none for no one.
    void SetObserver(Observer observer) { m_observer = std::move(observer); }

private:
    struct Step
    {
        std::size_t index = 0;
        std::optional<ReviewedAmount> before; ///< none: the step inserts
        std::optional<ReviewedAmount> after;  ///< none: the step removes
    };
    struct Command
    {
        CommandKind kind;
        std::vector<Step> steps;
    };

    void checkIndex(std::size_t index) const;
    void push(Command command);
    void apply(const Step &step, bool forward);
    std::optional<std::size_t> run(const Command &command, bool forward);

    int m_width = 0;
    int m_height = 0;
    PageLayout m_layout = PageLayout::Lines;
    std::vector<ReviewedAmount> m_amounts;
    std::vector<Command> m_commands;
    std::size_t m_done = 0;
    /// The commands done when last saved; none when that state was dropped from the stack.
    std::optional<std::size_t> m_clean = 0;
    Observer m_observer;
};

} // namespace quenzar::recognition::review

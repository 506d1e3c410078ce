// SPDX-License-Identifier: MIT
#include "review/Review.h"

#include <QTest>

#include <set>
#include <string>

using quenzar::recognition::Box;
using quenzar::recognition::PageAmount;
using quenzar::recognition::PageLayout;
using quenzar::recognition::PageReading;
using quenzar::recognition::review::Change;
using quenzar::recognition::review::CommandKind;
using quenzar::recognition::review::Field;
using quenzar::recognition::review::Review;
using quenzar::recognition::review::ReviewError;
using quenzar::recognition::review::ReviewRefusal;
using quenzar::recognition::review::Status;

// Tests the editing of a page of read amounts: typed corrections, confirmations, additions,
// deletions and box moves, all kept on an undo stack. The tests build a Review from ledgerPage()
// or from rows made by amount() and withPlace(), run commands on it, and compare the amounts,
// statuses, doubtful count and undo state that result. Table-driven tests take their rows from the
// slot of the same name ending in _data, which Qt Test runs first. Registering the enums and Box
// as metatypes lets them be columns of those tables. Refused input must throw ReviewError and
// leave the review as it stood.
Q_DECLARE_METATYPE(Field)
Q_DECLARE_METATYPE(ReviewRefusal)
Q_DECLARE_METATYPE(CommandKind)
Q_DECLARE_METATYPE(Box)

namespace {

// A digit row read as @p digits, one glyph every 10 pixels from (x, y), each glyph @p sure.
PageAmount amount(std::string digits, int x, int y, float sure = 0.99f)
{
    PageAmount amount;
    // Glyphs are 9 wide on a pitch of 10, so neighbours never touch: "4022" at x 10 has glyphs at
    // x 10, 20, 30 and 40.
    for (std::size_t i = 0; i < digits.size(); ++i)
        amount.reading.glyphs.push_back({digits[i] - '0', sure, {x + int(i) * 10, y, 9, 20}});
    // Moved only after the loop has read the digits; from here on the length has to come from
    // amount.reading.digits, as the box width below does.
    amount.reading.digits = std::move(digits);
    amount.reading.lineConfidence = 0.99f;
    amount.box = {x, y, int(amount.reading.digits.size()) * 10, 20};
    amount.digitsConfidence = sure;
    amount.confidence = sure;
    return amount;
}

// Adds a place row to an amount made by amount(), whose box must already be set. The place box
// starts 22 pixels below the top of the 20-high digit row, so it leaves a gap of 2: for a row at
// (10, 5) it is at (10, 27). Nothing is derived here: the caller must pass a value that agrees
// with the digits and the row, as "40.22" does with 4022 over 十元.
PageAmount withPlace(PageAmount amount, std::u16string row, std::u16string place,
                     std::u16string unit, std::string value)
{
    amount.placeBox = Box{amount.box.x, amount.box.y + 22, 20, 12};
    amount.placeRow = std::move(row);
    amount.place = std::move(place);
    amount.unit = std::move(unit);
    amount.value = std::move(value);
    amount.placeConfidence = 0.95f;
    return amount;
}

// Three amounts in lines: 40.22 元 read unsure (doubtful), 7 with no place row (doubtful, no
// value), and 150 read sure (not doubtful).
PageReading ledgerPage()
{
    // The layout is left at its default, which the line-order rows of add_data() rely on; add()
    // sets Columns itself.
    PageReading page;
    page.width = 300;
    page.height = 200;
    page.amounts.push_back(withPlace(amount("4022", 10, 5, 0.5f), u"十元", u"十", u"元", "40.22"));
    // Its digits are as sure as those of the third amount (0.99), so the doubt comes from the
    // missing value alone.
    page.amounts.push_back(amount("7", 100, 5));
    page.amounts.push_back(withPlace(amount("15", 10, 100), u"百", u"百", u"", "150"));
    return page;
}

// Both overloads turn strings into QString so that the two sides of a QCOMPARE have one type and a
// failure prints readable characters.
QString text(const std::u16string &s)
{
    return QString::fromStdU16String(s);
}

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them as tests. A slot ending in
// _data is not a test itself: it fills the table for the slot it is named after, which then runs
// once per row, so the two names have to change together.
class ReviewTest : public QObject
{
    Q_OBJECT

private slots:
    void edit_data();
    void edit();
    void refusal_data();
    void refusal();
    void confirm();
    void add_data();
    void add();
    void deleteSeveral();
    void moveBox_data();
    void moveBox();
    void nextDoubtful_data();
    void nextDoubtful();
    void stack();
    void observer();
    void refusalCodes();
    void vocabularyIsTaken();
    void restored();
};

// The values streamed into a row must follow the order and types of the columns, and edit()
// fetches them by these names. The expected values come from one rule: the place row names the
// place of the first digit, and the other digits follow it downwards.
void ReviewTest::edit_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("placeRow");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    // Two amounts start doubtful. Editing either of them leaves 1; editing the third, which was
    // sure, leaves 2.
    QTest::addColumn<int>("doubtfulLeft");

    // The first amount, 4022 over 十元, doubtful; the second, 7 with no place row, doubtful.
    QTest::newRow("digits ascii") << 0 << Field::Digits << "4023"
                                  << "4023"
                                  << "十元"
                                  << "40.23"
                                  << "元" << 1;
    // Fullwidth digits are stored as ASCII, so the result equals that of the row above.
    QTest::newRow("digits fullwidth") << 0 << Field::Digits << "４０２３"
                                      << "4023"
                                      << "十元"
                                      << "40.23"
                                      << "元" << 1;
    // Digit glyphs are taken in the digits field too: 〤〇〢〣 is stored as 4023.
    QTest::newRow("digits glyphs") << 0 << Field::Digits << "〤〇〢〣"
                                   << "4023"
                                   << "十元"
                                   << "40.23"
                                   << "元" << 1;
    // Surrounding spaces are dropped, which leaves the digits already there. Typing them still
    // counts as a correction: the status changes and the doubt goes, so the edit is pushed.
    QTest::newRow("digits retyped confirm") << 0 << Field::Digits << " 4022 "
                                            << "4022"
                                            << "十元"
                                            << "40.22"
                                            << "元" << 1;
    // The place belongs to the first digit, not the last: 4 stays in the tens, 0 in the ones and 2
    // in the tenths, giving 40.2 and not 4.02.
    QTest::newRow("digits fewer") << 0 << Field::Digits << "402"
                                  << "402"
                                  << "十元"
                                  << "40.2"
                                  << "元" << 1;
    // New digits do not make up a place: without a place row the value stays empty, yet the amount
    // is no longer doubtful once a person has typed it.
    QTest::newRow("digits no place row") << 1 << Field::Digits << "8"
                                         << "8"
                                         << ""
                                         << ""
                                         << "" << 1;
    // The Suzhou field replaces digits and place row together. The line break parts them: 〡〥 gives
    // 15, and 百 puts the 1 in the hundreds, so the value is 150.
    QTest::newRow("suzhou two rows") << 0 << Field::Suzhou << "〡〥\n百元"
                                     << "15"
                                     << "百元"
                                     << "150"
                                     << "元" << 1;
    // On one line the digits end where the place row starts: 〧 is 7, and 十 makes it 70.
    QTest::newRow("suzhou one line") << 1 << Field::Suzhou << "〧 十元"
                                     << "7"
                                     << "十元"
                                     << "70"
                                     << "元" << 1;
    // Digits with no place row after them remove the old one, and the value and unit go with it.
    QTest::newRow("suzhou digits alone") << 0 << Field::Suzhou << "〤〇"
                                         << "40"
                                         << ""
                                         << ""
                                         << "" << 1;
    // Raising the first digit from tens to hundreds moves the point one place: 4022 reads 402.2.
    QTest::newRow("place row hundreds") << 0 << Field::PlaceRow << "百元"
                                        << "4022"
                                        << "百元"
                                        << "402.2"
                                        << "元" << 1;
    // The 4 stands for ten thousands, which takes five figures; only four were read, so a zero
    // fills the ones: 40220.
    QTest::newRow("place row ten thousand yuan") << 0 << Field::PlaceRow << "萬元"
                                                 << "4022"
                                                 << "萬元"
                                                 << "40220"
                                                 << "元" << 1;
    // The formal 拾 counts as tens just like 十, but the row keeps the character that was typed.
    QTest::newRow("place row formal") << 0 << Field::PlaceRow << "拾元"
                                      << "4022"
                                      << "拾元"
                                      << "40.22"
                                      << "元" << 1;
    // A unit with no place name puts the first digit in the ones, so 7 gets the value 7 where it
    // had none.
    QTest::newRow("place row unit alone") << 1 << Field::PlaceRow << "兩"
                                          << "7"
                                          << "兩"
                                          << "7"
                                          << "兩" << 1;
    // An emptied place row is accepted, not refused: value and unit are cleared, and the amount
    // still counts as corrected.
    QTest::newRow("place row cleared") << 0 << Field::PlaceRow << ""
                                       << "4022"
                                       << ""
                                       << ""
                                       << "" << 1;
    // The Place field changes the place part alone, so 百 typed over 十元 gives 百元.
    QTest::newRow("place keeps unit") << 0 << Field::Place << "百"
                                      << "4022"
                                      << "百元"
                                      << "402.2"
                                      << "元" << 1;
    // When the typed place brings its own unit, that unit replaces the old one.
    QTest::newRow("place with unit") << 0 << Field::Place << "萬兩"
                                     << "4022"
                                     << "萬兩"
                                     << "40220"
                                     << "兩" << 1;
    // Clearing the place keeps the unit, and a row of the unit alone puts the first digit in the
    // ones: 4.022. Clearing the whole place row, by contrast, leaves no value.
    QTest::newRow("place cleared") << 0 << Field::Place << ""
                                   << "4022"
                                   << "元"
                                   << "4.022"
                                   << "元" << 1;
    // Typing a place where there was no row creates one; a value needs no unit, so 7 becomes 70
    // with the unit empty.
    QTest::newRow("place on no row") << 1 << Field::Place << "十"
                                     << "7"
                                     << "十"
                                     << "70"
                                     << "" << 1;
    // A new unit rewrites the end of the place row and leaves the value alone.
    QTest::newRow("unit changed") << 0 << Field::Unit << "兩"
                                  << "4022"
                                  << "十兩"
                                  << "40.22"
                                  << "兩" << 1;
    QTest::newRow("unit cleared") << 0 << Field::Unit << ""
                                  << "4022"
                                  << "十"
                                  << "40.22"
                                  << "" << 1;
    // The third amount was never doubtful, so both doubtful ones remain.
    QTest::newRow("unit added") << 2 << Field::Unit << "元"
                                << "15"
                                << "百元"
                                << "150"
                                << "元" << 2;
}

// Takes each row through edit, repeated edit, undo and redo. The same check runs after the edit
// and after the redo, so a redo has to restore the full edited state and not just the text.
void ReviewTest::edit()
{
    QFETCH(int, index);
    QFETCH(Field, field);
    QFETCH(QString, typed);
    QFETCH(QString, digits);
    QFETCH(QString, placeRow);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    QFETCH(int, doubtfulLeft);

    Review review(ledgerPage());
    QCOMPARE(review.DoubtfulCount(), std::size_t(2));
    // A copy, not a reference, because it has to keep the state from before the edit for the
    // comparison after the undo.
    const auto before = review.At(index);
    QVERIFY(review.Edit(index, field, typed.toStdU16String()));

    const auto check = [&] {
        // Looked up afresh at each call, since undo and redo run between the two calls.
        const auto &edited = review.At(index);
        QCOMPARE(text(edited.amount.reading.digits), digits);
        QCOMPARE(text(edited.amount.placeRow), placeRow);
        QCOMPARE(text(edited.amount.value), value);
        QCOMPARE(text(edited.amount.unit), unit);
        QCOMPARE(edited.status, Status::Corrected);
        QVERIFY(!edited.Doubtful());
        QCOMPARE(edited.amount.confidence, 1.0f);
        QCOMPARE(edited.amount.digitsConfidence, 1.0f);
        // One glyph per digit even when the length changes: "402" typed over 4022 must leave three
        // glyphs, not four.
        QCOMPARE(edited.amount.reading.glyphs.size(), std::size_t(digits.size()));
        for (std::size_t i = 0; i < edited.amount.reading.glyphs.size(); ++i) {
            const auto &glyph = edited.amount.reading.glyphs[i];
            // The glyph holds the number and the table the character, so '3' is compared as 3.
            QCOMPARE(glyph.digit, digits[qsizetype(i)].unicode() - u'0');
            QCOMPARE(glyph.confidence, 1.0f);
            // Every glyph inside the row, none sharing a pixel with the next.
            const Box &row = edited.amount.box;
            QVERIFY(glyph.box.x >= row.x && glyph.box.right() <= row.right());
            QVERIFY(!glyph.box.empty());
            if (i + 1 < edited.amount.reading.glyphs.size())
                QVERIFY(glyph.box.right() <= edited.amount.reading.glyphs[i + 1].box.x);
        }
        QCOMPARE(int(review.DoubtfulCount()), doubtfulLeft);
        // Corrected() holds one flag per amount, in the order of the amounts.
        QVERIFY(review.Corrected()[std::size_t(index)]);
    };
    check();
    QCOMPARE(review.UndoKind(), CommandKind::Edit);
    QVERIFY(!review.IsClean());

    // The same text typed again changes nothing and pushes nothing.
    QVERIFY(!review.Edit(index, field, typed.toStdU16String()));
    QCOMPARE(review.UndoCount(), std::size_t(1));

    // Undo and Redo return the index of the amount they touched; an empty optional means there was
    // nothing to do.
    QCOMPARE(review.Undo(), std::optional<std::size_t>(std::size_t(index)));
    const auto &undone = review.At(index);
    QCOMPARE(undone.amount.reading.digits, before.amount.reading.digits);
    QCOMPARE(undone.amount.placeRow, before.amount.placeRow);
    QCOMPARE(undone.amount.value, before.amount.value);
    QCOMPARE(undone.amount.confidence, before.amount.confidence);
    QCOMPARE(undone.status, Status::Read);
    QCOMPARE(review.DoubtfulCount(), std::size_t(2));
    QVERIFY(review.IsClean());

    QCOMPARE(review.Redo(), std::optional<std::size_t>(std::size_t(index)));
    check();
}

// Each row is input that Edit() must refuse. An empty detail means that the detail is not
// compared, not that it must be empty. The last column holds the reason given by the amount rules,
// as an int so that -1 can stand for none.
void ReviewTest::refusal_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<Field>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<ReviewRefusal>("refusal");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("amountRefusal"); // -1 for none

    const int none = -1;
    QTest::newRow("digits blank") << 0 << Field::Digits << "  " << ReviewRefusal::DigitsEmpty << ""
                                  << none;
    QTest::newRow("digits letter")
        << 0 << Field::Digits << "40a2" << ReviewRefusal::NotADigit << "a" << none;
    QTest::newRow("digits place name")
        << 0 << Field::Digits << "40十" << ReviewRefusal::NotADigit << "十" << none;
    // Here the digits field itself refuses the length, so there is no inner reason. The next row
    // sends as many digits through the Suzhou field, where the amount rules refuse them and their
    // reason is carried along.
    QTest::newRow("digits too many")
        << 1 << Field::Digits << QString(1001, u'1') << ReviewRefusal::TooManyDigits << "" << none;
    // 0x3021 is 〡, the glyph for 1. The place row after the line break is valid, so the length is
    // what gets refused.
    QTest::newRow("suzhou too many digits")
        << 0 << Field::Suzhou << QString(1001, QChar(0x3021)) + "\n元" << ReviewRefusal::Amount
        << "" << int(quenzar::Refusal::TooManyDigits);
    QTest::newRow("place row doubled")
        << 0 << Field::PlaceRow << "萬萬" << ReviewRefusal::NotAPlace << "" << none;
    QTest::newRow("place doubled")
        << 0 << Field::Place << "萬萬" << ReviewRefusal::NotAPlace << "" << none;
    QTest::newRow("place two units")
        << 0 << Field::PlaceRow << "十元兩" << ReviewRefusal::NotAPlace << "" << none;
    QTest::newRow("place row two lines")
        << 0 << Field::PlaceRow << "十\n元" << ReviewRefusal::TwoRows << "" << none;
    // The unit field takes a unit alone: a place name is refused here, and so is a place with a
    // unit, as in the next row.
    QTest::newRow("unit a place") << 0 << Field::Unit << "十" << ReviewRefusal::NotAUnit << ""
                                  << none;
    QTest::newRow("unit with place")
        << 0 << Field::Unit << "萬元" << ReviewRefusal::NotAUnit << "" << none;
    QTest::newRow("suzhou blank") << 0 << Field::Suzhou << "\n"
                                  << ReviewRefusal::SuzhouEmpty << "" << none;
    // On a single line 十元 is all place row, which leaves no digits to read.
    QTest::newRow("suzhou place first") << 0 << Field::Suzhou << "十元" << ReviewRefusal::Amount
                                        << "" << int(quenzar::Refusal::NoDigit);
    QTest::newRow("suzhou digit in place row")
        << 0 << Field::Suzhou << "〡〢\n〣" << ReviewRefusal::Amount << ""
        << int(quenzar::Refusal::DigitInPlaceRow);
    // A bad place row gives NotAPlace here as well, with no inner reason, though the other Suzhou
    // refusals around it give Amount.
    QTest::newRow("suzhou doubled place")
        << 0 << Field::Suzhou << "〡〢\n萬萬" << ReviewRefusal::NotAPlace << "" << none;
}

// Checks the reason given and then that the refused edit left no trace: same digits, place row and
// status, nothing to undo, and the review still clean.
void ReviewTest::refusal()
{
    QFETCH(int, index);
    QFETCH(Field, field);
    QFETCH(QString, typed);
    QFETCH(ReviewRefusal, refusal);
    QFETCH(QString, detail);
    QFETCH(int, amountRefusal);

    Review review(ledgerPage());
    const auto before = review.At(index);
    try {
        review.Edit(index, field, typed.toStdU16String());
        QFAIL("the edit was taken");
    } catch (const ReviewError &error) {
        QCOMPARE(error.refusal(), refusal);
        if (!detail.isEmpty())
            QCOMPARE(text(error.detail()), detail);
        // The inner reason must be present exactly when the table names one.
        QCOMPARE(error.amountRefusal().has_value(), amountRefusal >= 0);
        if (amountRefusal >= 0)
            QCOMPARE(int(*error.amountRefusal()), amountRefusal);
        // The error carries the text that was typed; it may be empty only when that text was
        // blank.
        QVERIFY(!error.text().empty() || typed.trimmed().isEmpty());
    }
    QCOMPARE(review.At(index).amount.reading.digits, before.amount.reading.digits);
    QCOMPARE(review.At(index).amount.placeRow, before.amount.placeRow);
    QCOMPARE(review.At(index).status, Status::Read);
    QVERIFY(!review.CanUndo());
    QVERIFY(review.IsClean());
}

// Confirming accepts an amount as read: the text stays and the confidences rise to 1. The test
// then walks the stack back to the start and one step forward again.
void ReviewTest::confirm()
{
    Review review(ledgerPage());
    // The second amount has no value: confirmed by a person, it is no longer doubtful.
    for (const std::size_t index : {0u, 1u}) {
        QVERIFY(review.Confirm(index));
        const auto &confirmed = review.At(index);
        QCOMPARE(confirmed.status, Status::Confirmed);
        QVERIFY(!confirmed.Doubtful());
        QCOMPARE(confirmed.amount.confidence, 1.0f);
        QCOMPARE(confirmed.amount.reading.glyphs.front().confidence, 1.0f);
        QCOMPARE(confirmed.amount.reading.digits, ledgerPage().amounts[index].reading.digits);
        QCOMPARE(confirmed.amount.value, ledgerPage().amounts[index].value);
    }
    QCOMPARE(review.DoubtfulCount(), std::size_t(0));
    // Only a place row that exists gains confidence: the second amount has none, so its place
    // confidence stays 0.
    QCOMPARE(review.At(0).amount.placeConfidence, 1.0f);
    QCOMPARE(review.At(1).amount.placeConfidence, 0.0f);
    // Confirming again, or a typed amount, pushes nothing.
    QVERIFY(!review.Confirm(0));
    QVERIFY(review.Edit(2, Field::Digits, u"16"));
    QVERIFY(!review.Confirm(2));
    // Three steps: two confirmations and the edit. The two refused confirmations added none.
    QCOMPARE(review.UndoCount(), std::size_t(3));
    QCOMPARE(review.Corrected(), (std::vector<bool>{true, true, true}));

    // The first undo takes back the edit of the third amount, the second the confirmation of the
    // second amount. That one is doubtful again although its confidence is 0.99, because it has no
    // value.
    review.Undo();
    review.Undo();
    QCOMPARE(review.UndoKind(), CommandKind::Confirm);
    QCOMPARE(review.At(1).status, Status::Read);
    QCOMPARE(review.At(1).amount.confidence, 0.99f);
    QCOMPARE(review.DoubtfulCount(), std::size_t(1));
    review.Undo();
    QCOMPARE(review.At(0).amount.confidence, 0.5f);
    QCOMPARE(review.DoubtfulCount(), std::size_t(2));
    QCOMPARE(review.Corrected(), (std::vector<bool>{false, false, false}));
    QVERIFY(!review.CanUndo());
    review.Redo();
    // The redo took the first confirmation, so the next in line is that of the second amount,
    // which is the one still doubtful.
    QCOMPARE(review.RedoKind(), CommandKind::Confirm);
    QCOMPARE(review.DoubtfulCount(), std::size_t(1));
}

// Each row gives the corner of a new 10 x 20 box and the index it must take in reading order.
void ReviewTest::add_data()
{
    QTest::addColumn<bool>("columns");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("index");

    // Lines: 4022 at (10, 5) and 7 at (100, 5) share the top line; 15 is on the line at y 100.
    QTest::newRow("lines first") << false << 0 << 5 << 0;
    QTest::newRow("lines between on the first line") << false << 60 << 5 << 1;
    QTest::newRow("lines end of first line") << false << 200 << 5 << 2;
    // A box at y 50 ends at 70, between the top line (5 to 25) and the one at 100, so it forms a
    // line of its own after the two amounts on top.
    QTest::newRow("lines new line between") << false << 10 << 50 << 2;
    QTest::newRow("lines last") << false << 200 << 100 << 3;
    // Columns, right to left: 7 (x 100) is read first, then 4022 and 15 (x 10) top to bottom.
    QTest::newRow("columns rightmost") << true << 250 << 5 << 0;
    // In the left column, y 50 lies between 4022 and 15. The right column comes first with the 7,
    // so the index is 2.
    QTest::newRow("columns under the first") << true << 10 << 50 << 2;
}

// Checks that Add() picks the index from the box and the layout, and that undo and redo take the
// amount out and put it back at that same index.
void ReviewTest::add()
{
    QFETCH(bool, columns);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, index);

    PageReading page = ledgerPage();
    if (columns) {
        page.layout = PageLayout::Columns;
        // The amounts have to be given in reading order, and by columns 7 is read before 4022.
        std::swap(page.amounts[0], page.amounts[1]);
    }
    Review review(page);
    const std::vector<std::string> digits = {review.At(0).amount.reading.digits,
                                             review.At(1).amount.reading.digits,
                                             review.At(2).amount.reading.digits};
    // It has a value, so the low confidence of 0.4 is what makes it doubtful and brings the count
    // from 2 to 3.
    PageAmount drawn = withPlace(amount("9", x, y, 0.4f), u"元", u"", u"元", "9");
    QCOMPARE(review.Add(drawn), std::size_t(index));
    QCOMPARE(review.Size(), std::size_t(4));
    QCOMPARE(review.At(index).amount.reading.digits, "9");
    QVERIFY(review.At(index).added);
    // Read by the reader, not by the person: as doubtful as the reader says.
    QCOMPARE(review.At(index).status, Status::Read);
    QVERIFY(review.At(index).Doubtful());
    QCOMPARE(review.DoubtfulCount(), std::size_t(3));
    QCOMPARE(review.UndoKind(), CommandKind::Add);
    // Drawn by the person: saved as the person's work.
    std::vector<bool> corrected(4, false);
    corrected[std::size_t(index)] = true;
    QCOMPARE(review.Corrected(), corrected);

    // Undo returns an index that still exists: an amount added at 3 is gone again, so the last one
    // left, 2, is returned.
    QCOMPARE(review.Undo(), std::optional<std::size_t>(std::size_t(std::min(index, 2))));
    QCOMPARE(review.Size(), std::size_t(3));
    for (std::size_t i = 0; i < 3; ++i)
        QCOMPARE(review.At(i).amount.reading.digits, digits[i]);
    QCOMPARE(review.Redo(), std::optional<std::size_t>(std::size_t(index)));
    QCOMPARE(review.At(index).amount.reading.digits, "9");

    try {
        review.Add(PageAmount{});
        QFAIL("an empty box was added");
    } catch (const ReviewError &error) {
        QCOMPARE(error.refusal(), ReviewRefusal::EmptyBox);
    }
    QCOMPARE(review.Size(), std::size_t(4));
}

// Checks that deleting several amounts is one step on the stack, and that undo puts each back
// where it was.
void ReviewTest::deleteSeveral()
{
    Review review(ledgerPage());
    // Given out of order and twice: one step, the rest in order.
    review.Delete({2, 0, 2});
    QCOMPARE(review.Size(), std::size_t(1));
    // Indexes refer to the list before the deletion: with 0 and 2 gone, the 7 from the middle
    // remains.
    QCOMPARE(review.At(0).amount.reading.digits, "7");
    QCOMPARE(review.UndoKind(), CommandKind::Delete);
    QCOMPARE(review.UndoCount(), std::size_t(1));
    QCOMPARE(review.DoubtfulCount(), std::size_t(1));

    QCOMPARE(review.Undo(), std::optional<std::size_t>(0));
    QCOMPARE(review.Size(), std::size_t(3));
    QCOMPARE(review.At(0).amount.reading.digits, "4022");
    QCOMPARE(review.At(1).amount.reading.digits, "7");
    QCOMPARE(review.At(2).amount.reading.digits, "15");
    QCOMPARE(review.DoubtfulCount(), std::size_t(2));

    QCOMPARE(review.Redo(), std::optional<std::size_t>(0));
    QCOMPARE(review.Size(), std::size_t(1));

    // An index past the end refuses the whole command.
    review.Undo();
    try {
        review.Delete({1, 3});
        QFAIL("a missing amount was deleted");
    } catch (const ReviewError &error) {
        QCOMPARE(error.refusal(), ReviewRefusal::NoSuchAmount);
        // The message counts amounts from 1, so index 3 is shown as 4.
        QCOMPARE(text(error.text()), QStringLiteral("4"));
    }
    // The valid index 1 was not deleted either. The redo left by the undo above also survives,
    // both after the refusal and after an empty list, because neither pushes a command.
    QCOMPARE(review.Size(), std::size_t(3));
    QVERIFY(review.CanRedo());
    review.Delete({});
    QVERIFY(review.CanRedo());
}

void ReviewTest::moveBox_data()
{
    QTest::addColumn<Box>("box");
    QTest::addColumn<Box>("firstGlyph");
    QTest::addColumn<Box>("lastGlyph");

    // 4022 at (10, 5), 40 x 20, glyphs 9 x 20 every 10 pixels.
    QTest::newRow("moved") << Box{110, 55, 40, 20} << Box{110, 55, 9, 20} << Box{140, 55, 9, 20};
    // Glyphs scale with the row: the last one was 30 pixels in and 9 wide, so at double width it
    // is 60 in, at x 70, and 18 wide.
    QTest::newRow("twice as wide")
        << Box{10, 5, 80, 20} << Box{10, 5, 18, 20} << Box{70, 5, 18, 20};
    QTest::newRow("taller") << Box{10, 0, 40, 40} << Box{10, 0, 9, 40} << Box{40, 0, 9, 40};
}

// Covers both forms of MoveBox(): without a new reading the glyphs are scaled into the new box,
// and with one the amount is replaced by that reading.
void ReviewTest::moveBox()
{
    QFETCH(Box, box);
    QFETCH(Box, firstGlyph);
    QFETCH(Box, lastGlyph);

    Review review(ledgerPage());
    const Box place{box.x, box.bottom() + 2, 20, 12};
    QVERIFY(review.MoveBox(0, box, place));
    const auto &moved = review.At(0);
    QCOMPARE(moved.amount.box, box);
    QCOMPARE(moved.amount.placeBox, std::optional<Box>(place));
    QCOMPARE(moved.amount.reading.glyphs.front().box, firstGlyph);
    QCOMPARE(moved.amount.reading.glyphs.back().box, lastGlyph);
    // A box moved is no reading confirmed.
    QCOMPARE(moved.status, Status::Read);
    QVERIFY(moved.Doubtful());
    QCOMPARE(review.UndoKind(), CommandKind::MoveBox);
    // The same box and place box again change nothing, so nothing is pushed and the undo below
    // takes back the move itself.
    QVERIFY(!review.MoveBox(0, box, place));

    review.Undo();
    QCOMPARE(review.At(0).amount.box, (Box{10, 5, 40, 20}));
    QCOMPARE(review.At(0).amount.reading.glyphs.back().box, (Box{40, 5, 9, 20}));

    // Moved and read again: the amount is the new reading, as read.
    review.Edit(0, Field::Digits, u"4022");
    PageAmount reread = withPlace(amount("52", box.x, box.y, 0.97f), u"十", u"十", u"", "52");
    QVERIFY(review.MoveBox(0, box, place, reread));
    QCOMPARE(review.At(0).amount.reading.digits, "52");
    QCOMPARE(review.At(0).amount.value, "52");
    QCOMPARE(review.At(0).status, Status::Read);
    // The box given to the command wins: the new reading of two digits has a box only 20 wide.
    QCOMPARE(review.At(0).amount.box, box);
    review.Undo();
    QCOMPARE(review.At(0).amount.reading.digits, "4022");
    QCOMPARE(review.At(0).status, Status::Corrected);

    try {
        review.MoveBox(0, Box{5, 5, 0, 10}, std::nullopt);
        QFAIL("an empty box was taken");
    } catch (const ReviewError &error) {
        QCOMPARE(error.refusal(), ReviewRefusal::EmptyBox);
    }
}

// Each row lists which amounts are doubtful, where the search starts and which way it goes. The
// search wraps at both ends and never returns the amount it started from.
void ReviewTest::nextDoubtful_data()
{
    QTest::addColumn<QList<bool>>("doubtful");
    QTest::addColumn<int>("from"); // -1 for none
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("next"); // -1 for none

    const QList<bool> some = {false, true, false, true, false};
    // With nothing selected, a forward search starts at the first amount and a backward one at the
    // last.
    QTest::newRow("none selected") << some << -1 << true << 1;
    QTest::newRow("none selected back") << some << -1 << false << 3;
    QTest::newRow("after") << some << 1 << true << 3;
    QTest::newRow("round the end") << some << 3 << true << 1;
    QTest::newRow("back round the start") << some << 1 << false << 3;
    QTest::newRow("from a sure one") << some << 2 << true << 3;
    QTest::newRow("from the last back") << some << 4 << false << 3;
    // The amount selected is the only doubtful one, so there is no next.
    QTest::newRow("only itself") << QList<bool>{false, true} << 1 << true << -1;
    QTest::newRow("none doubtful") << QList<bool>{false, false} << -1 << true << -1;
    QTest::newRow("first is the only") << QList<bool>{true, false, false} << 2 << true << 0;
}

void ReviewTest::nextDoubtful()
{
    QFETCH(QList<bool>, doubtful);
    QFETCH(int, from);
    QFETCH(bool, forward);
    QFETCH(int, next);

    PageReading page;
    for (qsizetype i = 0; i < doubtful.size(); ++i) {
        // Each row gets a value below, so confidence alone decides the doubt: 0.3 is doubtful,
        // 0.99 is not.
        PageAmount row = amount("1", 10 + 30 * int(i), 5, doubtful[i] ? 0.3f : 0.99f);
        page.amounts.push_back(withPlace(row, u"元", u"", u"元", "1"));
    }
    Review review(page);
    QCOMPARE(int(review.DoubtfulCount()), int(doubtful.count(true)));
    const auto found =
        review.NextDoubtful(from < 0 ? std::nullopt : std::optional<std::size_t>(from), forward);
    QCOMPARE(found ? int(*found) : -1, next);
}

// Follows the clean mark through the stack. SetClean() marks the current position, and the review
// is clean whenever undo or redo comes back to it, from either side.
void ReviewTest::stack()
{
    Review review(ledgerPage());
    review.Edit(0, Field::Digits, u"4023");
    review.SetClean();
    review.Confirm(1);
    QVERIFY(!review.IsClean());
    review.Undo();
    QVERIFY(review.IsClean());
    review.Undo();
    QVERIFY(!review.IsClean());
    review.Redo();
    QVERIFY(review.IsClean());
    // A new command drops the confirmation undone: redo has nothing left, and the saved state
    // is still one undo away.
    review.Delete({2});
    QVERIFY(!review.CanRedo());
    QVERIFY(!review.Redo());
    QCOMPARE(review.At(1).status, Status::Read);
    review.Undo();
    QVERIFY(review.IsClean());
    // Once the saved state is dropped from the stack, no undo or redo gets back to it.
    review.Undo();
    review.Confirm(2);
    QVERIFY(!review.IsClean());
    review.Undo();
    QVERIFY(!review.IsClean());
    QCOMPARE(review.UndoCount(), std::size_t(0));
    QVERIFY(!review.Undo());
}

// The observer is called twice per change, before it with done false and after it with done true.
// Comparing the sizes at both calls shows that the list really changes in between.
void ReviewTest::observer()
{
    Review review(ledgerPage());
    QStringList heard;
    std::size_t sizeBefore = 0;
    review.SetObserver([&](const Change &change, bool done) {
        // Indexed by the value of the change kind, so the order must match the enum.
        const char *kinds[] = {"replaced", "inserted", "removed"};
        if (!done) {
            sizeBefore = review.Size();
            return;
        }
        const int grown = int(review.Size()) - int(sizeBefore);
        heard
            << QStringLiteral("%1 %2 %3").arg(kinds[int(change.kind)]).arg(change.index).arg(grown);
    });
    review.Edit(1, Field::Digits, u"8");
    review.Delete({0, 2});
    review.Undo();
    review.Add(amount("3", 0, 150));
    // Several amounts are removed from the back, so that taking out 2 does not shift 0, and put
    // back from the front, so that each index is already its final one. The last entry is the 3
    // drawn at y 150, below all lines.
    QCOMPARE(heard, (QStringList{"replaced 1 0", "removed 2 -1", "removed 0 -1", "inserted 0 1",
                                 "inserted 2 1", "inserted 3 1"}));
}

void ReviewTest::refusalCodes()
{
    std::set<std::string> codes;
    for (const ReviewRefusal refusal : quenzar::recognition::review::AllReviewRefusals()) {
        const std::string code = quenzar::recognition::review::ReviewRefusalCode(refusal);
        QVERIFY(code.starts_with("review-"));
        QVERIFY(!quenzar::recognition::review::ReviewRefusalReason(refusal).empty());
        codes.insert(code);
    }
    // The set drops repeats, so the size proves that each listed refusal has its own code. The sum
    // takes EmptyBox as the last enumerator: a refusal added after it has to take its place here.
    QCOMPARE(codes.size(), std::size_t(ReviewRefusal::EmptyBox) + 1);
    // The message names the text refused and the character at fault.
    try {
        Review(ledgerPage()).Edit(0, Field::Digits, u"4x");
        QFAIL("taken");
    } catch (const ReviewError &error) {
        QCOMPARE(
            QString::fromUtf8(error.what()),
            QStringLiteral("'4x' holds 'x', which is no digit: only 0 to 9 or the digit glyphs"));
    }
}

void ReviewTest::vocabularyIsTaken()
{
    // Every place row offered is one the rule takes, and gives the amount a value; none twice.
    const auto vocabulary = quenzar::recognition::review::PlaceVocabulary();
    QCOMPARE(vocabulary.size(), std::size_t(9 + 13 + 9 * 13));
    std::set<std::u16string> seen;
    Review review(ledgerPage());
    for (const std::u16string &row : vocabulary) {
        QVERIFY(seen.insert(row).second);
        try {
            // Tried on the 7, which starts with no place row and no value, so a value in the
            // result can only come from the row offered. Edited() returns the changed amount,
            // which lets one review serve the whole loop.
            const auto edited =
                quenzar::recognition::review::Edited(review.At(1), Field::PlaceRow, row);
            QVERIFY2(!edited.amount.value.empty(), qPrintable(text(row)));
        } catch (const ReviewError &error) {
            QFAIL(error.what());
        }
    }
    QVERIFY(seen.count(u"萬元"));
    QVERIFY(!seen.count(u"萬萬"));
}

// Builds a second review from the parts of an edited one. The source has two steps to undo and is
// not clean, while the copy starts with an empty stack and clean, because the history is not
// passed on.
void ReviewTest::restored()
{
    // A review given back as it stood: its statuses, doubt and corrections, nothing to undo.
    Review review(ledgerPage());
    review.Edit(0, Field::Digits, u"4023");
    review.Confirm(1);
    Review back(review.Width(), review.Height(), review.Layout(), review.Amounts());
    QCOMPARE(back.Size(), std::size_t(3));
    QCOMPARE(back.At(0).amount.value, "40.23");
    QCOMPARE(back.At(1).status, Status::Confirmed);
    QCOMPARE(back.DoubtfulCount(), std::size_t(0));
    QCOMPARE(back.Corrected(), (std::vector<bool>{true, true, false}));
    QVERIFY(!back.CanUndo());
    QVERIFY(back.IsClean());
}

// Runs the tests without creating an application object. The moc output has to be included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(ReviewTest)
#include "tst_review.moc"

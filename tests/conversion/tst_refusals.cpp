// SPDX-License-Identifier: MIT
// The core's refusals: each has a stable code of its own, and each error carries the refusal that
// its English message states, the message itself unchanged.
#include "IntegerRule.h"
#include "Messages.h"
#include "WrittenAmount.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <array>
#include <set>

using quenzar::Refusal;

namespace {

// Names the function that a case goes through. Range is the odd one: it throws nothing, and the
// test compares a message made from a count.
enum class Call { Integer, Amount, Unit, Record, Range };

// One row of the table. A null text stands for an amount too long to spell out, which the test
// builds itself; a null message is then put together from that amount and the reason. The detail
// is empty unless the reason has a slot to fill.
struct Case
{
    const char *name;
    Call call;
    const char16_t *text; // the unit and the record in UTF-16, the others ASCII
    Refusal refusal;
    const char *detail;
    const char *message; // UTF-8
};

// One case at least for each refusal, with the message that the window and the CLI show.
const std::array Cases = {
    Case{"integer", Call::Integer, u"12a", Refusal::NotAnInteger, "",
         "'12a' is not a valid integer value"},
    Case{"two points", Call::Amount, u"1.2.3", Refusal::NotAnAmount, "",
         "'1.2.3' is not an amount"},
    Case{"1001 digits", Call::Amount, nullptr, Refusal::TooManyDigits, "", nullptr},
    Case{"53 integer digits", Call::Amount, nullptr, Refusal::TooManyIntegerDigits, "", nullptr},
    Case{"a record of 53 integer digits", Call::Record, u"〺千極", Refusal::TooManyIntegerDigits,
         "", "'〺千極' has more than 52 integer digits"},
    Case{"empty", Call::Record, u"", Refusal::NoDigit, "", "'' holds no digit"},
    Case{"a place row alone", Call::Record, u"十元", Refusal::NoDigit, "", "'十元' holds no digit"},
    Case{"ASCII digits", Call::Record, u"12", Refusal::AlreadyANumber, "",
         "'12' is already a number"},
    Case{"a blank after the sign", Call::Record, u"- 〡", Refusal::BlankAfterSign, "",
         "'- 〡' has a blank between its sign and its digits"},
    Case{"the place row first", Call::Record, u"十〡", Refusal::PlaceRowFirst, "",
         "'十〡' has its place row before its digits"},
    Case{"a plus", Call::Record, u"+〡", Refusal::StrayCharacter, "+",
         "'+〡' holds '+', which is neither a digit glyph, a place name nor a blank"},
    Case{"a character outside the BMP", Call::Record, u"\U0001F34E〡", Refusal::StrayCharacter,
         "\U0001F34E",
         "'\U0001F34E〡' holds '\U0001F34E', which is neither a digit glyph, a place name nor a "
         "blank"},
    Case{"a third row", Call::Record, u"〡二\n十\n元", Refusal::TooManyRows, "",
         "'〡二 / 十 / 元' has more than two rows"},
    Case{"a glyph in the place row", Call::Record, u"〡〥\n一斤", Refusal::DigitInPlaceRow, "",
         "'〡〥 / 一斤' has a digit glyph where its place row should be"},
    Case{"a unit like a place name", Call::Unit, u"千", Refusal::UnitLikePlaceName, "",
         "'千' cannot be a unit: it begins like a place name"},
    Case{"a unit with a blank", Call::Unit, u"元 角", Refusal::UnitWithBlank, "",
         "'元 角' cannot be a unit: it holds a blank"},
    Case{"a unit with a glyph", Call::Unit, u"斤〇", Refusal::UnitWithDigitGlyph, "",
         "'斤〇' cannot be a unit: it holds a digit glyph"},
    Case{"a range over the capacity", Call::Range, nullptr, Refusal::RangeTooLarge, "",
         "The range holds 4294967296 numbers, more than the 8000000 lines a preview can hold"},
};

// Reads up to the terminating zero, so the text must not be null and cannot hold a NUL.
std::string utf8(const char16_t *text)
{
    return QString::fromUtf16(text).toStdString();
}

} // namespace

// Ties four things together for each refusal: its enumerator, its code, its reason and the error
// that carries it. A new refusal needs a code of the right shape, a reason that is not empty and a
// row in the table above, or one of these tests fails.
class TestRefusals : public QObject
{
    Q_OBJECT

private slots:
    void codesAreStableAndDistinct();
    void everyRefusalHasACase();
    void errorsCarryTheirRefusal_data();
    void errorsCarryTheirRefusal();
    void detailsFillTheReason();
};

void TestRefusals::codesAreStableAndDistinct()
{
    const auto all = quenzar::AllRefusals();
    // Holds while RangeTooLarge is the last enumerator and the values run from 0 without gaps. One
    // added after it has to take its place here.
    QCOMPARE(all.size(), std::size_t(Refusal::RangeTooLarge) + 1);
    std::set<Refusal> refusals(all.begin(), all.end());
    // A set drops duplicates, so equal sizes mean that no refusal is listed twice.
    QCOMPARE(refusals.size(), all.size());
    QSet<QString> codes;
    // At least two words of small letters joined by hyphens, as in "integer-invalid"; a single
    // word does not match.
    const QRegularExpression shape("^[a-z]+(-[a-z]+)+$");
    for (const Refusal refusal : all) {
        const QString code = QString::fromUtf8(quenzar::RefusalCode(refusal));
        QVERIFY2(shape.match(code).hasMatch(), qPrintable(code));
        // Checked before the insertion, so the second of two equal codes is the one reported.
        QVERIFY2(!codes.contains(code), qPrintable(code));
        codes.insert(code);
        QVERIFY(!quenzar::RefusalReason(refusal).empty());
    }
    // The codes the page and its tests key their wordings by.
    QCOMPARE(quenzar::RefusalCode(Refusal::AlreadyANumber), "amount-already-number");
    QCOMPARE(quenzar::RefusalCode(Refusal::StrayCharacter), "amount-stray-character");
    QCOMPARE(quenzar::RefusalCode(Refusal::NotAnInteger), "integer-invalid");
}

void TestRefusals::everyRefusalHasACase()
{
    std::set<Refusal> covered;
    for (const Case &c : Cases)
        covered.insert(c.refusal);
    // A refusal without a case is reported by its code.
    for (const Refusal refusal : quenzar::AllRefusals())
        QVERIFY2(covered.contains(refusal), quenzar::RefusalCode(refusal));
}

// The rows carry an index and not the case itself, because a column type has to be known to Qt's
// meta-type system and int already is.
void TestRefusals::errorsCarryTheirRefusal_data()
{
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < Cases.size(); ++i)
        QTest::newRow(Cases[i].name) << int(i);
}

void TestRefusals::errorsCarryTheirRefusal()
{
    QFETCH(int, index);
    const Case &c = Cases[std::size_t(index)];
    // A null message becomes an empty one here and is filled in below, once the amount is known.
    std::string message = c.message ? c.message : "";
    // Integer and Range finish inside the switch; the other three share the code after it, since
    // they all throw AmountError.
    switch (c.call) {
    case Call::Integer:
        try {
            quenzar::ReadInteger(utf8(c.text));
            QFAIL("the text was read");
        } catch (const quenzar::EConvertError &error) {
            QCOMPARE(error.refusal(), c.refusal);
            QCOMPARE(error.message(), message);
            // The window's and the CLI's form of the same message.
            QCOMPARE("'%s' " + std::string(quenzar::RefusalReason(c.refusal)),
                     std::string(quenzar::InvalidIntegerMessage));
        }
        return;
    case Call::Range:
        // The count is 2^32, that of all 32-bit numbers. It does not fit 32 bits itself, so the
        // function has to take a wider type.
        QCOMPARE(quenzar::RangeCapacityMessage(4294967296), message);
        return;
    case Call::Amount:
    case Call::Unit:
    case Call::Record:
        break;
    }
    std::string amount = c.text ? utf8(c.text) : "";
    // The zero before the point counts too, so this is well over the limit of 1000 digits, while
    // one integer digit keeps it clear of the other limit.
    if (c.refusal == Refusal::TooManyDigits)
        amount = "0." + std::string(1001, '1');
    // A one and 52 zeros make 53 integer digits. The call is checked as well because a record in
    // the table has the same refusal and must keep its own text.
    if (c.refusal == Refusal::TooManyIntegerDigits && c.call == Call::Amount)
        amount = "1" + std::string(52, '0');
    // The message is the quoted amount followed by the reason, the same form that the other rows
    // spell out.
    if (!c.message)
        message = "'" + amount + "' " + std::string(quenzar::RefusalReason(c.refusal));
    try {
        // For a unit the amount is a plain 5, which is valid, so the refusal can come from the
        // unit alone.
        if (c.call == Call::Record)
            quenzar::ReadAmount(c.text);
        else if (c.call == Call::Unit)
            quenzar::WriteAmount("5", {c.text});
        else
            quenzar::WriteAmount(amount);
        QFAIL("the text was taken");
    } catch (const quenzar::AmountError &error) {
        // Compared as codes, so that a failure prints a readable name and not a number.
        QCOMPARE(quenzar::RefusalCode(error.refusal()), quenzar::RefusalCode(c.refusal));
        QCOMPARE(error.detail(), std::string(c.detail));
        QCOMPARE(error.message(), message);
        // The parts must add up to the whole message. For a record text() joins the rows with " /
        // ", and for a unit it is the unit and not the amount.
        QCOMPARE("'" + error.text() + "' " + error.reason(), message);
    }
}

void TestRefusals::detailsFillTheReason()
{
    // The details fill the slots of the reason in their order.
    QCOMPARE(quenzar::RefusalText(Refusal::StrayCharacter, {"x"}),
             "holds 'x', which is neither a digit glyph, a place name nor a blank");
    // A missing detail leaves its place empty; a reason without a slot takes none.
    QCOMPARE(quenzar::RefusalText(Refusal::RangeTooLarge, {"9"}),
             "The range holds 9 numbers, more than the  lines a preview can hold");
    // The surplus detail leaves no trace in the text.
    QCOMPARE(quenzar::RefusalText(Refusal::NoDigit, {"x"}), "holds no digit");
}

QTEST_APPLESS_MAIN(TestRefusals)
#include "tst_refusals.moc"

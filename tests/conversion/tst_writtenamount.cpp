// SPDX-License-Identifier: MIT
#include "Blanks.h"
#include "WrittenAmount.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

std::u16string u16(const QString &text)
{
    return text.toStdU16String();
}

// Makes a string of its own first, because the conversion takes a std::u16string and not a view.
QString qs(std::u16string_view text)
{
    return QString::fromStdU16String(std::u16string(text));
}

// The shortest form of an amount made of a sign, integer digits and fraction digits: what reading
// its written form must give back.
QByteArray shortestForm(bool negative, QByteArray integer, QByteArray fraction)
{
    // May remove all the digits: "000" becomes empty, and the zero is put back when the value is
    // assembled.
    while (integer.startsWith('0'))
        integer.remove(0, 1);
    // Zeros at the end of a fraction carry no value, so "3400" becomes "34" and "000" becomes
    // empty.
    while (fraction.endsWith('0'))
        fraction.chop(1);
    QByteArray value = integer.isEmpty() ? QByteArray("0") : integer;
    // The point is written just when a fraction digit is left, so 5.00 gives 5.
    if (!fraction.isEmpty())
        value += '.' + fraction;
    // Zero has no sign: -000.000 gives 0 and not -0.
    return negative && value != "0" ? '-' + value : value;
}

// The first digit may be a zero, and a length of 0 gives an empty text; callers that need a
// significant first digit set it themselves.
QByteArray digitRun(QRandomGenerator &random, int length)
{
    QByteArray digits;
    for (int i = 0; i < length; ++i)
        digits += char('0' + random.bounded(10));
    return digits;
}

} // namespace

// Covers both directions, from an amount to its written form and from a record back to its value
// and unit, along with the texts that each direction refuses. The round trips join the two, and
// the splitter tests show how lines become the records that ReadAmount() takes.
class TestWrittenAmount : public QObject
{
    Q_OBJECT

private slots:
    void writes_data();
    void writes();
    void reads_data();
    void reads();
    void rejectsAmounts_data();
    void rejectsAmounts();
    void rejectsUnits_data();
    void rejectsUnits();
    void rejectsRecords_data();
    void rejectsRecords();
    void readingGivesBackWhatWasWritten();
    void readingGivesBackTheLongestAmounts_data();
    void readingGivesBackTheLongestAmounts();
    void gathersRecords_data();
    void gathersRecords();
    void blanks_data();
    void blanks();
    void recordsWithoutDigits_data();
    void recordsWithoutDigits();
};

void TestWrittenAmount::writes_data()
{
    QTest::addColumn<QByteArray>("amount");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("simplified");
    QTest::addColumn<bool>("fullwidthZero");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("oneLine");

    // Rows with the traditional place names and the zero 〇; the styled rows further down vary
    // these two settings. Both layouts are spelled out because an amount with a single glyph has
    // no line break to replace.
    const auto row = [](const char *name, const QByteArray &amount, const QString &unit,
                        const QString &printed, const QString &oneLine) {
        QTest::newRow(name) << amount << unit << false << false << printed << oneLine;
    };
    // One glyph stays on one line with its place row.
    row("1000", "1000", {}, u"〡千"_qs, u"〡千"_qs);
    // The place name gives the place of the first glyph, so zeros at the end of an integer need
    // not be written: a 4 at the tens is 40.
    row("40", "40", {}, u"〤十"_qs, u"〤十"_qs);
    row("5 個", "5", u"個"_qs, u"〥個"_qs, u"〥個"_qs);
    row("-5000, the sign is no glyph", "-5000", {}, u"負〥千"_qs, u"負〥千"_qs);
    // Ten, twenty, thirty.
    row("10", "10", {}, u"〸"_qs, u"〸"_qs);
    // The glyph holds the place as well as the digit, so the unit follows it without a 十.
    row("20 斤", "20", u"斤"_qs, u"〹斤"_qs, u"〹斤"_qs);
    // The zeros after the point are dropped first, which leaves a plain thirty.
    row("30", "30.000", {}, u"〺"_qs, u"〺"_qs);
    row("-10", "-10", {}, u"負〸"_qs, u"負〸"_qs);
    // The single glyph for ten is for exactly ten. Here the digits 1, 0 and 5 are written, and 十
    // says that the first of them stands at the tens.
    row("10.5 is no ten", "10.5", {}, u"〡〇〥\n十"_qs, u"〡〇〥 十"_qs);
    row("100 is no ten", "100", {}, u"〡百"_qs, u"〡百"_qs);
    // More glyphs give two lines.
    row("1234", "1234", {}, u"〡二〣〤\n千"_qs, u"〡二〣〤 千"_qs);
    row("1005", "1005", {}, u"〡〇〇〥\n千"_qs, u"〡〇〇〥 千"_qs);
    // No point is written. The 4 stands at the tens, as 十 says, so the 0 is at the units and the
    // two twos are the fraction; the second of them turns horizontal.
    row("40.22 元", "40.22", u"元"_qs, u"〤〇〢二\n十元"_qs, u"〤〇〢二 十元"_qs);
    row("36.6188 石", "36.6188", u"石"_qs, u"〣〦〦〡〨〨\n十石"_qs, u"〣〦〦〡〨〨 十石"_qs);
    row("123.45 元", "123.45", u"元"_qs, u"〡二〣〤〥\n百元"_qs, u"〡二〣〤〥 百元"_qs);
    row("-12", "-12", {}, u"負〡二\n十"_qs, u"負〡二 十"_qs);
    row("2024 年", "2024", u"年"_qs, u"〢〇〢〤\n千年"_qs, u"〢〇〢〤 千年"_qs);
    // Seven integer digits put the first one at 10^6, which is a hundred times 萬. The 3 between
    // two ones is the horizontal one.
    row("5201314", "5201314", {}, u"〥〢〇〡三〡〤\n百萬"_qs, u"〥〢〇〡三〡〤 百萬"_qs);
    // The run goes on across the decimal point: the first 2 follows a vertical 1 and so is
    // horizontal.
    row("runs alternate", "111.222", {}, u"〡一〡二〢二\n百"_qs, u"〡一〡二〢二 百"_qs);
    // The units place: 個位 only where neither place name nor unit would be written.
    row("1.5", "1.5", {}, u"〡〥\n個位"_qs, u"〡〥 個位"_qs);
    // The unit already marks the units place, so 個位 is left out.
    row("1.5 元", "1.5", u"元"_qs, u"〡〥\n元"_qs, u"〡〥 元"_qs);
    // Below one the first glyph is the zero at the units, so that the row still has a digit for
    // the unit to refer to.
    row("0.05 元", "0.05", u"元"_qs, u"〇〇〥\n元"_qs, u"〇〇〥 元"_qs);
    row("0.05", "0.05", {}, u"〇〇〥\n個位"_qs, u"〇〇〥 個位"_qs);
    // A single integer glyph without a place name or a unit stands alone, with no 個位.
    row("7", "7", {}, u"〧"_qs, u"〧"_qs);
    row(".5 in blanks", " \t.5\u3000", {}, u"〇〥\n個位"_qs, u"〇〥 個位"_qs);
    row("5. with a sign", "+5.", {}, u"〥"_qs, u"〥"_qs);
    // Zero: the unit alone, never a sign.
    row("0", "0", {}, u"〇"_qs, u"〇"_qs);
    // The minus goes with the value: an amount whose digits are all zero is written without 負.
    row("0 元", "-000.000", u"元"_qs, u"〇元"_qs, u"〇元"_qs);
    // Zeros that do not count.
    row("leading and trailing zeros", "  0012.3400 ", {}, u"〡二〣〤\n十"_qs, u"〡二〣〤 十"_qs);
    // The places of the groups, up to the highest.
    row("10^8", "100000000", {}, u"〡億"_qs, u"〡億"_qs);
    // The group names step by four powers of ten, from 萬 at 10^4, with 十, 百 and 千 counting inside
    // a group; 10^5 is ten times 萬.
    row("10^5", "100000", {}, u"〡十萬"_qs, u"〡十萬"_qs);
    // The highest place: 極 is 10^48 and 千 adds three powers. An amount may therefore have 52
    // integer digits.
    row("10^51", "1" + QByteArray(51, '0'), {}, u"〡千極"_qs, u"〡千極"_qs);
    row("10^32", "1" + QByteArray(32, '0'), {}, u"〡溝"_qs, u"〡溝"_qs);
    row("10^44", "1" + QByteArray(44, '0'), {}, u"〡載"_qs, u"〡載"_qs);
    // The unit takes two UTF-16 code units and has to come through whole.
    row("a unit beyond the BMP", "2.5", u"\U0001F34E"_qs, u"〢〥\n\U0001F34E"_qs,
        u"〢〥 \U0001F34E"_qs);

    // Rows without a unit for the two style settings. The one-line form is the printed one with a
    // blank in place of the line break; without a break both are the same.
    const auto styled = [](const char *name, const QByteArray &amount, bool simplified,
                           bool fullwidthZero, const QString &printed) {
        QTest::newRow(name) << amount << QString() << simplified << fullwidthZero << printed
                            << QString(printed).replace(u'\n', u' ');
    };
    styled("10^8 simplified", "100000000", true, false, u"〡亿"_qs);
    styled("10^4 simplified", "50000", true, false, u"〥万"_qs);
    // 沟 is 10^32, so 10^33 is ten times that.
    styled("10^33 simplified", "1" + QByteArray(33, '0'), true, false, u"〡十沟"_qs);
    styled("10^36 simplified", "2" + QByteArray(36, '0'), true, false, u"〢涧"_qs);
    // 载 is 10^44, and 百 brings it up to 10^46.
    styled("10^46 simplified", "3" + QByteArray(46, '0'), true, false, u"〣百载"_qs);
    styled("10^51 simplified", "1" + QByteArray(51, '0'), true, false, u"〡千极"_qs);
    styled("个位 when simplified", "1.5", true, false, u"〡〥\n个位"_qs);
    styled("负 when simplified", "-12.5", true, false, u"负〡二〥\n十"_qs);
    styled("负 and a single glyph", "-5000", true, false, u"负〥千"_qs);
    styled("fullwidth zero", "0.05", false, true, u"００〥\n個位"_qs);
    styled("fullwidth zero alone", "0", false, true, u"０"_qs);
}

void TestWrittenAmount::writes()
{
    QFETCH(QByteArray, amount);
    QFETCH(QString, unit);
    QFETCH(bool, simplified);
    QFETCH(bool, fullwidthZero);
    QFETCH(QString, printed);
    QFETCH(QString, oneLine);

    // The order follows the members of AmountStyle: the unit, the simplified names, the fullwidth
    // zero.
    const quenzar::AmountStyle style{u16(unit), simplified, fullwidthZero};
    const quenzar::WrittenAmount written = quenzar::WriteAmount(amount.toStdString(), style);
    // Both layouts come from the same WrittenAmount, so the layout is chosen when formatting and
    // not when writing.
    QCOMPARE(qs(quenzar::FormatWrittenAmount(written)), printed);
    QCOMPARE(qs(quenzar::FormatWrittenAmount(written, true)), oneLine);
}

// The place row gives the place of the first glyph, and the decimal point follows from it. The
// value comes back in its shortest form, and the unit is what is left after the place name.
void TestWrittenAmount::reads_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("unit");

    const auto row = [](const char *name, const QString &record, const QByteArray &value,
                        const QString &unit = {}) {
        QTest::newRow(name) << record << value << unit;
    };
    row("〤十", u"〤十"_qs, "40");
    row("〥萬", u"〥萬"_qs, "50000");
    row("〥万", u"〥万"_qs, "50000");
    row("〡千", u"〡千"_qs, "1000");
    row("two rows", u"〤〇〢二\n十元"_qs, "40.22", u"元"_qs);
    row("one line", u"〤〇〢二 十元"_qs, "40.22", u"元"_qs);
    // Nothing separates the rows here: the digits end at the first character that is no digit
    // glyph, the place name is taken next, and the rest is the unit.
    row("one line without a blank", u"〤〇〢二十元"_qs, "40.22", u"元"_qs);
    // Blanks around the rows and between the place name and the unit are passed over, and so is
    // the carriage return.
    row("CR LF and blanks", u"  〤〇〢二 \r\n\u3000十 元 \r\n"_qs, "40.22", u"元"_qs);
    row("36.6188 石", u"〣〦〦〡〨〨\n十石"_qs, "36.6188", u"石"_qs);
    // With a unit but no place name the first glyph is at the units, so the 2 and the 3 become the
    // fraction.
    row("a unit alone puts the first digit at the units", u"〡二〣元"_qs, "1.23", u"元"_qs);
    row("a unit after a single glyph", u"〥個"_qs, "5", u"個"_qs);
    // With neither, the last glyph is at the units and the whole row is an integer. Compare the
    // row with 元 above, where the same glyphs give 1.23.
    row("no place row is an integer", u"〡二〣"_qs, "123");
    row("leading zeros of an integer", u"〇〇〡二"_qs, "12");
    row("個位", u"〡〥\n個位"_qs, "1.5");
    // 個位 is taken as a place name, so the unit is 元 and not 個位元.
    row("個位 and a unit", u"〡〥個位元"_qs, "1.5", u"元"_qs);
    row("below one", u"〇〇〥\n元"_qs, "0.05", u"元"_qs);
    row("trailing zeros", u"〡〇〇〇\n十"_qs, "10");
    // The first glyph is at 10^4 and the second at 10^3; the three places down to the units are
    // filled with zeros, giving 12000.
    row("a row ending above the units", u"〡二\n萬"_qs, "12000");
    // Both shapes of a glyph have the same value, and reading does not ask whether they take
    // turns.
    row("horizontal forms", u"〡一〡二〢三\n百"_qs, "111.223");
    row("ten", u"〸"_qs, "10");
    row("twenty 斤", u"〹斤"_qs, "20", u"斤"_qs);
    row("thirty", u"〺"_qs, "30");
    // The glyph brings its own factor of ten to the place name: 20 * 10^4.
    row("twenty above a place name", u"〹萬"_qs, "200000");
    row("負", u"負〡二\n十"_qs, "-12");
    row("负", u"负〡二 十"_qs, "-12");
    row("个位", u"〡〥\n个位"_qs, "1.5");
    row("负 and 个位 with a unit", u"负〇〥个位元"_qs, "-0.5", u"元"_qs);
    // An ASCII minus is read like 負, though writing does not produce one.
    row("a minus", u"-〡二 十"_qs, "-12");
    row("負 ten", u"負〸元"_qs, "-10", u"元"_qs);
    row("負 zero is zero", u"負〇 元"_qs, "0", u"元"_qs);
    // A place name does not lift a zero: all zeros read as 0 wherever the row begins.
    row("zeros", u"〇〇\n百"_qs, "0");
    row("fullwidth zero", u"〡０〥"_qs, "105");
    // The longest place name is taken. Stopping at 十 would give 10 with the unit 萬元.
    row("the longest place name", u"〡十萬元"_qs, "100000", u"元"_qs);
    row("simplified", u"〡十万"_qs, "100000");
    row("億 and 亿", u"〡億\n"_qs, "100000000");
    row("亿", u"〡亿"_qs, "100000000");
    row("the highest place", u"〡千極"_qs, "1" + QByteArray(51, '0'));
    // One place name is read and the rest is the unit, even if it looks like a place name. Writing
    // refuses such a unit, so this record cannot come from WriteAmount().
    row("a place name after a place name is a unit", u"〡萬億"_qs, "10000", u"億"_qs);
}

void TestWrittenAmount::reads()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, value);
    QFETCH(QString, unit);

    const quenzar::ReadResult result = quenzar::ReadAmount(u16(record));
    QCOMPARE(QByteArray::fromStdString(result.value), value);
    QCOMPARE(qs(result.unit), unit);
}

// An amount is an optional sign, ASCII digits and at most one point, with blanks allowed around it
// but not inside. At least one digit is needed, before or after the point.
void TestWrittenAmount::rejectsAmounts_data()
{
    QTest::addColumn<QByteArray>("amount");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("blanks") << QByteArray("  ");
    QTest::newRow("a sign alone") << QByteArray("-");
    QTest::newRow("a point alone") << QByteArray(" . ");
    QTest::newRow("two points") << QByteArray("1.2.3");
    QTest::newRow("two signs") << QByteArray("+-1");
    QTest::newRow("a blank inside") << QByteArray("1 2");
    QTest::newRow("a blank after the sign") << QByteArray("- 1");
    QTest::newRow("an exponent") << QByteArray("1e5");
    QTest::newRow("hexadecimal") << QByteArray("0x10");
    QTest::newRow("a group separator") << QByteArray("1,000");
    QTest::newRow("fullwidth digits") << QByteArray("１２");
    // The length is given so that the NUL is part of the amount; a check that stopped at it would
    // accept 12.
    QTest::newRow("a NUL after the digits") << QByteArray("12\0", 3);
    // One more integer digit than the highest place name can cover.
    QTest::newRow("53 integer digits") << "1" + QByteArray(52, '0');
    // The zero before the point counts, which makes 1001. The same thousand ones after a bare
    // point are within the limit.
    QTest::newRow("1001 digits") << "0." + QByteArray(1000, '1');
}

void TestWrittenAmount::rejectsAmounts()
{
    QFETCH(QByteArray, amount);
    try {
        quenzar::WriteAmount(amount.toStdString());
        QFAIL("the amount was written");
    } catch (const quenzar::AmountError &error) {
        // The message names the whole text, a NUL included.
        QVERIFY(QByteArray::fromStdString(error.message()).contains("'" + amount + "'"));
    }
}

// A unit is refused if reading a record with it could go wrong: if it begins like a place name,
// holds a blank or holds a digit glyph.
void TestWrittenAmount::rejectsUnits_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("元") << u"元"_qs << true;
    QTest::newRow("個") << u"個"_qs << true;
    // Just the beginning matters, because no place name is looked for once the unit has begun.
    QTest::newRow("a place name inside") << u"斤十"_qs << true;
    QTest::newRow("a minus") << u"-kg"_qs << true;
    // Each character that can begin a place name, traditional and simplified, is put before 元:
    // written after the digits, 十元 would read as the tens and the unit 元.
    for (const QChar c : u"十百千萬万億亿兆京垓秭穰溝沟澗涧正載载極极"_qs)
        QTest::addRow("begins with %s", qPrintable(QString(c))) << c + u"元"_qs << false;
    QTest::newRow("個位") << u"個位"_qs << false;
    QTest::newRow("个位") << u"个位斤"_qs << false;
    // 个 is a place name only together with 位, so alone it may be a unit.
    QTest::newRow("个 alone") << u"个"_qs << true;
    QTest::newRow("a no-break space") << u"元\u00a0"_qs << false;
    QTest::newRow("a blank") << u"元 角"_qs << false;
    QTest::newRow("an ideographic space") << u"元\u3000"_qs << false;
    QTest::newRow("a line break") << u"元\n"_qs << false;
    // A digit glyph is refused anywhere in the unit and not just at its beginning.
    QTest::newRow("〇") << u"斤〇"_qs << false;
    QTest::newRow("一") << u"一斤"_qs << false;
    QTest::newRow("〸") << u"〸"_qs << false;
    QTest::newRow("〩") << u"斤〩"_qs << false;
}

void TestWrittenAmount::rejectsUnits()
{
    QFETCH(QString, unit);
    QFETCH(bool, allowed);

    // The check on its own and the refusal while writing have to agree for each unit.
    QCOMPARE(quenzar::IsAmountUnit(u16(unit)), allowed);
    try {
        quenzar::WriteAmount("1.5", {u16(unit)});
        // Reached only if nothing was thrown, so a forbidden unit fails here and an allowed one
        // fails in the handler.
        QVERIFY(allowed);
    } catch (const quenzar::AmountError &error) {
        QVERIFY(!allowed);
        QVERIFY(QString::fromStdString(error.message()).contains(u'\'' + unit + u'\''));
    }
}

// The second column is the part of the message that quotes the record. Its rows are joined with "
// / " to fit one line, and its blanks are kept.
void TestWrittenAmount::rejectsRecords_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("named");

    QTest::newRow("empty") << QString() << u"''"_qs;
    QTest::newRow("no digit") << u" 十元"_qs << u"' 十元'"_qs;
    QTest::newRow("a sign alone") << u"負\n十"_qs << u"'負 / 十'"_qs;
    QTest::newRow("ASCII digits") << u"12 元"_qs << u"'12 元'"_qs;
    QTest::newRow("a glyph in the unit") << u"〡二 元〣"_qs << u"'〡二 元〣'"_qs;
    QTest::newRow("a glyph in the place row") << u"〡〥\n一斤"_qs << u"'〡〥 / 一斤'"_qs;
    // The glyphs for ten, twenty and thirty hold a place themselves, so no other digit may stand
    // beside them.
    QTest::newRow("ten is a glyph alone") << u"〸〡"_qs << u"'〸〡'"_qs;
    QTest::newRow("a third row") << u"〡二\n十\n元"_qs << u"'〡二 / 十 / 元'"_qs;
    // The empty row counts as a row and shows as two separators with nothing between them.
    QTest::newRow("a blank row between") << u"〡二\n\n十元"_qs << u"'〡二 /  / 十元'"_qs;
    QTest::newRow("an empty row before the digits") << u"\n〡二\n十元"_qs << u"' / 〡二 / 十元'"_qs;
    // The blank before the carriage return is kept in the quotation, the carriage return is not.
    QTest::newRow("a blank row before the digits") << u" \r\n〡二"_qs << u"'  / 〡二'"_qs;
    QTest::newRow("53 integer digits")
        << u"〡"_qs + QString(52, u'〇') << u"'〡"_qs + QString(52, u'〇') + u'\'';
    // Thirty at 10^51 is 3 * 10^52, which has 53 integer digits although the record has a single
    // glyph.
    QTest::newRow("thirty above the highest place") << u"〺千極"_qs << u"'〺千極'"_qs;
    // Just the end of the long quotation is compared. With its leading zero the row has 1002
    // glyphs; a zero and a thousand more are still read.
    QTest::newRow("1001 digits") << u"〇"_qs + QString(1001, u'〡') + u"元"_qs << u"〡元'"_qs;
}

void TestWrittenAmount::rejectsRecords()
{
    QFETCH(QString, record);
    QFETCH(QString, named);
    try {
        const quenzar::ReadResult result = quenzar::ReadAmount(u16(record));
        QFAIL(qPrintable("read as " + QString::fromStdString(result.value)));
    } catch (const quenzar::AmountError &error) {
        QVERIFY2(QString::fromStdString(error.message()).contains(named), error.what());
    }
}

// Writes random amounts with random units and styles and reads them back. The expected value is
// built from the same parts without the code under test, so an error made alike in both directions
// still shows.
void TestWrittenAmount::readingGivesBackWhatWasWritten()
{
    const QStringList units = {
        QString(), u"元"_qs, u"斤"_qs, u"個"_qs, u"kg"_qs, u"-"_qs, u"\U0001F34E"_qs,
    };
    // The fixed seed gives the same amounts on each run.
    QRandomGenerator random(20261215);
    for (int i = 0; i < 20000; ++i) {
        const bool negative = random.bounded(3) == 0;
        const QByteArray sign = negative ? "-" : random.bounded(4) == 0 ? "+" : "";
        // Leading zeros, then up to 52 significant integer digits; trailing fraction zeros.
        const int size = random.bounded(5) == 0 ? 52 : random.bounded(53);
        // Up to two zeros that do not count stand before the significant digits.
        QByteArray integer = QByteArray(random.bounded(3), '0') + digitRun(random, size);
        // Puts a digit from 1 to 9 at the first significant place, just after the leading zeros.
        // With a size of 0 there is no such place, and the index would lie past the end.
        if (size != 0)
            integer[integer.size() - size] = char('1' + random.bounded(9));
        QByteArray fraction;
        if (random.bounded(2) == 0)
            fraction = digitRun(random, random.bounded(12)) + QByteArray(random.bounded(3), '0');
        // An amount needs at least one digit; a sign or a point alone would be refused.
        if (integer.isEmpty() && fraction.isEmpty())
            integer = digitRun(random, 1);
        QByteArray amount = sign + integer;
        // One in four of the amounts without a fraction still gets a point, as in "5.".
        if (!fraction.isEmpty() || random.bounded(4) == 0)
            amount += '.' + fraction;

        const QString unit = units[random.bounded(units.size())];
        const quenzar::AmountStyle style{u16(unit), random.bounded(2) == 0, random.bounded(2) == 0};
        const quenzar::WrittenAmount written = quenzar::WriteAmount(amount.toStdString(), style);
        // Even rounds use one line and odd rounds the printed layout, so both are read back.
        const std::u16string record = quenzar::FormatWrittenAmount(written, i % 2 == 0);
        const quenzar::ReadResult result = quenzar::ReadAmount(record);
        const QByteArray expected = shortestForm(negative, integer, fraction);
        // A plain comparison, so that the long message is built just for a failure and can show
        // the amount, the record and the reading together.
        if (QByteArray::fromStdString(result.value) != expected || qs(result.unit) != unit)
            QFAIL(qPrintable(QStringLiteral("%1 %2 is written %3 and reads as %4 %5")
                                 .arg(amount, unit, qs(record),
                                      QString::fromStdString(result.value), qs(result.unit))));
    }
}

void TestWrittenAmount::readingGivesBackTheLongestAmounts_data()
{
    QTest::addColumn<QByteArray>("amount");
    QTest::addColumn<QByteArray>("value");

    const QByteArray ones = QByteArray(1000, '1');
    // The amount has 1000 digits, but its record begins with a zero at the units and so has 1001
    // glyphs, which reading has to allow.
    QTest::newRow("1000 fraction digits") << "." + ones << "0." + ones;
    QTest::newRow("1000 fraction digits, negative") << "-." + ones << "-0." + ones;
    QTest::newRow("999 zeros and a one") << "." + QByteArray(999, '0') + "1"
                                         << "0." + QByteArray(999, '0') + "1";
    // Both limits are met at once: 52 integer digits, and 1000 digits in all.
    const QByteArray nines = QByteArray(52, '9') + "." + QByteArray(948, '9');
    QTest::newRow("52 integer digits and 948 fraction digits") << nines << nines;
    // Leading zeros count towards the 1000 digits but not towards the 52 integer digits.
    QTest::newRow("948 leading zeros and 52 integer digits")
        << QByteArray(948, '0') + QByteArray(52, '9') << QByteArray(52, '9');
}

void TestWrittenAmount::readingGivesBackTheLongestAmounts()
{
    QFETCH(QByteArray, amount);
    QFETCH(QByteArray, value);

    for (const bool oneLine : {false, true}) {
        try {
            const quenzar::WrittenAmount written =
                quenzar::WriteAmount(amount.toStdString(), {u"元"});
            const quenzar::ReadResult result =
                quenzar::ReadAmount(quenzar::FormatWrittenAmount(written, oneLine));
            QCOMPARE(QByteArray::fromStdString(result.value), value);
            QCOMPARE(qs(result.unit), u"元"_qs);
        } catch (const quenzar::AmountError &error) {
            // Prints the reason alone, since the message would quote the amount with its thousand
            // digits.
            QFAIL(qPrintable(QString::fromStdString(error.reason())));
        }
    }
}

// The splitter tells lines apart by their look and does not check that a record can be read. A row
// of digits waits for the next line, which joins it if it can be a place row.
void TestWrittenAmount::gathersRecords_data()
{
    QTest::addColumn<QStringList>("lines");
    // Each record as the number of its first line, a colon and its text.
    QTest::addColumn<QStringList>("records");

    QTest::newRow("two rows, then one line")
        << QStringList{u"〤〇〢二"_qs, u"十元"_qs, u"〡二 十"_qs}
        << QStringList{u"1:〤〇〢二\n十元"_qs, u"3:〡二 十"_qs};
    // The second line begins with digits of its own, so it cannot be a place row, and the first is
    // passed on as an integer.
    QTest::newRow("a digits row before another is an integer")
        << QStringList{u"〡二"_qs, u"負〣〤"_qs, u"〸"_qs}
        << QStringList{u"1:〡二"_qs, u"2:負〣〤"_qs, u"3:〸"_qs};
    // Blank lines give no record but are counted, so the numbers are those of the input lines.
    QTest::newRow("blank lines are passed over")
        << QStringList{u""_qs, u"  "_qs, u"〥個"_qs, u"\u3000"_qs, u"〧"_qs}
        << QStringList{u"3:〥個"_qs, u"5:〧"_qs};
    // The waiting digits are passed on at the blank line. The place row after it comes too late
    // and becomes a record of its own, although it holds no digit.
    QTest::newRow("a blank line ends a record")
        << QStringList{u"〡二"_qs, u""_qs, u"十元"_qs} << QStringList{u"1:〡二"_qs, u"3:十元"_qs};
    QTest::newRow("a place row line may begin with a minus")
        << QStringList{u"〡〥"_qs, u"-kg"_qs} << QStringList{u"1:〡〥\n-kg"_qs};
    QTest::newRow("a line with a glyph is no place row")
        << QStringList{u"〡〥"_qs, u"元〡"_qs} << QStringList{u"1:〡〥"_qs, u"2:元〡"_qs};
    // The first line has its unit already, so it does not wait.
    QTest::newRow("a whole line takes no place row")
        << QStringList{u"〡〥 元"_qs, u"斤"_qs} << QStringList{u"1:〡〥 元"_qs, u"2:斤"_qs};
    QTest::newRow("a sign alone is a line of its own")
        << QStringList{u"負"_qs, u"元"_qs} << QStringList{u"1:負"_qs, u"2:元"_qs};
    QTest::newRow("负 starts a record")
        << QStringList{u"负〡二"_qs, u"十元"_qs} << QStringList{u"1:负〡二\n十元"_qs};
    // No line follows, so this record comes out at finish().
    QTest::newRow("the last digits row")
        << QStringList{u"〇〇〥"_qs} << QStringList{u"1:〇〇〥"_qs};
}

void TestWrittenAmount::gathersRecords()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, records);

    QStringList gathered;
    // The text is copied while the sink runs, so the view need not stay valid after the call.
    const auto sink = [&gathered](std::u16string_view record, std::uint64_t first) {
        gathered << QString::number(first) + u':' + qs(record);
    };
    quenzar::AmountRecordSplitter splitter;
    std::uint64_t number = 0;
    for (const QString &line : lines)
        splitter.push(u16(line), ++number, sink);
    // Has to come after the last line: a row of digits may still be waiting, and without this call
    // it would be lost.
    splitter.finish(sink);
    QCOMPARE(gathered, records);
}

void TestWrittenAmount::blanks_data()
{
    QTest::addColumn<char32_t>("c");
    QTest::addColumn<bool>("blank");

    // Control characters and spaces that count as blank, the no-break space and the ideographic
    // space among them. The run from U+2000 to U+200A follows in a loop of its own.
    for (const char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029,
                             0x202F, 0x205F, 0x3000})
        QTest::addRow("U+%04X", unsigned(c)) << c << true;
    for (char32_t c = 0x2000; c <= 0x200A; ++c)
        QTest::addRow("U+%04X", unsigned(c)) << c << true;
    // Characters next to blanks or easily taken for them: U+200B has no width, and U+FEFF is the
    // byte order mark, yet neither is a blank.
    for (const char32_t c :
         {0x00, 0x01, 0x1F, 0x7F, 0x84, 0xAD, 0x180E, 0x200B, 0x2060, 0xFEFF, 0x3001, 0x1F600})
        QTest::addRow("U+%04X is no blank", unsigned(c)) << c << false;
}

void TestWrittenAmount::blanks()
{
    // A blank is a blank around an amount, between the rows of a record, in a unit and on a line
    // of its own.
    QFETCH(char32_t, c);
    QFETCH(bool, blank);
    const QString text = QString::fromUcs4(&c, 1);
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(quenzar::IsBlank(c), blank);
    // The length is in bytes and ends with the blank, so the x must not be counted: U+3000 gives 3
    // and U+00A0 gives 2.
    QCOMPARE(quenzar::Utf8BlankLength((utf8 + "x").toStdString()),
             blank ? std::size_t(utf8.size()) : 0);
    QCOMPARE(quenzar::IsAmountUnit(u16(u"元"_qs + text)), !blank);
    // The checks that follow use the character as a separator, which applies to blanks alone.
    if (!blank)
        return;
    // A sequence that lacks its last byte is no blank. For a one-byte blank this is the empty
    // text, which gives 0 as well.
    QCOMPARE(quenzar::Utf8BlankLength(utf8.left(utf8.size() - 1).toStdString()), std::size_t(0));
    QCOMPARE(quenzar::WriteAmount((utf8 + "1.5" + utf8).toStdString()),
             quenzar::WriteAmount("1.5"));
    // For a line feed the character separates two rows, for other blanks it stands within one;
    // both readings give 1.2, since a unit alone puts the first glyph at the units.
    const quenzar::ReadResult read = quenzar::ReadAmount(u16(u"〡二"_qs + text + u"元"_qs + text));
    QCOMPARE(QByteArray::fromStdString(read.value), QByteArray("1.2"));
    QCOMPARE(qs(read.unit), u"元"_qs);
    QCOMPARE(quenzar::AmountRecordSplitter::Classify(u16(text + text)),
             quenzar::AmountRecordSplitter::Line::Blank);
    // A blank at the end leaves the row open; a place row may still follow on the next line.
    QCOMPARE(quenzar::AmountRecordSplitter::Classify(u16(u"〡二"_qs + text)),
             quenzar::AmountRecordSplitter::Line::AwaitsPlaceRow);
}

// For a record without a digit glyph where its digits should begin, the message depends on what
// stands there: a place name, an ASCII number, a blank after the sign, a stray character or
// nothing usable.
void TestWrittenAmount::recordsWithoutDigits_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("message");

    const QString neither = u", which is neither a digit glyph, a place name nor a blank"_qs;
    QTest::newRow("a plus") << u"+〡"_qs << u"'+〡' holds '+'"_qs + neither;
    QTest::newRow("a letter after a sign") << u"負x〡"_qs << u"'負x〡' holds 'x'"_qs + neither;
    // The message has to name the whole character, both halves of its surrogate pair, and not the
    // first half alone.
    QTest::newRow("beyond the BMP")
        << u"\U0001F600〡"_qs << u"'\U0001F600〡' holds '\U0001F600'"_qs + neither;
    QTest::newRow("a control character")
        << u"\u0001〡"_qs << u"'\u0001〡' holds '\u0001'"_qs + neither;
    QTest::newRow("ASCII digits") << u"12"_qs << u"'12' is already a number"_qs;
    // The sign, the point and the unit do not hide the number, and the quotation keeps the leading
    // blank.
    QTest::newRow("ASCII digits and a unit")
        << u" -12.5 元"_qs << u"' -12.5 元' is already a number"_qs;
    QTest::newRow("a place name first")
        << u"十〡"_qs << u"'十〡' has its place row before its digits"_qs;
    QTest::newRow("个位 first") << u"个位〡"_qs
                                << u"'个位〡' has its place row before its digits"_qs;
    // The blank is a no-break space, and the message repeats it as it was.
    QTest::newRow("a blank after the sign")
        << u"負\u00a0〡"_qs << u"'負\u00a0〡' has a blank between its sign and its digits"_qs;
    QTest::newRow("no glyph at all") << u"元"_qs << u"'元' holds no digit"_qs;
    QTest::newRow("a sign alone") << u"负"_qs << u"'负' holds no digit"_qs;
    // The digits are looked for in the first row, so a glyph in the second does not count.
    QTest::newRow("an empty first row") << u"\n〡"_qs << u"' / 〡' holds no digit"_qs;
}

void TestWrittenAmount::recordsWithoutDigits()
{
    QFETCH(QString, record);
    QFETCH(QString, message);
    try {
        const quenzar::ReadResult result = quenzar::ReadAmount(u16(record));
        QFAIL(qPrintable("read as " + QString::fromStdString(result.value)));
    } catch (const quenzar::AmountError &error) {
        // Compared in full, unlike the refusals above, because the wording after the quoted record
        // is what differs between these rows.
        QCOMPARE(QString::fromStdString(error.message()), message);
    }
}

QTEST_APPLESS_MAIN(TestWrittenAmount)
#include "tst_writtenamount.moc"

// SPDX-License-Identifier: MIT
#include "IntegerRule.h"
#include "PreviewLine.h"
#include "SuzhouDecoder.h"
#include "SuzhouEncoder.h"
#include "SuzhouGlyphs.h"

#include <QTest>

namespace {

// Takes the value and the digit text apart from each other, so that a test can hand over a pair
// that disagrees: encode(10, "123") gives 十, because a value with a fixed form wins over its
// digits. The default pump is an empty one, for tests that do not count calls.
QString encode(qint32 value, const QByteArray &digits, quenzar::EventPump pump = {})
{
    return QString::fromStdU16String(quenzar::EncodeSuzhou(value, digits.toStdString(), pump));
}

// What the forward command shows for a box holding `typed`.
QString forward(const QByteArray &typed)
{
    // The one text serves both steps: its reading gives the value, which may select a fixed form,
    // and ForwardDigitText() gives the digits written when there is none. For "0101" the value is
    // 101, which has no fixed form, so the typed digits come out as ０〡０〡 with the leading zero
    // kept.
    const std::string text = typed.toStdString();
    const auto reading = quenzar::ReadInteger(text);
    return QString::fromStdU16String(
        quenzar::EncodeSuzhou(reading.value, quenzar::ForwardDigitText(text, reading)));
}

// Stands in for an event loop. EventPump::of() wraps an object that has a process() method, and
// the test reads the count from this same object after the encoding.
struct CountingPump
{
    int calls = 0;
    void process() { ++calls; }
};

} // namespace

// Covers the encoder from the table of fixed forms up to whole preview lines. Qt Test pairs each
// slot with the slot of the same name ending in _data and runs it once for each row, so the column
// names and types in the two must agree.
class TestEncoder : public QObject
{
    Q_OBJECT

private slots:
    void roundFormsFollowTheirRule();
    void fixedForms_data();
    void fixedForms();
    void alternation_data();
    void alternation();
    void forwardTexts_data();
    void forwardTexts();
    void pumpRunsAfterEveryCharacterAndPosition_data();
    void pumpRunsAfterEveryCharacterAndPosition();
    void appendingReusesTheBuffer();
    void previewLines_data();
    void previewLines();
};

void TestEncoder::roundFormsFollowTheirRule()
{
    // Rebuilt here from the rule, so that a slip in the table shows.
    const QString digits = QStringLiteral("〡〢〣〤〥〦〧〨〩");
    // One form for zero, and seven powers of ten for each of the nine digits: 1 + 9 * 7 = 64.
    QCOMPARE(quenzar::RoundForms.size(), std::size_t(64));
    QCOMPARE(quenzar::FindRoundForm(0).value(), std::u16string_view(u"０"));
    for (int k = 1; k <= 9; ++k) {
        const QString glyph = digits.at(k - 1);
        // Ten, twenty and thirty have a glyph of their own; from forty on the digit glyph stands
        // before 十, so k = 2 gives 卄 and k = 4 gives 〤十.
        const QString tens = k <= 3 ? QStringLiteral("十卄卅").at(k - 1) : glyph + u'十';
        // The order matters: the forms run from 10^1 to 10^7, in step with the value that the loop
        // below multiplies by ten. For k = 2 the fifth entry is 卄万, met when the value is 200000.
        const QString expected[] = {
            tens,         glyph + u'百',         glyph + u'千',        glyph + u'万',
            tens + u'万', glyph + u'百' + u'万', glyph + u'千' + u'万'};
        qint32 value = k;
        for (const QString &form : expected) {
            value *= 10;
            // The digit text holds no digit at all, so a form can come only from the value.
            QCOMPARE(encode(value, "junk"), form);
            // The table is also read backwards, from the form to its value.
            QCOMPARE(quenzar::RoundFormValue(form.toStdU16String()), std::optional<qint32>(value));
        }
    }
    // The nearest values without a fixed form: one power above the highest group, a negative round
    // number, and a single digit, which is written as a plain glyph.
    QVERIFY(!quenzar::FindRoundForm(100000000));
    QVERIFY(!quenzar::FindRoundForm(-10));
    QVERIFY(!quenzar::FindRoundForm(5));
}

void TestEncoder::fixedForms_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QString>("form");

    QTest::newRow("0") << 0 << QStringLiteral("０");
    QTest::newRow("10") << 10 << QStringLiteral("十");
    QTest::newRow("20") << 20 << QStringLiteral("卄");
    QTest::newRow("100") << 100 << QStringLiteral("〡百");
    QTest::newRow("10000") << 10000 << QStringLiteral("〡万");
    QTest::newRow("40000") << 40000 << QStringLiteral("〤万");
    QTest::newRow("100000") << 100000 << QStringLiteral("十万");
    QTest::newRow("400000") << 400000 << QStringLiteral("〤十万");
    QTest::newRow("900000") << 900000 << QStringLiteral("〩十万");
    QTest::newRow("1000000") << 1000000 << QStringLiteral("〡百万");
    QTest::newRow("90000000") << 90000000 << QStringLiteral("〩千万");
}

void TestEncoder::fixedForms()
{
    QFETCH(qint32, value);
    QFETCH(QString, form);
    // The value alone decides; the digit text is not looked at.
    QCOMPARE(encode(value, QByteArray::number(value)), form);
    // By its digits alone "123" would give 〡二〣, so a fixed form here proves that the value was
    // asked first.
    QCOMPARE(encode(value, "123"), form);
}

// The glyphs for 1, 2 and 3 have a vertical and a horizontal shape. Within a run of them the
// shapes take turns, beginning with the vertical one, and another digit or a zero ends the run. In
// 4321 the 4 is outside the run, so 3 is vertical, 2 horizontal and 1 vertical.
void TestEncoder::alternation_data()
{
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<QString>("result");

    QTest::newRow("1") << QByteArray("1") << QStringLiteral("〡");
    QTest::newRow("11") << QByteArray("11") << QStringLiteral("〡一");
    QTest::newRow("111") << QByteArray("111") << QStringLiteral("〡一〡");
    QTest::newRow("1111") << QByteArray("1111") << QStringLiteral("〡一〡一");
    QTest::newRow("123") << QByteArray("123") << QStringLiteral("〡二〣");
    QTest::newRow("2222") << QByteArray("2222") << QStringLiteral("〢二〢二");
    QTest::newRow("1231") << QByteArray("1231") << QStringLiteral("〡二〣一");
    QTest::newRow("3113") << QByteArray("3113") << QStringLiteral("〣一〡三");
    QTest::newRow("4321") << QByteArray("4321") << QStringLiteral("〤〣二〡");
    QTest::newRow("123123") << QByteArray("123123") << QStringLiteral("〡二〣一〢三");
    QTest::newRow("110") << QByteArray("110") << QStringLiteral("〡一０");
    // The zero breaks the run, so the 1 after it starts again with the vertical shape.
    QTest::newRow("1011") << QByteArray("1011") << QStringLiteral("〡０〡一");
    QTest::newRow("105") << QByteArray("105") << QStringLiteral("〡０〥");
    QTest::newRow("1000001") << QByteArray("1000001") << QStringLiteral("〡０００００〡");
    // The 1 follows a 2 and turns horizontal, while the 3 stands alone between 8 and 6 and stays
    // vertical.
    QTest::newRow("2147483647") << QByteArray("2147483647")
                                << QStringLiteral("〢一〤〧〤〨〣〦〤〧");
}

void TestEncoder::alternation()
{
    QFETCH(QByteArray, digits);
    QFETCH(QString, result);
    // The digits must fit an int and must not make a round value, or the encoder would answer with
    // a fixed form and the pass would not be seen.
    QCOMPARE(encode(digits.toInt(), digits), result);
    // The pass alone, on the glyphs of the digit pass.
    std::u16string vertical;
    // The character indexes the glyph table directly, so a row may hold nothing but the digits 0
    // to 9.
    for (const char c : digits)
        vertical.push_back(quenzar::DigitGlyphs[std::size_t(c - '0')]);
    QCOMPARE(QString::fromStdU16String(quenzar::AlternationPass(vertical)), result);
    // Digit glyphs written without a fixed form, with and without the pass.
    std::u16string glyphs = u">";
    // The buffer already holds a character, which has to survive: the call appends, and the pass
    // changes just the glyphs it added.
    quenzar::AppendDigitGlyphs(glyphs, digits.toStdString(), u'０', true);
    QCOMPARE(QString::fromStdU16String(glyphs), u'>' + result);
    glyphs.clear();
    // Without the pass the glyphs stay vertical, and the zero is the one handed in, not the one of
    // the table.
    quenzar::AppendDigitGlyphs(glyphs, digits.toStdString(), u'〇', false);
    QCOMPARE(QString::fromStdU16String(glyphs),
             QString::fromStdU16String(vertical).replace(u'０', u'〇'));
}

// The value is looked up first and the typed digits are the fallback. So 010 loses its leading
// zero to the fixed form 十, while 0011 keeps both zeros because 11 has no fixed form.
void TestEncoder::forwardTexts_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QString>("result");

    QTest::newRow("1234, the box at start") << QByteArray("1234") << QStringLiteral("〡二〣〤");
    QTest::newRow("123456") << QByteArray("123456") << QStringLiteral("〡二〣〤〥〦");
    QTest::newRow("010") << QByteArray("010") << QStringLiteral("十");
    QTest::newRow("+10") << QByteArray("+10") << QStringLiteral("十");
    QTest::newRow("blank 10") << QByteArray(" 10") << QStringLiteral("十");
    QTest::newRow("00") << QByteArray("00") << QStringLiteral("０");
    QTest::newRow("-0") << QByteArray("-0") << QStringLiteral("０");
    QTest::newRow("$0") << QByteArray("$0") << QStringLiteral("０");
    QTest::newRow("0101") << QByteArray("0101") << QStringLiteral("０〡０〡");
    QTest::newRow("0011") << QByteArray("0011") << QStringLiteral("００〡一");
    QTest::newRow("0000000001") << QByteArray("0000000001")
                                << QStringLiteral("０００００００００〡");
    QTest::newRow("+12") << QByteArray("+12") << QStringLiteral("〡二");
    // A sign has no glyph in this encoding, so -5 is written like 5.
    QTest::newRow("-5") << QByteArray("-5") << QStringLiteral("〥");
    // Fixed forms exist for zero and positive values alone, so -10 falls back to its digits, 1 and
    // 0, and not to 十.
    QTest::newRow("-10") << QByteArray("-10") << QStringLiteral("〡０");
    QTest::newRow("-100") << QByteArray("-100") << QStringLiteral("〡００");
    QTest::newRow("21") << QByteArray("21") << QStringLiteral("〢一");
    QTest::newRow("1100") << QByteArray("1100") << QStringLiteral("〡一００");
    // One power above the last fixed form, which is why the zeros are written out.
    QTest::newRow("100000000") << QByteArray("100000000") << QStringLiteral("〡００００００００");
    QTest::newRow("2000000000") << QByteArray("2000000000")
                                << QStringLiteral("〢０００００００００");
    QTest::newRow("int min") << QByteArray("-2147483648") << QStringLiteral("〢一〤〧〤〨〣〦〤〨");
    // Hexadecimal texts write the digits of the value they read as.
    QTest::newRow("$11 is 17") << QByteArray("$11") << QStringLiteral("〡〧");
    QTest::newRow("$B is 11") << QByteArray("$B") << QStringLiteral("〡一");
    QTest::newRow("-$10 is -16") << QByteArray("-$10") << QStringLiteral("〡〦");
    QTest::newRow("$ff is 255") << QByteArray("$ff") << QStringLiteral("〢〥〥");
    // The value read is 10, so the fixed form applies whatever the notation was.
    QTest::newRow("$A is ten") << QByteArray("$A") << QStringLiteral("十");
    QTest::newRow("0x0A is ten") << QByteArray("0x0A") << QStringLiteral("十");
}

void TestEncoder::forwardTexts()
{
    QFETCH(QByteArray, typed);
    QFETCH(QString, result);
    QCOMPARE(forward(typed), result);
}

void TestEncoder::pumpRunsAfterEveryCharacterAndPosition_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<int>("calls");

    // A fixed form is taken before the loops over characters and glyphs, so the pump does not run.
    QTest::newRow("fixed form, none") << 1000 << QByteArray("1000") << 0;
    QTest::newRow("digits and positions") << 1234 << QByteArray("1234") << 4 + 4;
    // The blank and the plus are stepped over but still count in the first loop, giving four
    // calls; the second loop sees just the two glyphs.
    QTest::newRow("non-digits count as characters") << 12 << QByteArray(" +12") << 4 + 2;
    // The digit text goes in as it stands, without ForwardDigitText(), so neither character is a
    // digit and no glyph is left for the second loop.
    QTest::newRow("no glyph, no position") << 11 << QByteArray("$B") << 2;
}

void TestEncoder::pumpRunsAfterEveryCharacterAndPosition()
{
    QFETCH(qint32, value);
    QFETCH(QByteArray, digits);
    QFETCH(int, calls);
    CountingPump pump;
    encode(value, digits, quenzar::EventPump::of(pump));
    QCOMPARE(pump.calls, calls);
}

void TestEncoder::appendingReusesTheBuffer()
{
    std::u16string line = u"x";
    quenzar::AppendSuzhou(line, 11, "11");
    quenzar::AppendSuzhou(line, 10, "10");
    // The alternation pass must not reach back into what the buffer held before.
    quenzar::AppendSuzhou(line, 1, "1");
    // A pass over the whole buffer would see two neighbouring ones and turn this one into 一; the
    // expected line ends in two vertical glyphs.
    quenzar::AppendSuzhou(line, 1, "1");
    QCOMPARE(QString::fromStdU16String(line), QStringLiteral("x〡一十〡〡"));
}

// A line is the number in ASCII, a blank, a colon, a blank and the written form.
void TestEncoder::previewLines_data()
{
    QTest::addColumn<qint32>("n");
    QTest::addColumn<QString>("line");

    QTest::newRow("1") << 1 << QStringLiteral("1 : 〡");
    QTest::newRow("10") << 10 << QStringLiteral("10 : 十");
    QTest::newRow("12") << 12 << QStringLiteral("12 : 〡二");
    QTest::newRow("111") << 111 << QStringLiteral("111 : 〡一〡");
    QTest::newRow("1234") << 1234 << QStringLiteral("1234 : 〡二〣〤");
    QTest::newRow("0") << 0 << QStringLiteral("0 : ０");
    // The minus shows in the number on the left and is dropped on the right.
    QTest::newRow("-11") << -11 << QStringLiteral("-11 : 〡一");
    QTest::newRow("-10") << -10 << QStringLiteral("-10 : 〡０");
    QTest::newRow("-20") << -20 << QStringLiteral("-20 : 〢０");
    QTest::newRow("int max") << 2147483647 << QStringLiteral("2147483647 : 〢一〤〧〤〨〣〦〤〧");
}

void TestEncoder::previewLines()
{
    QFETCH(qint32, n);
    QFETCH(QString, line);
    QCOMPARE(QString::fromStdU16String(quenzar::PreviewLine(n)), line);
}

// These tests run without an application object. The generated file is included below because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestEncoder)
#include "tst_encoder.moc"

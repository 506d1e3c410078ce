// SPDX-License-Identifier: MIT
#include "IntegerRule.h"
#include "SuzhouDecoder.h"
#include "SuzhouEncoder.h"
#include "SuzhouGlyphs.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Hands a Qt string to the decoder and returns the result as QByteArray, so a failed QCOMPARE can
// print both sides.
QByteArray decode(const QString &text)
{
    // QString stores UTF-16 and size() counts code units, so the pointer and length describe the
    // same buffer; a character outside the basic plane counts as two.
    return QByteArray::fromStdString(quenzar::DecodeSuzhou(
        {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())}));
}

// The digits of |value|, which is what reading back the forward conversion must give.
QByteArray magnitudeDigits(qint32 value)
{
    // The minus is cut from the text instead of negating the number, because -2147483648 has no
    // positive counterpart in qint32.
    QByteArray digits = QByteArray::fromStdString(quenzar::DecimalText(value));
    return digits.startsWith('-') ? digits.mid(1) : digits;
}

} // namespace

// Qt Test runs each private slot as a test. The class is defined in a .cpp file, so its moc output
// has to be included at the end.
class TestDecoder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with decodes() by the _data suffix, so the two must be renamed together.
    void decodes_data();
    void decodes();
    void everyFixedFormReadsAsItsValue();
    void forwardThenReverseGivesTheDigits();
};

// The rows cover two readings. A text that is a whole fixed form gives its value, so 〤十 is 40;
// anything else is read glyph by glyph and unit signs add nothing, so 〤十〥 is 45.
void TestDecoder::decodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("digits");

    // Glyph by glyph.
    QTest::newRow("the box at start") << QStringLiteral("〡二〣〤〥〦") << QByteArray("123456");
    QTest::newRow("horizontal one") << QStringLiteral("〡一〡") << QByteArray("111");
    QTest::newRow("horizontal two") << QStringLiteral("〢二〢") << QByteArray("222");
    QTest::newRow("horizontal three") << QStringLiteral("〣三") << QByteArray("33");
    QTest::newRow("leading zeros stay") << QStringLiteral("０〡") << QByteArray("01");
    QTest::newRow("a blank is dropped") << QStringLiteral("〡 〢") << QByteArray("12");
    QTest::newRow("a letter is dropped") << QStringLiteral("〡X〢") << QByteArray("12");
    // Without a single digit glyph the result is the empty string, not "0".
    QTest::newRow("ASCII digits are no glyphs") << QStringLiteral("123") << QByteArray("");
    QTest::newRow("empty") << QString() << QByteArray("");
    QTest::newRow("unit sign inside a longer text") << QStringLiteral("〡千〡") << QByteArray("11");
    QTest::newRow("more than the form") << QStringLiteral("〤十〥") << QByteArray("45");
    QTest::newRow("hundred alone") << QStringLiteral("百") << QByteArray("");
    QTest::newRow("thousand alone") << QStringLiteral("千") << QByteArray("");
    QTest::newRow("ten thousand alone") << QStringLiteral("万") << QByteArray("");
    // The emoji takes two code units; both must be dropped without losing the digit on either
    // side.
    QTest::newRow("surrogate pair") << QStringLiteral("〡\U0001F600〢") << QByteArray("12");
    // The same glyph reads as 10 when it is the entire text.
    QTest::newRow("〸 outside a whole form") << QStringLiteral("〡〸") << QByteArray("1");
    // 〇 is a zero wherever it stands.
    QTest::newRow("ideographic zero inside") << QStringLiteral("〤〇〢二") << QByteArray("4022");
    QTest::newRow("ideographic zero alone") << QStringLiteral("〇") << QByteArray("0");
    // A whole fixed form reads as its value.
    QTest::newRow("ten") << QStringLiteral("十") << QByteArray("10");
    QTest::newRow("forty") << QStringLiteral("〤十") << QByteArray("40");
    QTest::newRow("a thousand") << QStringLiteral("〡千") << QByteArray("1000");
    QTest::newRow("two million") << QStringLiteral("〢百万") << QByteArray("2000000");
    QTest::newRow("a hundred thousand") << QStringLiteral("十万") << QByteArray("100000");
    QTest::newRow("three hundred thousand") << QStringLiteral("卅万") << QByteArray("300000");
    QTest::newRow("a hundred") << QStringLiteral("〡百") << QByteArray("100");
    QTest::newRow("zero") << QStringLiteral("０") << QByteArray("0");
    // Blanks around a form, including the ideographic space U+3000, do not stop it from being
    // recognised.
    QTest::newRow("form in blanks") << QStringLiteral(" \t〤十\u3000 ") << QByteArray("40");
    QTest::newRow("Hangzhou ten") << QStringLiteral("〸") << QByteArray("10");
    QTest::newRow("Hangzhou twenty, ten thousands")
        << QStringLiteral("〹万") << QByteArray("200000");
    QTest::newRow("Hangzhou thirty") << QStringLiteral("〺") << QByteArray("30");
    QTest::newRow("廿 as twenty") << QStringLiteral("廿") << QByteArray("20");
    // Here the text falls back to glyph reading: 〤 gives 4 and 十 is dropped.
    QTest::newRow("inner blank breaks the form") << QStringLiteral("〤 十") << QByteArray("4");
    QTest::newRow("萬 as ten thousand") << QStringLiteral("〤萬") << QByteArray("40000");
    QTest::newRow("十萬") << QStringLiteral("十萬") << QByteArray("100000");
    QTest::newRow("〤十萬") << QStringLiteral("〤十萬") << QByteArray("400000");
    QTest::newRow("〹萬, both variants") << QStringLiteral("〹萬") << QByteArray("200000");
    // Unlike 十, which alone means 10, this sign needs a multiplier before it.
    QTest::newRow("萬 alone") << QStringLiteral("萬") << QByteArray("");
    QTest::newRow("萬 outside a whole form") << QStringLiteral("〡萬〡") << QByteArray("11");
}

void TestDecoder::decodes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, digits);
    QCOMPARE(decode(text), digits);
}

void TestDecoder::everyFixedFormReadsAsItsValue()
{
    // Walking the table itself means that a form added there is tested without a new row.
    for (const quenzar::RoundForm &entry : quenzar::RoundForms) {
        const QString form = QString::fromStdU16String(std::u16string(entry.form));
        QCOMPARE(decode(form), QByteArray::number(entry.value));
        // Written with the traditional 萬, the form reads the same.
        QCOMPARE(decode(QString(form).replace(u'万', u'萬')), QByteArray::number(entry.value));
    }
}

void TestDecoder::forwardThenReverseGivesTheDigits()
{
    // Edge values around zero, the sign, the round forms and the range limits. The minimum is
    // written as a difference because 2147483648 does not fit an int before the minus applies.
    std::vector<qint32> values = {0,
                                  1,
                                  -1,
                                  9,
                                  10,
                                  -10,
                                  11,
                                  99,
                                  100,
                                  90000000,
                                  100000000,
                                  2147483647,
                                  -2147483647 - 1,
                                  -2147483647};
    for (const quenzar::RoundForm &entry : quenzar::RoundForms)
        values.push_back(entry.value);
    // The fixed seed repeats the same values on every run, so a failure can be reproduced.
    QRandomGenerator random(20261215);
    // generate() yields 32 unsigned bits; the cast maps the upper half to negative numbers, so
    // both signs are exercised.
    for (int i = 0; i < 200000; ++i)
        values.push_back(qint32(random.generate()));
    for (const qint32 value : values) {
        // The sign is not expected to survive the round trip: -10 must read back as 10.
        const std::u16string suzhou = quenzar::EncodeSuzhou(value, quenzar::DecimalText(value));
        const QByteArray digits = QByteArray::fromStdString(quenzar::DecodeSuzhou(suzhou));
        // A plain comparison lets the failure message name the number that broke; QFAIL then
        // returns, ending the loop at the first mismatch.
        if (digits != magnitudeDigits(value))
            QFAIL(qPrintable(QStringLiteral("%1 reads back as %2").arg(value).arg(digits)));
    }
}

// No application object is created, as the tests use no event loop.
QTEST_APPLESS_MAIN(TestDecoder)
#include "tst_decoder.moc"

// SPDX-License-Identifier: MIT
#include "IntegerRule.h"

#include <QTest>

using quenzar::IntegerReading;

// Covers the three steps from a typed text to its digits: ParseInteger() answers with an empty
// optional on a bad text, ReadInteger() throws on one, and ForwardDigitText() turns a text and its
// reading into the digits to write.
class TestIntegerRule : public QObject
{
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void rejected_data();
    void rejected();
    void errorNamesTheWholeText();
    void forwardDigitText_data();
    void forwardDigitText();
};

// An accepted text is made of leading blanks, at most one sign, an optional prefix ($, x, X, 0x or
// 0X) and at least one digit, with nothing after it. The flag records whether a prefix was there.
void TestIntegerRule::accepted_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint32>("value");
    QTest::addColumn<bool>("hexadecimal");

    QTest::newRow("plain") << QByteArray("42") << 42 << false;
    QTest::newRow("leading blanks") << QByteArray("  42") << 42 << false;
    QTest::newRow("plus") << QByteArray("+42") << 42 << false;
    QTest::newRow("minus zero") << QByteArray("-0") << 0 << false;
    QTest::newRow("zero") << QByteArray("0") << 0 << false;
    QTest::newRow("double zero") << QByteArray("00") << 0 << false;
    QTest::newRow("leading zeros") << QByteArray("0012") << 12 << false;
    // The limit is on the value and not on the length, so leading zeros may push a text past ten
    // digits.
    QTest::newRow("eleven digits, ten leading zeros") << QByteArray("00000000001") << 1 << false;
    QTest::newRow("int max") << QByteArray("2147483647") << 2147483647 << false;
    // Written as a subtraction because 2147483648 does not fit an int, so its negation could not
    // be written as an int literal.
    QTest::newRow("int min") << QByteArray("-2147483648") << qint32(-2147483647 - 1) << false;
    QTest::newRow("$1F") << QByteArray("$1F") << 31 << true;
    QTest::newRow("x1f") << QByteArray("x1f") << 31 << true;
    QTest::newRow("X1F") << QByteArray("X1F") << 31 << true;
    QTest::newRow("0x1F") << QByteArray("0x1F") << 31 << true;
    QTest::newRow("0X1f") << QByteArray("0X1f") << 31 << true;
    QTest::newRow("$0000001F") << QByteArray("$0000001F") << 31 << true;
    QTest::newRow("-$10") << QByteArray("-$10") << -16 << true;
    QTest::newRow("-0x10") << QByteArray("-0x10") << -16 << true;
    // Hexadecimal digits fill the 32 bits as they are, so texts above $7FFFFFFF read as negative
    // numbers.
    QTest::newRow("$FFFFFFFF") << QByteArray("$FFFFFFFF") << -1 << true;
    QTest::newRow("$80000000") << QByteArray("$80000000") << qint32(-2147483647 - 1) << true;
    // The negation wraps in 32 bits: the lowest number has no positive counterpart and gives
    // itself again.
    QTest::newRow("-$80000000") << QByteArray("-$80000000") << qint32(-2147483647 - 1) << true;
    // The digits read as -1 first, and the sign then turns that into 1.
    QTest::newRow("-$FFFFFFFF") << QByteArray("-$FFFFFFFF") << 1 << true;
    QTest::newRow("blank sign hex") << QByteArray(" +0x7fffffff") << 2147483647 << true;
}

void TestIntegerRule::accepted()
{
    QFETCH(QByteArray, text);
    QFETCH(qint32, value);
    QFETCH(bool, hexadecimal);
    const auto reading = quenzar::ParseInteger(text.toStdString());
    // QVERIFY leaves the function on failure, so the optional is not dereferenced while empty.
    QVERIFY(reading.has_value());
    QCOMPARE(reading->value, value);
    QCOMPARE(reading->hexadecimal, hexadecimal);
}

void TestIntegerRule::rejected_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("int max + 1") << QByteArray("2147483648");
    QTest::newRow("int min - 1") << QByteArray("-2147483649");
    QTest::newRow("eleven significant digits") << QByteArray("12345678901");
    // This value needs 33 bits, one more than the wrapping of hexadecimal texts covers.
    QTest::newRow("nine hex digits") << QByteArray("$100000000");
    // Blanks are accepted in front but not behind.
    QTest::newRow("trailing blank") << QByteArray("42 ");
    QTest::newRow("inner blank") << QByteArray("4 2");
    QTest::newRow("letter after digits") << QByteArray("12a");
    QTest::newRow("exponent") << QByteArray("1e3");
    QTest::newRow("decimal point") << QByteArray("1.0");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("blanks only") << QByteArray("   ");
    QTest::newRow("minus alone") << QByteArray("-");
    QTest::newRow("plus alone") << QByteArray("+");
    QTest::newRow("$ alone") << QByteArray("$");
    QTest::newRow("0x alone") << QByteArray("0x");
    QTest::newRow("blank between sign and digits") << QByteArray("- 5");
    QTest::newRow("two signs") << QByteArray("+-5");
    QTest::newRow("sign after prefix") << QByteArray("$-5");
    // The leading blanks are spaces; a tab does not count as one here.
    QTest::newRow("tab before digits") << QByteArray("\t42");
    QTest::newRow("hex letter without prefix") << QByteArray("1F");
    QTest::newRow("non-hex after prefix") << QByteArray("$1G");
    QTest::newRow("fullwidth digit") << QByteArray("\xEF\xBC\x91");
    // The length is given because the text would otherwise end at the NUL. The literal is split
    // because "\02" would be read as one octal escape and not as a NUL followed by the digit 2.
    QTest::newRow("NUL inside") << QByteArray("4\0"
                                              "2",
                                              3);
}

void TestIntegerRule::rejected()
{
    QFETCH(QByteArray, text);
    QVERIFY(!quenzar::ParseInteger(text.toStdString()).has_value());
}

void TestIntegerRule::errorNamesTheWholeText()
{
    // The last text is refused for its trailing blank, and the message has to quote it with the
    // blanks on both sides.
    for (const std::string text : {"12a", "", "  7 "}) {
        try {
            quenzar::ReadInteger(text);
            QFAIL("the text was accepted");
        } catch (const quenzar::EConvertError &error) {
            QCOMPARE(std::string(error.what()), "'" + text + "' is not a valid integer value");
        }
    }
}

// A decimal text comes back exactly as typed, sign and leading zeros included, while a hexadecimal
// one is replaced by its value in decimal: $11 gives 17.
void TestIntegerRule::forwardDigitText_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("digits");

    QTest::newRow("decimal keeps its zeros") << QByteArray("0101") << QByteArray("0101");
    QTest::newRow("decimal keeps its sign") << QByteArray("-10") << QByteArray("-10");
    QTest::newRow("hex gives its value") << QByteArray("$11") << QByteArray("17");
    QTest::newRow("negative hex") << QByteArray("-$10") << QByteArray("-16");
    // The decimal text is made from the signed 32-bit value, so this gives -1 and not 4294967295.
    QTest::newRow("hex over int max") << QByteArray("$FFFFFFFF") << QByteArray("-1");
}

void TestIntegerRule::forwardDigitText()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, digits);
    const std::string text = typed.toStdString();
    QCOMPARE(QByteArray::fromStdString(quenzar::ForwardDigitText(text, quenzar::ReadInteger(text))),
             digits);
}

QTEST_APPLESS_MAIN(TestIntegerRule)
#include "tst_integerrule.moc"

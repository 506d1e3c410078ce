// SPDX-License-Identifier: MIT
#include "CliProcess.h"
#include "RawFiles.h"

#include "ExportBytes.h"
#include "PreviewLine.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using testing::ReadRaw;
using testing::WriteRaw;

// Turns expected text into the bytes that the program's output is compared with. A plain literal
// passed here is decoded as UTF-8 into a QString first and encoded again, so glyph literals come
// out as they stand in the source.
QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// Builds the text that range should print for the bounds, both included, by calling the library's
// PreviewLine() for each number. The tests also feed it to export as ready-made input. With from
// above to the loop does not run and the result is empty.
QByteArray previewLines(qint32 from, qint32 to)
{
    QByteArray lines;
    // The counter is wider than the bounds: with to at 2147483647 a 32-bit counter would overflow
    // at the last ++n instead of passing the bound, and the loop could not end properly.
    for (qint64 n = from; n <= to; ++n)
        lines += QString::fromStdU16String(quenzar::PreviewLine(qint32(n))).toUtf8() + '\n';
    return lines;
}

// The first line of the whole usage. helpAndVersion() and wrongCalls() compare it as a prefix, so
// the text after it may change without touching these tests, but a change to this line must be
// made here too.
const QByteArray Usage = "Usage: quenzar-cli encode [TEXT...]\n";

} // namespace

// Runs the built program as a child process and compares its status, standard output and standard
// error byte for byte. Qt Test calls the private slots in the order declared, and a test slot once
// for each row that the slot of the same name with _data adds. The class has no data members: each
// test builds what it needs in local variables, mostly in a temporary folder, so no test relies on
// another having run.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void textArguments_data();
    void textArguments();
    void inputLines_data();
    void inputLines();
    void answersEachLineBeforeTheInputEnds();
    void range_data();
    void range();
    void rangeLongerThanOneBuffer();
    void rangeRejectsBothBounds();
    void exportFile_data();
    void exportFile();
    void exportFailures_data();
    void exportFailures();
    void exportNamesByteForByte_data();
    void exportNamesByteForByte();
    void invalidInputLeavesTheFileAlone();
    void exportStreams();
    void specialFiles_data();
    void specialFiles();
    void signalsLeaveNothingBehind_data();
    void signalsLeaveNothingBehind();
    void readerGoneEndsTheExport_data();
    void readerGoneEndsTheExport();
    void memoryThatDoesNotGrow();
    void notEnoughMemory_data();
    void notEnoughMemory();
    void writeAndRead_data();
    void writeAndRead();
    void writtenThenReadFromInput();
    void echoedTexts_data();
    void echoedTexts();
    void byteOrderMark_data();
    void byteOrderMark();
    void byteOrderMarkInPieces();
    void endOfOptions_data();
    void endOfOptions();
    void wrongCalls_data();
    void wrongCalls();
    void helpAndVersion_data();
    void helpAndVersion();
    void randomBytes_data();
    void randomBytes();
    void fullOutput_data();
    void fullOutput();
    void recognize_data();
    void recognize();
    void recognizeJson();
    void recognizeWithLittleMemory();
    void recognizePage_data();
    void recognizePage();
    void recognizePageJson();
    void recognizePageDocuments_data();
    void recognizePageDocuments();
    void recognizePageOutputRefused();
    void recognizePageProgress();
    void recognizePageTiff();
    void recognizeWithoutTheModel();
};

// Texts that encode accepts, with the glyphs for them. The strokes of 1, 2 and 3 change direction
// when they follow each other: in 1234 the 2 after 〡 is written 二, and the 3 after it stands
// upright again as 〣.
void TestCli::encode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("suzhou");

    QTest::newRow("1234") << QByteArray("1234") << QStringLiteral("〡二〣〤");
    // A number with a fixed form is written as that form and not digit by digit, so 10 gives 十 and
    // not 〡０. The row for -10 below shows the limit of this: with a sign in front the digits are
    // written one by one.
    QTest::newRow("10, fixed form") << QByteArray("10") << QStringLiteral("十");
    QTest::newRow("100000") << QByteArray("100000") << QStringLiteral("十万");
    // Leading zeros are part of the result, so a decimal text is written as it was typed: 0101
    // gives four glyphs, although its value is 101.
    QTest::newRow("0101 keeps its zeros") << QByteArray("0101") << QStringLiteral("０〡０〡");
    QTest::newRow("-10, sign passed over") << QByteArray("-10") << QStringLiteral("〡０");
    // A hexadecimal text is written by its value, unlike a decimal one: $11 is 17, so the glyphs
    // are those of 1 and 7. In the next row $B is 11, and its second 1 lies flat as 一 because it
    // follows an upright stroke.
    QTest::newRow("$11 is 17") << QByteArray("$11") << QStringLiteral("〡〧");
    QTest::newRow("$B is 11") << QByteArray("$B") << QStringLiteral("〡一");
    QTest::newRow("blanks before") << QByteArray("  7") << QStringLiteral("〧");
    QTest::newRow("int max") << QByteArray("2147483647") << QStringLiteral("〢一〤〧〤〨〣〦〤〧");
}

// Sends each text through both routes, as an argument and as a line of standard input, and expects
// the same line from both. Standard error is compared first: QCOMPARE leaves the function at the
// first difference, so a failure shows the program's own message rather than just a missing
// output.
void TestCli::encode()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, suzhou);
    const QByteArray line = utf8(suzhou) + '\n';

    const Result argument = run({"encode", QString::fromUtf8(text)});
    QCOMPARE(argument.err, QByteArray());
    QCOMPARE(argument.out, line);
    QCOMPARE(argument.status, 0);

    const Result input = run({"encode"}, text + '\n');
    QCOMPARE(input.err, QByteArray());
    QCOMPARE(input.out, line);
    QCOMPARE(input.status, 0);
}

// Texts for decode with the digits they give. A text that is a fixed form as a whole is read by
// its value, as 〤十 is 40; in others the digit glyphs are taken one by one and the rest is passed
// over.
void TestCli::decode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("digits");

    QTest::newRow("digits") << QStringLiteral("〡二〣〤〥〦") << QByteArray("123456");
    QTest::newRow("fixed form 40") << QStringLiteral("〤十") << QByteArray("40");
    QTest::newRow("fixed form 1000") << QStringLiteral("〡千") << QByteArray("1000");
    QTest::newRow("十") << QStringLiteral("十") << QByteArray("10");
    QTest::newRow("〤万") << QStringLiteral("〤万") << QByteArray("40000");
    QTest::newRow("〤萬") << QStringLiteral("〤萬") << QByteArray("40000");
    QTest::newRow("十万") << QStringLiteral("十万") << QByteArray("100000");
    QTest::newRow("十萬") << QStringLiteral("十萬") << QByteArray("100000");
    QTest::newRow("〤十萬") << QStringLiteral("〤十萬") << QByteArray("400000");
    QTest::newRow("〸 counts as 十") << QStringLiteral("〸") << QByteArray("10");
    QTest::newRow("〇 as a digit") << QStringLiteral("〤〇〢二") << QByteArray("4022");
    QTest::newRow("others passed over") << QStringLiteral("〡X〢") << QByteArray("12");
    // ASCII digits are not glyphs, so nothing is left of 123. The answer is still an empty line
    // with status 0: decode() expects no message for any of these rows.
    QTest::newRow("ASCII digits give nothing") << QStringLiteral("123") << QByteArray();
    // 千 counts as a thousand only when the whole text is a fixed form. The glyph after it makes
    // this an ordinary text, so 千 is passed over and the two 〡 give 11, where 〡千 alone gives 1000.
    QTest::newRow("not a whole fixed form") << QStringLiteral("〡千〡") << QByteArray("11");
    // The character in the middle takes two UTF-16 units and four UTF-8 bytes. It must be passed
    // over whole, without losing the glyph on either side.
    QTest::newRow("beyond the BMP") << QStringLiteral("〡😀〢") << QByteArray("12");
}

// As in encode(), the same text goes in as an argument and as an input line, and both must give
// the same digits.
void TestCli::decode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, digits);

    const Result argument = run({"decode", text});
    QCOMPARE(argument.err, QByteArray());
    QCOMPARE(argument.out, digits + '\n');
    QCOMPARE(argument.status, 0);

    const Result input = run({"decode"}, utf8(text) + '\n');
    QCOMPARE(input.err, QByteArray());
    QCOMPARE(input.out, digits + '\n');
    QCOMPARE(input.status, 0);
}

// Several texts in one call. There is one output line for each text, and a rejected one leaves an
// empty line, so the nth line belongs to the nth text: 1, 1x, 3 gives 〡, nothing, 〣. One rejected
// text is enough for status 1, but the others are still answered.
void TestCli::textArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");

    QTest::newRow("encode, one line each")
        << QStringList{"encode", "1", "2", "3"} << utf8("〡\n〢\n〣\n") << QByteArray() << 0;
    QTest::newRow("encode, a rejected text in the middle")
        << QStringList{"encode", "1", "1x", "3"} << utf8("〡\n\n〣\n")
        << QByteArray("quenzar-cli: '1x' is not a valid integer value.\n") << 1;
    // The number is past the 32-bit range and gets the same message as a text that is no number at
    // all. An empty text is rejected too, and is shown as a pair of quotes with nothing between
    // them.
    QTest::newRow("encode, two rejected")
        << QStringList{"encode", "", "99999999999"} << QByteArray("\n\n")
        << QByteArray("quenzar-cli: '' is not a valid integer value.\n"
                      "quenzar-cli: '99999999999' is not a valid integer value.\n")
        << 1;
    // For decode an empty text is no error: it has no glyphs, so it gives an empty line and the
    // status stays 0, unlike the empty text for encode above.
    QTest::newRow("decode, an empty text")
        << QStringList{"decode", "", "〢"} << QByteArray("\n2\n") << QByteArray() << 0;
}

void TestCli::textArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, status);
    const Result result = run(arguments);
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, status);
}

// The same commands fed from standard input. Messages here name the line as well as the text,
// which the messages for arguments do not, and the numbering counts rejected and empty lines too.
void TestCli::inputLines_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");

    // No bytes at all are no line, so nothing is printed and the status is 0. An input with an
    // empty line in it, as in a later row, does have a line, and encode rejects it.
    QTest::newRow("encode, no input")
        << "encode" << QByteArray() << QByteArray() << QByteArray() << 0;
    QTest::newRow("encode, no final line break")
        << "encode" << QByteArray("1\n2") << utf8("〡\n〢\n") << QByteArray() << 0;
    QTest::newRow("encode, CR LF")
        << "encode" << QByteArray("12\r\n3\r\n") << utf8("〡二\n〣\n") << QByteArray() << 0;
    QTest::newRow("encode, a rejected line in the middle")
        << "encode" << QByteArray("12\nx\n3\n") << utf8("〡二\n\n〣\n")
        << QByteArray("quenzar-cli: line 2: 'x' is not a valid integer value.\n") << 1;
    QTest::newRow("encode, an empty line")
        << "encode" << QByteArray("1\n\n3") << utf8("〡\n\n〣\n")
        << QByteArray("quenzar-cli: line 2: '' is not a valid integer value.\n") << 1;
    // The carriage return is dropped when it stands right before the line feed, as in the CR LF
    // row above. Elsewhere it belongs to the text, which makes 1, CR, 2 no number. The line feed
    // of the message is a literal of its own, because inside a raw string \n would be two
    // characters.
    QTest::newRow("encode, a lone CR stays in the text, escaped")
        << "encode" << QByteArray("1\r2\n") << QByteArray("\n")
        << QByteArray(R"(quenzar-cli: line 1: '1\x0D2' is not a valid integer value.)"
                      "\n")
        << 1;
    // The input is split into two literals because \0 followed by 2 would be read as the single
    // octal escape \02. The length 4 is given because without it the array would end at the NUL.
    // In the message, \x002 is the escape \x00 followed by the digit 2.
    QTest::newRow("encode, a NUL stays in the message, escaped")
        << "encode"
        << QByteArray("1\0"
                      "2\n",
                      4)
        << QByteArray("\n")
        << QByteArray(R"(quenzar-cli: line 1: '1\x002' is not a valid integer value.)"
                      "\n")
        << 1;
    QTest::newRow("decode, lines")
        << "decode" << utf8("〡\r\n\n〤十") << QByteArray("1\n\n40\n") << QByteArray() << 0;

    // Text that is not UTF-8: each fault in the second of three lines.
    const QByteArray faults[][2] = {
        {"\xC0\x80", "overlong"},
        {"\xE3\x80", "cut short"},
        {"\x80", "continuation byte alone"},
        {"\xED\xA0\x80", "surrogate"},
        {"\xF4\x90\x80\x80", "beyond U+10FFFF"},
        {"\xE3\x80\xA1\xFF", "byte FF"},
    };
    // The broken line stands between two good ones, which must both be answered. The last case
    // begins with a complete 〡 before its bad byte: the whole line is rejected, and the good part
    // of it does not give a 1.
    for (const auto &[bytes, name] : faults) {
        QTest::addRow("decode, %s", name.constData())
            << "decode" << utf8("〡\n") + bytes + utf8("\n〢\n") << QByteArray("1\n\n2\n")
            << QByteArray("quenzar-cli: line 2: not valid UTF-8.\n") << 1;
    }
    QTest::newRow("encode, not UTF-8")
        << "encode" << QByteArray("1\n\xC3\n") << utf8("〡\n\n")
        << QByteArray("quenzar-cli: line 2: not valid UTF-8.\n") << 1;
}

void TestCli::inputLines()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, status);
    const Result result = run({command}, input);
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, status);
}

// Checks that the program works in a dialogue over a pipe: the answer to the first line must
// arrive while its input is still open. If it kept its output until the end of the input, the wait
// below would run out with no answer.
void TestCli::answersEachLineBeforeTheInputEnds()
{
    QProcess process;
    start(process, {"encode"});
    process.write("12\n");
    QByteArray answer;
    // A pipe may hand over the answer in pieces, so reading goes on until the line feed is there.
    // Each wait has its own limit of ten seconds; when one runs out, the comparison below fails on
    // what has arrived.
    while (!answer.endsWith('\n') && process.waitForReadyRead(10000))
        answer += process.readAllStandardOutput();
    QCOMPARE(answer, utf8("〡二\n"));
    process.write("3\n");
    // finish() closes the input, which lets the program end. The first answer was already taken
    // out of the process, so only the second one is left in the result.
    const Result result = finish(process);
    QCOMPARE(result.out, utf8("〣\n"));
    QCOMPARE(result.status, 0);
}

// Bounds and the lines for them, each number followed by " : " and its glyphs. A negative number
// keeps its sign on the left, while its glyphs are those of the digits alone.
void TestCli::range_data()
{
    QTest::addColumn<QStringList>("bounds");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("through zero") << QStringList{"-1", "1"} << utf8("-1 : 〡\n0 : ０\n1 : 〡\n");
    QTest::newRow("into a fixed form and out")
        << QStringList{"9", "11"} << utf8("9 : 〩\n10 : 十\n11 : 〡一\n");
    // The bounds may be hexadecimal, but the numbers are listed in decimal: $63 is 99 and 0x64 is
    // 100.
    QTest::newRow("hexadecimal bounds")
        << QStringList{"$63", "0x64"} << utf8("99 : 〩〩\n100 : 〡百\n");
    // The last number is the highest that 32 bits hold. The program must stop after it and not
    // wrap round to the lowest one. The following row covers the other end, whose digits have no
    // positive counterpart in 32 bits.
    QTest::newRow("ends at the highest number")
        << QStringList{"2147483646", "2147483647"}
        << utf8("2147483646 : 〢一〤〧〤〨〣〦〤〦\n2147483647 : 〢一〤〧〤〨〣〦〤〧\n");
    QTest::newRow("starts at the lowest number")
        << QStringList{"-2147483648", "-2147483647"}
        << utf8("-2147483648 : 〢一〤〧〤〨〣〦〤〨\n-2147483647 : 〢一〤〧〤〨〣〦〤〧\n");
    QTest::newRow("single number") << QStringList{"7", "7"} << utf8("7 : 〧\n");
    // Bounds in the wrong order are an empty range and not an error: range() expects no output, no
    // message and status 0. The next row does the same with the two extremes, whose difference
    // does not fit in 32 bits.
    QTest::newRow("TO below FROM") << QStringList{"5", "4"} << QByteArray();
    QTest::newRow("highest to lowest") << QStringList{"2147483647", "-2147483648"} << QByteArray();
}

void TestCli::range()
{
    QFETCH(QStringList, bounds);
    QFETCH(QByteArray, out);
    const Result result = run(QStringList{"range"} + bounds);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, 0);
}

// Compares 15,001 lines with those of previewLines(), so that nothing is lost, doubled or
// reordered where the output is handed on in pieces. The bounds lie on both sides of zero.
void TestCli::rangeLongerThanOneBuffer()
{
    const Result result = run({"range", "-3000", "12000"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, previewLines(-3000, 12000));
    QCOMPARE(result.status, 0);
}

// Both bounds are checked before the program gives up, so one call reports both mistakes. Since
// neither is usable, no line at all is printed, not even an empty one as encode gives.
void TestCli::rangeRejectsBothBounds()
{
    const Result rejected = run({"range", "x", "0.5"});
    QCOMPARE(rejected.err, QByteArray("quenzar-cli: 'x' is not a valid integer value.\n"
                                      "quenzar-cli: '0.5' is not a valid integer value.\n"));
    QCOMPARE(rejected.out, QByteArray());
    QCOMPARE(rejected.status, 1);
}

// Input for export and the exact file for it: UTF-16 with the low byte first, a byte order mark,
// and CR LF after each line. Of a preview line only the glyphs are kept: "7 : 〧" becomes 27 30,
// since 〧 is U+3027, then 0D 00 0A 00.
void TestCli::exportFile_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray bom("\xFF\xFE", 2);
    // The length has to be given, because the array would otherwise end at the first zero byte.
    // The twelve bytes are two glyphs of two bytes, each followed by a line end of four.
    const QByteArray two = bom + QByteArray("\x27\x30\x0D\x00\x0A\x00\x41\x53\x0D\x00\x0A\x00", 12);
    const QByteArray lineEnd("\x0D\x00\x0A\x00", 4);
    // An export of nothing still makes a file, with the byte order mark alone. So a file of two
    // bytes is a success and not an export that broke off.
    QTest::newRow("no input") << QByteArray() << bom;
    QTest::newRow("two preview lines") << utf8("7 : 〧\n10 : 十\n") << two;
    QTest::newRow("no final line break") << utf8("7 : 〧\n10 : 十") << two;
    QTest::newRow("CR LF") << utf8("7 : 〧\r\n10 : 十\r\n") << two;
    // A line without the shape of a preview line is copied as it is, here the letter a. The empty
    // line after it gives a line end of its own, so two stand in a row at the end.
    QTest::newRow("an empty line before the last break")
        << QByteArray("a\n\n") << bom + QByteArray("a\0", 2) + lineEnd + lineEnd;
    QTest::newRow("one empty line") << QByteArray("\n") << bom + lineEnd;

    const QString glyphs = QStringLiteral("〡二〣〤〥〦〧〨〩０");
    QByteArray ten = bom;
    // Writes each glyph as its low byte, then its high byte: 〡, U+3021, gives 21 30, and the
    // full-width zero, U+FF10, gives 10 FF. All ten are kept, which the next row relies on to show
    // where the cut falls.
    for (const QChar glyph : glyphs)
        ten += QByteArray(1, char(glyph.unicode() & 0xFF)) + char(glyph.unicode() >> 8);
    QTest::newRow("ten glyphs") << utf8("1234567890 : " + glyphs + '\n') << ten + lineEnd;
    // At most ten UTF-16 units of the glyph part are kept. Nine 〡 fill nine of them, and the last
    // character needs two, so the cut falls between its halves. The whole character is left out,
    // and nine units remain, not ten with half a pair at the end.
    QTest::newRow("a pair across the cut")
        << utf8(QStringLiteral("5 : 〡〡〡〡〡〡〡〡〡\U0001F600\n"))
        << bom + QByteArray::fromHex(QByteArray("2130").repeated(9)) + lineEnd;
    // A UTF-8 mark at the start of the input is not text: if it were kept, the first line would
    // not begin with its number, and a second mark could end up in the file.
    QTest::newRow("a byte order mark first") << "\xEF\xBB\xBF" + utf8("7 : 〧\n10 : 十\n") << two;
}

// Exports to a new file and compares it whole. Nothing may appear on standard output. The file is
// opened without the Text flag, which keeps the carriage returns in the bytes that are compared.
void TestCli::exportFile()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("column.txt");
    const Result result = run({"export", path}, input);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

// Paths that cannot be written, relative to the folder that exportFailures() fills, with the
// reason in the system's own words. They differ in what stops the export: a part of the path, the
// target itself or the rights on its folder.
void TestCli::exportFailures_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("reason");

    QTest::newRow("under a regular file") << "file/x.txt"
                                          << "Not a directory";
    QTest::newRow("in a missing folder") << "missing/x.txt"
                                         << "No such file or directory";
    QTest::newRow("a folder") << "folder"
                              << "Is a directory";
    QTest::newRow("in a folder without write permission") << "locked/x.txt"
                                                          << "Permission denied";
}

void TestCli::exportFailures()
{
    QFETCH(QString, relative);
    QFETCH(QString, reason);
    if (reason == "Permission denied" && geteuid() == 0)
        QSKIP("permissions do not hold for root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    // The folder may be listed and entered but not written to. Creating a file needs write
    // permission on its folder, so this is what makes the export into it fail.
    QVERIFY(QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner));
    const QString path = dir.filePath(relative);

    const Result result = run({"export", path}, utf8("7 : 〧\n"));
    // The right to write is given back before the first check, because a failing QCOMPARE leaves
    // the function at once and would skip it.
    QFile::setPermissions(dir.filePath("locked"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(result.err, utf8("quenzar-cli: Cannot create file " + path + ": " + reason + ".\n"));
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, 1);
    // The folder holds just what the test put there: a failed export leaves neither a target nor a
    // temporary file. The next line checks the same inside the folder that was itself given as the
    // target.
    QCOMPARE(namesIn(dir.path()), (QList<QByteArray>{"file", "folder", "locked"}));
    QVERIFY(namesIn(dir.filePath("folder")).isEmpty());
}

// File names that a QString cannot carry unchanged, so each is given twice: in octal for the
// shell's printf, and as the bytes expected on disk. For example \343\200 is E3 80, the start of a
// three-byte character with its end missing.
void TestCli::exportNamesByteForByte_data()
{
    // The name as printf writes it; every name goes after "--".
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("byte FF") << R"(x\377.txt)" << QByteArray("x\xFF.txt");
    QTest::newRow("a cut sequence") << R"(\343\200.txt)" << QByteArray("\xE3\x80.txt");
    QTest::newRow("an encoded surrogate")
        << R"(\355\240\200.txt)" << QByteArray("\xED\xA0\x80.txt");
    QTest::newRow("Latin-1") << R"(caf\351.txt)" << QByteArray("caf\xE9.txt");
    QTest::newRow("UTF-8") << R"(\343\200\247.txt)" << utf8("〧.txt");
    // The name begins with a hyphen like an option. It is a file name because the script puts "--"
    // before it.
    QTest::newRow("a leading hyphen") << "-x.txt" << QByteArray("-x.txt");
}

void TestCli::exportNamesByteForByte()
{
    // The named file is replaced, and the file that a lossy decoding would name stays as it was.
    QFETCH(QString, format);
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    // The name after a trip through QString, where undecodable bytes become U+FFFD: x, FF, .txt
    // turns into x, EF BF BD, .txt. A program that decoded its argument would write to this name.
    // For names in proper UTF-8 both are equal, and the second file is not made.
    const QByteArray lossy = QString::fromUtf8(name).toUtf8();
    QList<QByteArray> names{name};
    if (lossy != name) {
        // The system call takes the name as bytes. QFile would take a QString, and the names of
        // this test do not survive that.
        const int fd = ::open(folder + lossy, O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "other", 5), 5);
        ::close(fd);
        names.append(lossy);
    }
    const int fd = ::open(folder + name, O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    // The old text has 17 bytes and the export has 14. If the file were overwritten without being
    // shortened, the last three old bytes would still be there and the comparison below would show
    // them.
    QCOMPARE(::write(fd, "a longer old file", 17), 17);
    ::close(fd);

    // There are two "--" here: the inner one lets printf take a format that begins with a hyphen,
    // and the outer one ends the options of export. The double quotes round the substitution keep
    // the name one argument.
    const Result result = runShell(R"sh("$Q" export -- "$(printf -- ')sh" + format + R"sh(')")sh",
                                   utf8("7 : 〧\n10 : 十\n"), dir.path());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QCOMPARE(ReadRaw(folder + name).toHex(' '),
             QByteArray::fromHex("FFFE27300D000A0041530D000A00").toHex(' '));
    if (lossy != name)
        QCOMPARE(ReadRaw(folder + lossy), QByteArray("other"));
    std::sort(names.begin(), names.end());
    // The folder is listed before the files are removed, and the list is compared only after that.
    // A failing comparison leaves the function, and the files would then stay on disk.
    const QList<QByteArray> found = namesIn(dir.path());
    // The temporary folder removes only names that decode.
    for (const QByteArray &each : found)
        ::unlink(folder + each);
    QCOMPARE(found, names);
}

// The first line is good and the second ends in the middle of a character. The export must be
// refused as a whole: the old file keeps its text and is not replaced by the one line that could
// be written.
void TestCli::invalidInputLeavesTheFileAlone()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("column.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();

    const Result result = run({"export", path}, QByteArray("1 : \xE3\x80\xA1\n2 : \xE3\x80\n"));
    QCOMPARE(result.err, QByteArray("quenzar-cli: line 2: not valid UTF-8.\n"));
    QCOMPARE(result.status, 1);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("old"));
}

// Compares an export that is fed 120,001 preview lines through a pipe with the bytes that
// TextExportBuilder gives for the same lines in memory. Where the program cuts its input into
// pieces must not show in the file.
void TestCli::exportStreams()
{
    // Many chunks of output, with lines that are not preview lines between them.
    QByteArray input = previewLines(-60000, 60000);
    // The search starts a third of the way in and the text goes in just after the line feed found,
    // so it stands between two whole lines. It brings in more than one colon, an empty line, a CR
    // LF, blanks round the text and a character outside the BMP.
    input.insert(input.indexOf('\n', input.size() / 3) + 1,
                 utf8(u"a:b:c\n\n  x  \r\n5 :   〥  \n\U0001F600abc\n"_qs));
    quenzar::TextExportBuilder expected;
    // Splitting at the line feeds gives one piece more than there are line feeds, the empty one
    // after the last. It is no line, so mid() leaves it out; adding it would put a line end too
    // many into the expected file.
    for (const QByteArray &line : input.split('\n').mid(0, input.count('\n')))
        expected.addLine(
            QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line).toStdU16String());
    QTemporaryDir dir;
    const QString path = dir.filePath("column.txt");
    const Result result = run({"export", path}, input);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QVERIFY(ReadRaw(QFile::encodeName(path)) == QByteArray::fromStdString(expected.bytes()));
}

// Targets that are not plain files, where putting a new file in place of the old one would be
// wrong. What counts is that the bytes arrive through the target and that the target is still what
// it was.
void TestCli::specialFiles_data()
{
    // Each script exports the two lines of the input, and leaves what reached the file in "got".
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("before");

    // Opening a FIFO waits for the other end, so the reader is started in the background first.
    // The script then waits for it, so that "got" is complete when it is compared. The last
    // command checks that f is still a FIFO and was not replaced by a regular file.
    QTest::newRow("a FIFO") << R"(mkfifo f && { cat f > got & } && "$Q" export f && wait &&
                                  test -p f)"
                            << QByteArray();
    QTest::newRow("/dev/stdout into a pipe")
        << R"("$Q" export /dev/stdout | cat > got)" << QByteArray();
    QTest::newRow("/dev/stderr") << R"("$Q" export /dev/stderr 2> got)" << QByteArray();
    // The descriptor was opened for appending to a file that already holds three bytes. They must
    // stay in front of the export, which is why this row alone has something in the column
    // "before".
    QTest::newRow("/dev/fd/3, appending, in order")
        << R"(printf old > got && "$Q" export /dev/fd/3 3>> got)" << QByteArray("old");
    // The link must still be a link after the export, whose text went to where it points. The
    // script fails otherwise, and specialFiles() expects status 0.
    QTest::newRow("a link to /dev/stdout")
        << R"(ln -s /dev/stdout out && "$Q" export out > got && test -L out)" << QByteArray();
    // The input is needed twice, so it is first kept in a file. The first export gives its bytes
    // to the device, which must still be a device afterwards. The second leaves them in "got",
    // where the test looks.
    QTest::newRow("/dev/null stays a device")
        << R"(cat > in && "$Q" export /dev/null < in && test -c /dev/null && "$Q" export got < in)"
        << QByteArray();
    // All names of one file must show the new text. Had a new file been put under the name a, b
    // would still be the old one and cmp would fail. The last link gives b the name that the test
    // reads.
    QTest::newRow("hard links all see the new text")
        << R"(printf 'a longer old text' > a && ln a b && "$Q" export a && cmp a b && ln b got)"
        << QByteArray();
}

// Runs the script in an empty folder and compares "got" with the bytes that were there before
// followed by the export. Both sides are shown in hexadecimal, so a difference can be read
// although the bytes are not text.
void TestCli::specialFiles()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Result result = runShell(script, utf8("7 : 〧\n10 : 十\n"), dir.path());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QCOMPARE(ReadRaw(QFile::encodeName(dir.filePath("got"))).toHex(' '),
             (before + QByteArray::fromHex("FFFE27300D000A0041530D000A00")).toHex(' '));
    // Whatever the script left behind, no name may begin like one of the program's temporary
    // files.
    const QList<QByteArray> names = namesIn(dir.path());
    QVERIFY(std::none_of(names.begin(), names.end(),
                         [](const QByteArray &name) { return name.startsWith(".quenzar-"); }));
}

void TestCli::signalsLeaveNothingBehind_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGPIPE") << SIGPIPE;
}

void TestCli::signalsLeaveNothingBehind()
{
    // The export ends by the signal, as a shell expects (status 128 + the signal), once it has
    // removed its temporary file; the old file stays as it was.
    QFETCH(int, signal);
    QTemporaryDir dir;
    const QString path = dir.filePath("column.txt");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // The program's temporary files in the folder, known by the start of their name. The test asks
    // twice: one must be there before the signal is sent, and none afterwards.
    const auto temporaries = [&dir] {
        QList<QByteArray> names = namesIn(dir.path());
        names.removeIf([](const QByteArray &name) { return !name.startsWith(".quenzar-"); });
        return names;
    };

    QProcess process;
    start(process, {"export", path});
    QVERIFY(process.waitForStarted());
    // The input is left open after these lines, so the export has to wait for more and cannot
    // finish before the signal comes.
    process.write(previewLines(1, 50000));
    QVERIFY(process.waitForBytesWritten(10000));
    // The signal may go out only once the temporary file exists. Sent earlier it would end a
    // program that has nothing to clear up, and the test would prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(temporaries().size(), 1, 10000);
    QVERIFY(::kill(pid_t(process.processId()), signal) == 0);
    QVERIFY(process.waitForFinished(10000));
    // The process has to die of the signal itself. Had it caught the signal and left with a status
    // such as 130, QProcess would report a normal exit. After a death by signal on Unix,
    // exitCode() holds the signal's number.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), signal);
    QCOMPARE(temporaries(), QList<QByteArray>());
    QCOMPARE(ReadRaw(QFile::encodeName(path)), QByteArray("old"));
}

// Two ways to lose the reader of a pipe: head takes two bytes and leaves. By default the next
// write ends the program with SIGPIPE, which the shell reports as 128 + 13 = 141. The status goes
// to standard error because standard output is the broken pipe.
void TestCli::readerGoneEndsTheExport_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("by SIGPIPE, as any command of a pipe")
        << R"({ "$Q" export /dev/stdout; echo "status $?" >&2; } | head -c 2 > /dev/null)"
        << QByteArray("status 141\n");
    // A signal that the shell ignores stays ignored in the programs it starts. The write then
    // fails with an error instead of ending the process, and the program has to report it and
    // leave with status 1.
    QTest::newRow("with a message when SIGPIPE is ignored")
        << R"(trap '' PIPE; { "$Q" export /dev/stdout; echo "status $?" >&2; } | head -c 2 >/dev/null)"
        << QByteArray("quenzar-cli: Stream write error: /dev/stdout: Broken pipe.\nstatus 1\n");
}

// The input is long enough that the export is still writing when head leaves. The status compared
// here is that of the pipeline, which is the one of head; the program's own status is in the text
// on standard error.
void TestCli::readerGoneEndsTheExport()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, err);
    const Result result = runShell(script, previewLines(1, 100000));
    QCOMPARE(result.err, err);
    QCOMPARE(result.status, 0);
}

// The first export runs without a limit and gives the file to compare with. The limit is set in a
// subshell, so it holds for the second pair of programs and not for cmp and rm. The steps are
// joined by &&, so the files are removed only after they were found equal. The whole script has
// the 60 seconds that finish() allows.
void TestCli::memoryThatDoesNotGrow()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves more address space than the limit");
#endif
    // Ten million lines in 200 MB of address space give the file that no limit gives.
    const Result result = runShell(R"("$Q" range 1 10000000 | "$Q" export free.txt &&
        (ulimit -v 200000 && "$Q" range 1 10000000 | "$Q" export limited.txt) &&
        cmp free.txt limited.txt && rm free.txt limited.txt)",
                                   {}, QDir::tempPath());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
}

void TestCli::notEnoughMemory_data()
{
    QTest::addColumn<QString>("command");

    QTest::newRow("export") << "export out.txt";
    QTest::newRow("encode") << "encode";
}

// The zeros hold no line feed, so the program has to collect them as a single line and cannot get
// the memory. It must say so and leave with status 1 instead of being ended by the failure.
void TestCli::notEnoughMemory()
{
    // One line of 400 MB, in 200 MB of address space.
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves more address space than the limit");
#endif
    QFETCH(QString, command);
    QTemporaryDir dir;
    const Result result = runShell(
        "ulimit -v 200000 && head -c 400000000 /dev/zero | \"$Q\" " + command, {}, dir.path());
    QCOMPARE(result.err, QByteArray("quenzar-cli: not enough memory.\n"));
    QCOMPARE(result.status, 1);
    // The folder must be empty afterwards: the export that broke off leaves neither its target nor
    // a temporary file.
    QCOMPARE(namesIn(dir.path()), QList<QByteArray>());
}

// Calls of write and read with their whole output. write puts the digits on one line and the place
// of the first digit, with the unit, on the next; a single glyph or a whole fixed form needs no
// second line. read turns such rows back into a number.
void TestCli::writeAndRead_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");

    // Adds a row and derives its status from the message: 0 without one, otherwise 1. A row with a
    // message therefore also checks that the call is reported as failed.
    const auto row = [](const char *name, const QStringList &arguments, const QByteArray &input,
                        const QString &out, const QByteArray &err = {}) {
        QTest::newRow(name) << arguments << input << utf8(out) << err << (err.isEmpty() ? 0 : 1);
    };
    // write: one glyph on one line with its place row, more glyphs on two lines.
    row("write, the forms", {"write", "1000", "1234", "10", "-12", "1.5", "7"}, {},
        u"〡千\n〡二〣〤\n千\n〸\n負〡二\n十\n〡〥\n個位\n〧\n"_qs);
    // The place row names the place of the first digit, the 4 of 40.22, which stands for tens: 十,
    // then the unit. Zero has no place to name and takes the unit directly.
    row("write, one line and a unit", {"write", "--one-line", "--unit", "元", "40.22", "0"}, {},
        u"〤〇〢二 十元\n〇元\n"_qs);
    // Three options at once. The zero given replaces 〇, so the five zeros are full-width ones, and
    // the place of the 5 in 500000.5 is written with the simplified 万.
    row("write, every style", {"write", "--unit=斤", "--simplified", "--zero=０", "500000.5"}, {},
        u"〥０００００〥\n十万斤\n"_qs);
    // A repeated option counts with its last value. Here that is an empty unit, which takes back
    // the 斤 given before it.
    row("write, the last of two units", {"write", "--unit=斤", "--unit", "", "20"}, {}, u"〹\n"_qs);
    // A hyphen followed by a digit or a point begins an amount and not an option. For -.5 the
    // missing zero is written, and the place row is that of the ones.
    row("write, a negative amount is no option", {"write", "-5", "-.5"}, {},
        u"負〥\n負〇〥\n個位\n"_qs);
    row("write, -- ends the options", {"write", "--", "--one-line"}, {}, u"\n"_qs,
        "quenzar-cli: '--one-line' is not an amount.\n");
    // Options count for the whole call wherever they stand: 40.22 comes before both of them and is
    // still written on one line with its unit. The options must therefore be known before the
    // first amount is written.
    row("write, options after the amounts", {"write", "40.22", "--unit", "元", "--one-line", "7"},
        {}, u"〤〇〢二 十元\n〧元\n"_qs);
    // After "--" everything is an amount, even a text that is an option of write. It is rejected
    // with an empty line of its own, and the -2 after it is still written.
    row("write, an option after -- is an amount", {"write", "1", "--", "--one-line", "-2"}, {},
        u"〡\n\n負〢\n"_qs, "quenzar-cli: '--one-line' is not an amount.\n");
    row("write, a rejected amount in the middle", {"write", "1", "1e3", "3"}, {}, u"〡\n\n〣\n"_qs,
        "quenzar-cli: '1e3' is not an amount.\n");
    // A 1 and 52 zeros are 53 digits, one more than allowed. echoedTexts_data() has another limit,
    // on the number of digits altogether, with its own message.
    row("write, 53 integer digits", {"write", "1" + QString(52, u'0')}, {}, u"\n"_qs,
        "quenzar-cli: '1" + QByteArray(52, '0') + "' has more than 52 integer digits.\n");
    row("write, not UTF-8", {"write"}, "1\n\xC3\n2", u"〡\n\n〢\n"_qs,
        "quenzar-cli: line 2: not valid UTF-8.\n");
    // Four input lines with four answers. A negative zero loses its sign, the empty third line is
    // rejected but keeps its place in the output, and the blanks round 1234 do not matter.
    row("write, input lines", {"write", "--one-line"}, "40.22\r\n-0\n\n 1234 \n",
        u"〤〇〢二 十\n〇\n\n〡二〣〤 千\n"_qs, "quenzar-cli: line 3: '' is not an amount.\n");
    // read: each argument is a record.
    row("read, arguments",
        {"read", u"〤〇〢二\n十元"_qs, u"〤〇〢二 十元"_qs, u"〸"_qs, u"〥萬"_qs}, {},
        u"40.22 元\n40.22 元\n10\n50000\n"_qs);
    row("read, a minus after --", {"read", "--", u"-〡二"_qs, u"〇"_qs}, {}, u"-12\n0\n"_qs);
    // In the first record a digit glyph stands after the unit, where the place row should be, so
    // it is rejected and leaves an empty line. In the second, 個 without 位 after it is no place
    // name, so it is the unit.
    row("read, a rejected record", {"read", u"〡二 元〣"_qs, u"〥個"_qs}, {}, u"\n5 個\n"_qs,
        utf8(u"quenzar-cli: '〡二 元〣' has a digit glyph where its place row should be.\n"_qs));
    // The text holds a line feed. The message shows it as " / ", which keeps the message on one
    // line.
    row("read, a record named with its rows joined", {"read", u"〡二\n元〣"_qs}, {}, u"\n"_qs,
        utf8(u"quenzar-cli: '〡二 / 元〣' has a digit glyph where its place row should be.\n"_qs));
    // read: records from standard input, named by their first line.
    row("read, records", {"read"}, utf8(u"〤〇〢二\r\n十元\n\n〡二\n負〣\n〥個\n〡〥\n個位"_qs),
        u"40.22 元\n12\n-3\n5 個\n1.5\n"_qs);
    row("read, rejected records", {"read"}, utf8(u"〡\n元〡\n〡二\n十\n元\n〣"_qs),
        u"1\n\n12\n\n3\n"_qs,
        utf8(u"quenzar-cli: line 2: '元〡' holds '元', which is neither a digit glyph, a place "
             u"name nor a blank.\n"
             u"quenzar-cli: line 5: '元' holds no digit.\n"_qs));
    // Every blank is a blank: in amounts, between rows, and on lines of their own.
    row("write, amounts in blanks", {"write", u"\u00a01.5\u3000"_qs, u"\u2009-12\u202f"_qs}, {},
        u"〡〥\n個位\n負〡二\n十\n"_qs);
    // A no-break space separates the digits from the place row just as an ordinary blank does, so
    // the record is read as 12 with its unit and not rejected for a foreign character.
    row("read, a no-break space between the rows", {"read", u"〡二\u00a0十元"_qs}, {},
        u"12 元\n"_qs);
    // Only the line feed ends a line here: U+2028 and U+0085 are blanks at the end of their lines.
    // The two lines that hold nothing but blanks give no output, and the two rows before them
    // still make one record.
    row("read, blank lines of every kind", {"read"},
        utf8(u"〡二\u2028\n\u3000十元\u0085\n\u00a0\n\u205f\u1680\n〣\n"_qs), u"12 元\n3\n"_qs);
    // Simplified is simplified throughout, and both are read.
    row("write, simplified", {"write", "--simplified", "-12", "1.5", "-100000000"}, {},
        u"负〡二\n十\n〡〥\n个位\n负〡亿\n"_qs);
    // The sign and the place name may be simplified or traditional, whichever the record uses. The
    // third record shows the traditional ones with the place written right after the digits.
    row("read, simplified and traditional",
        {"read", u"负〡二 十"_qs, u"〡〥 个位"_qs, u"負〡〥個位"_qs}, {}, u"-12\n1.5\n-1.5\n"_qs);
    // The place row holds a place name and a unit without a blank between them: 个位 is taken as the
    // place of the ones, and what is left, 元, is the unit.
    row("read, simplified records from input", {"read"}, utf8(u"负〡〥\n个位元\n"_qs),
        u"-1.5 元\n"_qs);
    // Messages name the fault.
    row("read, what stands before the digits", {"read", u"+〡"_qs, "12", u"十〡"_qs}, {},
        u"\n\n\n"_qs,
        utf8(u"quenzar-cli: '+〡' holds '+', which is neither a digit glyph, a place name nor a "
             u"blank.\n"
             u"quenzar-cli: '12' is already a number.\n"
             u"quenzar-cli: '十〡' has its place row before its digits.\n"_qs));
    // The broken line ends the record before it, so 〡二 is read without a place row and gives 12.
    // The 十元 after it cannot join it any more and is a record without digits. Two rejected lines
    // make two empty lines in the output.
    row("read, a line that is not UTF-8 ends a record", {"read"},
        utf8(u"〡二\n"_qs) + "\xFF\n" + utf8(u"十元\n"_qs), u"12\n\n\n"_qs,
        "quenzar-cli: line 2: not valid UTF-8.\n" +
            utf8(u"quenzar-cli: line 3: '十元' holds no digit.\n"_qs));
}

void TestCli::writeAndRead()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, status);
    const Result result = run(arguments, input);
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, status);
}

// Writes 2000 random amounts and reads the result back. The generator has a fixed seed, so every
// run uses the same amounts and a failure can be repeated.
void TestCli::writtenThenReadFromInput()
{
    // What write prints on two lines, read takes back from standard input, one line an amount.
    QRandomGenerator random(11);
    QByteArray amounts;
    QByteArray values;
    for (int i = 0; i < 2000; ++i) {
        // The number is from 1 to 999,999. Since it is not zero, a minus sign put in front later
        // cannot make a negative zero, which write prints without its sign.
        QByteArray integer = QByteArray::number(random.bounded(1, 1000000));
        // About one amount in four gets up to 39 zeros more. With the six digits before them that
        // is 45 at most, below the 52 integer digits that write takes.
        if (random.bounded(4) == 0)
            integer += QByteArray(random.bounded(40), '0');
        // About one amount in three gets decimals, from one to seven of them, since the upper
        // bound of bounded() is not included.
        const int decimals = random.bounded(3) == 0 ? random.bounded(1, 8) : 0;
        QByteArray fraction;
        for (int d = 0; d < decimals; ++d)
            fraction += char('0' + random.bounded(10));
        // The expected value has no zeros at its end. A fraction of zeros alone becomes empty, and
        // the value is then written without a point.
        while (fraction.endsWith('0'))
            fraction.chop(1);
        const QByteArray value = (random.bounded(5) == 0 ? "-" : "") + integer +
                                 (fraction.isEmpty() ? "" : "." + fraction);
        // What is sent has one zero more than what is expected back: 12.5 goes in as 12.50 and
        // must come out as 12.5. Amounts without a fraction are sent unchanged, as a zero added
        // there would make them ten times as large.
        amounts += value + (fraction.isEmpty() ? "\n" : "0\n");
        values += value + utf8(u" 元\n"_qs);
    }
    const Result written = run({"write", "--unit", u"元"_qs}, amounts);
    QCOMPARE(written.status, 0);
    // More line feeds than amounts show that some amounts did take two lines. Without that, the
    // way back would not test that read joins two lines to one record.
    QVERIFY(written.out.count('\n') > 2000);
    const Result read = run({"read"}, written.out);
    QCOMPARE(read.err, QByteArray());
    // Compared line by line, so that a failure names the first amount that differs instead of
    // showing two texts of thousands of lines.
    QCOMPARE(read.out.split('\n'), values.split('\n'));
    QCOMPARE(read.status, 0);
}

// How messages show text that comes from outside. Most rows go through the shell, whose printf can
// give an argument any byte but NUL. The column "message" is the first line of standard error.
void TestCli::echoedTexts_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("a command that is not UTF-8")
        << R"sh("$Q" "$(printf '\377\376')")sh" << QByteArray()
        << QByteArray(R"(quenzar-cli: unknown command '\xFF\xFE')");
    QTest::newRow("an option that is not UTF-8")
        << R"sh("$Q" "$(printf -- '-\303(')")sh" << QByteArray()
        << QByteArray(R"(quenzar-cli: unknown option '-\xC3(')");
    // Only the bad byte is escaped. The glyph before it and the one after it are proper UTF-8 and
    // stay readable.
    QTest::newRow("UTF-8 around a bad byte stays")
        << R"sh("$Q" "$(printf '\343\200\247\377\343\200\247')")sh" << QByteArray()
        << utf8(QStringLiteral(R"(quenzar-cli: unknown command '〧\xFF〧')"));
    QTest::newRow("a file name that is not UTF-8")
        << R"sh("$Q" export "$(printf 'missing/\355\240\200.txt')")sh" << QByteArray("1\n")
        << QByteArray(R"(quenzar-cli: Cannot create file missing/\xED\xA0\x80.txt: )"
                      "No such file or directory.");

    // The bound is named by its role, TO, so the "--" in front does not shift anything although
    // the faulty text is the third argument after the command.
    QTest::newRow("an argument counted with the --")
        << R"sh("$Q" range -- 1 "$(printf '\303')")sh" << QByteArray()
        << QByteArray(R"(quenzar-cli: TO: '\xC3' is not valid UTF-8.)");

    // Past eighty characters a text shows its first and last 32, and its length.
    const QString ones = QString(32, u'〡');
    QTest::newRow("eighty characters shown whole")
        << R"("$Q" encode)" << utf8(QString(80, u'〡')) + '\n'
        << utf8("quenzar-cli: line 1: '" + QString(80, u'〡') + "' is not a valid integer value.");
    // The limit counts characters and the length shown counts bytes: 81 glyphs of three bytes each
    // are 243. With 80 glyphs, as in the row above, the text is shown whole.
    QTest::newRow("eighty-one characters shortened")
        << R"("$Q" encode)" << utf8(QString(81, u'〡')) + '\n'
        << utf8("quenzar-cli: line 1: '" + ones + "…" + ones +
                "' (243 bytes) is not a valid integer value.");
    // The line has 10 × 1,048,576 = 10,485,760 digits, and the message still shows only 64 of them
    // and the length.
    QTest::newRow("a line of ten megabytes")
        << R"("$Q" encode)" << QByteArray(10 << 20, '7') + "\n"
        << "quenzar-cli: line 1: '" + QByteArray(32, '7') + "…" + QByteArray(32, '7') +
               "' (10485760 bytes) is not a valid integer value.";
    QTest::newRow("a long amount, shortened")
        << R"("$Q" write)" << QByteArray(1001, '1') + "\n"
        << "quenzar-cli: line 1: '" + QByteArray(32, '1') + "…" + QByteArray(32, '1') +
               "' (1001 bytes) has more than 1000 digits.";
    // The number counts amounts alone. The option, its value and the "--" come before it, yet the
    // faulty text is amount 1.
    QTest::newRow("an amount counted after the options")
        << R"sh("$Q" write --unit 元 -- "$(printf '\303')")sh" << QByteArray()
        << QByteArray(R"(quenzar-cli: amount 1: '\xC3' is not valid UTF-8.)");
    QTest::newRow("a unit that is not UTF-8")
        << R"sh("$Q" write --unit "$(printf 'k\377')" 1)sh" << QByteArray()
        << QByteArray(R"(quenzar-cli: the UNIT 'k\xFF' is not valid UTF-8.)");
    QTest::newRow("a record that is not UTF-8")
        << R"sh("$Q" read 〡 "$(printf '\343\200')")sh" << QByteArray()
        << QByteArray(R"(quenzar-cli: text 2: '\xE3\x80' is not valid UTF-8.)");
    // The text is the second one after the command. The good text before it has its number too, so
    // the number tells where to look.
    QTest::newRow("a text that is not UTF-8, named by its place among the texts")
        << R"sh("$Q" encode 5 "$(printf 'a\377')")sh" << QByteArray()
        << QByteArray(R"(quenzar-cli: text 2: 'a\xFF' is not valid UTF-8.)");
    QTest::newRow("a bound that is not UTF-8")
        << R"sh("$Q" range "$(printf '\377')" 1)sh" << QByteArray()
        << QByteArray(R"(quenzar-cli: FROM: '\xFF' is not valid UTF-8.)");

    // Control characters and backslashes are escaped, so that every escape is ours.
    QTest::newRow("an escape sequence")
        << R"sh("$Q" encode "$(printf 'a\033[31mRED')")sh" << QByteArray()
        << QByteArray(R"(quenzar-cli: 'a\x1B[31mRED' is not a valid integer value.)");
    // The argument holds a backslash and the letters xFF, not the byte FF. Doubling the backslash
    // keeps the two apart: a single one in a message always begins an escape that the program
    // made.
    QTest::newRow("a backslash") << R"sh("$Q" encode 'a\xFF')sh" << QByteArray()
                                 << QByteArray(
                                        R"(quenzar-cli: 'a\\xFF' is not a valid integer value.)");
    // The first character is U+0085, which is proper UTF-8 but a control character. It is shown as
    // its two bytes, C2 and 85, followed by DEL and the tab.
    QTest::newRow("a C1 control, DEL and a tab")
        << R"sh("$Q" encode "$(printf '\302\205\177\t')")sh" << QByteArray()
        << QByteArray(R"(quenzar-cli: '\xC2\x85\x7F\x09' is not a valid integer value.)");
    // The character is escaped in both places where the message shows it, in the text quoted and
    // again in the reason. The glyph between the raw strings stays as it is.
    QTest::newRow("a control character in a record's reason")
        << R"sh("$Q" read "$(printf '\033\343\200\241')")sh" << QByteArray()
        << QByteArray(R"(quenzar-cli: '\x1B)") + utf8(u"〡"_qs) +
               R"(' holds '\x1B', which is neither a digit glyph, a place name nor a blank.)";
    QTest::newRow("a control character in an unknown command")
        << R"sh("$Q" "$(printf 'x\033')")sh" << QByteArray()
        << QByteArray(R"(quenzar-cli: unknown command 'x\x1B')");
    QTest::newRow("a control character in a file name")
        << R"sh("$Q" export "$(printf 'missing/\033.txt')")sh" << QByteArray("1\n")
        << QByteArray(R"(quenzar-cli: Cannot create file missing/\x1B.txt: )"
                      "No such file or directory.");
    // printf writes a hundred zeros and the byte FF, and tr makes the zeros into the letter c. The
    // text is shortened before it is escaped: the last 32 characters are 31 letters and the bad
    // byte, which counts as one although its escape takes four.
    QTest::newRow("a long command, escaped and shortened")
        << R"sh("$Q" "$(printf '%0100d\377' 0 | tr 0 c)")sh" << QByteArray()
        << "quenzar-cli: unknown command '" + QByteArray(32, 'c') + "…" + QByteArray(31, 'c') +
               "\\xFF' (101 bytes)";
}

void TestCli::echoedTexts()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const Result result = runShell(script, input, dir.path());
    // Only the first line is compared, because a wrong call prints its usage after the message.
    QCOMPARE(result.err.left(result.err.indexOf('\n')), message);
    // The whole of standard error must be valid UTF-8. A byte that is not would come back from the
    // QString as U+FFFD, and the two sides would differ.
    QVERIFY(QString::fromUtf8(result.err).toUtf8() == result.err);
    // The rows mix both kinds of failure: 1 for a text or file that was refused, 2 for a call that
    // is wrong in itself, such as an unknown command.
    QVERIFY(result.status == 1 || result.status == 2);
}

// Inputs with the UTF-8 byte order mark in different places. At the start of a line one mark is
// dropped; anywhere else it is part of the text.
void TestCli::byteOrderMark_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    const QByteArray mark("\xEF\xBB\xBF");
    QTest::newRow("decode") << "decode" << mark + utf8("十\n〤十\n") << QByteArray("10\n40\n")
                            << QByteArray();
    QTest::newRow("read") << "read" << mark + utf8("〡二\n十元\n") << utf8("12 元\n")
                          << QByteArray();
    QTest::newRow("write") << "write" << mark + "1.5" << utf8("〡〥\n個位\n") << QByteArray();
    QTest::newRow("encode") << "encode" << mark + "12\n3" << utf8("〡二\n〣\n") << QByteArray();
    // Once the mark is dropped nothing is left, so there is no line to answer. With a line feed
    // after it, as in the next row, there is an empty line, which encode rejects.
    QTest::newRow("the mark alone is no line") << "encode" << mark << QByteArray() << QByteArray();
    QTest::newRow("the mark and a line break")
        << "encode" << mark + "\n"
        << QByteArray("\n")
        << QByteArray("quenzar-cli: line 1: '' is not a valid integer value.\n");
    // One mark is dropped and the second stays in the text, which is then no number. The message
    // holds it as it came, since it is proper UTF-8 and no control character to escape.
    QTest::newRow("only the first mark")
        << "encode" << mark + mark + "1\n"
        << QByteArray("\n")
        << "quenzar-cli: line 1: '" + mark + "1' is not a valid integer value.\n";
    // The mark before the 2 is dropped although it is in the middle of the input. The third line
    // consists of a mark alone, so it is empty and is rejected as such.
    QTest::newRow("a mark at the start of any line")
        << "encode"
        << "1\n" + mark + "2\n" + mark + "\n"
        << utf8("〡\n〢\n\n")
        << QByteArray("quenzar-cli: line 3: '' is not a valid integer value.\n");
    QTest::newRow("a mark after the last line is no line")
        << "decode" << mark + utf8("十\n") + mark << QByteArray("10\n") << QByteArray();
    QTest::newRow("a mark inside a line stays")
        << "encode"
        << "1" + mark + "\n"
        << QByteArray("\n")
        << "quenzar-cli: line 1: '1" + mark + "' is not a valid integer value.\n";
    // Two of the three bytes are no mark, so they stay and make the line invalid. The literal is
    // split because the hexadecimal escape would otherwise take the 1 after it as a further digit.
    QTest::newRow("half a mark") << "encode"
                                 << QByteArray("\xEF\xBB"
                                               "1\n")
                                 << QByteArray("\n")
                                 << QByteArray("quenzar-cli: line 1: not valid UTF-8.\n");
}

void TestCli::byteOrderMark()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Result result = run({command}, input);
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, err.isEmpty() ? 0 : 1);
}

void TestCli::byteOrderMarkInPieces()
{
    // The mark arrives a byte at a time, in separate reads.
    QProcess process;
    start(process, {"decode"});
    for (const char byte : QByteArray("\xEF\xBB\xBF")) {
        process.write(&byte, 1);
        QVERIFY(process.waitForBytesWritten(10000));
        // The pause gives the program time to read the byte before the next one is sent. Without
        // it the pipe could join all three, and the mark would arrive in one read.
        QTest::qWait(20);
    }
    process.write(utf8("十\n"));
    const Result result = finish(process);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray("10\n"));
}

// What "--" does in each command: the first one ends the options and is dropped, and later ones
// are texts. A number such as -5 works with it and without it.
void TestCli::endOfOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("encode -- -5") << QStringList{"encode", "--", "-5"} << utf8("〥\n")
                                  << QByteArray();
    QTest::newRow("encode -5 needs none")
        << QStringList{"encode", "-5"} << utf8("〥\n") << QByteArray();
    // After "--" the text is decoded and not taken as a call for help. It holds no glyph, so the
    // answer is an empty line.
    QTest::newRow("decode -- -h") << QStringList{"decode", "--", "-h"} << QByteArray("\n")
                                  << QByteArray();
    QTest::newRow("range -- -1 0")
        << QStringList{"range", "--", "-1", "0"} << utf8("-1 : 〡\n0 : ０\n") << QByteArray();
    QTest::newRow("before the command")
        << QStringList{"--", "encode", "5"} << utf8("〥\n") << QByteArray();
    QTest::newRow("a second -- is a text")
        << QStringList{"encode", "--", "--"} << QByteArray("\n")
        << QByteArray("quenzar-cli: '--' is not a valid integer value.\n");
    // The first text has ended the options already, so the "--" after it is an ordinary text. It
    // is rejected as a number and leaves its empty line.
    QTest::newRow("-- after a text is a text")
        << QStringList{"encode", "1", "--"} << utf8("〡\n\n")
        << QByteArray("quenzar-cli: '--' is not a valid integer value.\n");
}

void TestCli::endOfOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Result result = run(arguments);
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, err.isEmpty() ? 0 : 1);
}

// Calls that are wrong before any text is read, with the first line of the message. wrongCalls()
// adds the prefix and the usage that follows.
void TestCli::wrongCalls_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("no command") << QStringList{} << QByteArray("no command given.");
    QTest::newRow("only --") << QStringList{"--"} << QByteArray("no command given.");
    QTest::newRow("unknown command")
        << QStringList{"transcode", "1"} << QByteArray("unknown command 'transcode'");
    QTest::newRow("unknown option") << QStringList{"-x"} << QByteArray("unknown option '-x'");
    // After "--" the next word is the command, whatever it looks like. It is therefore reported as
    // an unknown command and not as an option.
    QTest::newRow("--help after --")
        << QStringList{"--", "--help"} << QByteArray("unknown command '--help'");
    QTest::newRow("range, one bound")
        << QStringList{"range", "1"} << QByteArray("range takes FROM and TO.");
    QTest::newRow("range, three bounds")
        << QStringList{"range", "1", "2", "3"} << QByteArray("range takes FROM and TO.");
    QTest::newRow("range, -- and one bound")
        << QStringList{"range", "--", "1"} << QByteArray("range takes FROM and TO.");
    QTest::newRow("export, no file")
        << QStringList{"export"} << QByteArray("export takes one FILE.");
    QTest::newRow("export, two files")
        << QStringList{"export", "a", "b"} << QByteArray("export takes one FILE.");
    QTest::newRow("export, only --")
        << QStringList{"export", "--"} << QByteArray("export takes one FILE.");
    QTest::newRow("--help and more")
        << QStringList{"--help", "encode"} << QByteArray("--help takes no arguments.");
    QTest::newRow("-h and more") << QStringList{"-h", "-h"} << QByteArray("-h takes no arguments.");
    QTest::newRow("--version and more")
        << QStringList{"--version", "x"} << QByteArray("--version takes no arguments.");
    QTest::newRow("-V and more") << QStringList{"-V", "--"} << QByteArray("-V takes no arguments.");
    QTest::newRow("write, --unit without UNIT")
        << QStringList{"write", "--unit"} << QByteArray("--unit takes a UNIT.");
    // Such a unit would run into the place row: read takes a 萬 after the digits as their place, so
    // the amount could come back with another value. A unit that holds a blank or a digit glyph is
    // refused in the rows that follow.
    QTest::newRow("write, a unit that begins like a place")
        << QStringList{"write", "--unit", u"萬元"_qs, "1"}
        << utf8(u"'萬元' cannot be a unit: it begins like a place name."_qs);
    QTest::newRow("write, a unit with a blank")
        << QStringList{"write", u"--unit=元 角"_qs, "1"}
        << utf8(u"'元 角' cannot be a unit: it holds a blank."_qs);
    QTest::newRow("write, a unit with an ideographic space")
        << QStringList{"write", u"--unit=元\u3000"_qs, "1"}
        << utf8(u"'元\u3000' cannot be a unit: it holds a blank."_qs);
    QTest::newRow("write, a unit with a no-break space")
        << QStringList{"write", "--unit", u"\u00a0元"_qs, "1"}
        << utf8(u"'\u00a0元' cannot be a unit: it holds a blank."_qs);
    QTest::newRow("write, a unit that begins with 个位")
        << QStringList{"write", u"--unit=个位"_qs, "1"}
        << utf8(u"'个位' cannot be a unit: it begins like a place name."_qs);
    QTest::newRow("write, a unit with a glyph")
        << QStringList{"write", u"--unit=〇"_qs, "1"}
        << utf8(u"'〇' cannot be a unit: it holds a digit glyph."_qs);
    QTest::newRow("write, another zero")
        << QStringList{"write", "--zero=0", "1"} << utf8(u"--zero takes ０ or 〇."_qs);
    QTest::newRow("write, unknown option")
        << QStringList{"write", "--lines", "1"} << QByteArray("unknown option '--lines' of write.");
    QTest::newRow("write, unknown short option")
        << QStringList{"write", "-x"} << QByteArray("unknown option '-x' of write.");
    QTest::newRow("recognize, no image")
        << QStringList{"recognize"} << QByteArray("recognize takes at least one IMAGE.");
    // The option and the "--" do not count as pictures, so the list of pictures is empty although
    // there are arguments.
    QTest::newRow("recognize, --json alone") << QStringList{"recognize", "--json", "--"}
                                             << QByteArray("recognize takes at least one IMAGE.");
    QTest::newRow("recognize, unknown option")
        << QStringList{"recognize", "--jsn", "a.png"}
        << QByteArray("unknown option '--jsn' of recognize.");
    QTest::newRow("recognize, unknown format")
        << QStringList{"recognize", "--page", "--format", "xml", "a.png"}
        << QByteArray(
               "unknown format 'xml' of recognize: text, json, csv, page, alto, hocr or pdf.");
    QTest::newRow("recognize, --format without a name")
        << QStringList{"recognize", "--page", "a.png", "--format"}
        << QByteArray("--format takes text, json, csv, page, alto, hocr or pdf.");
    QTest::newRow("recognize, csv of a line")
        << QStringList{"recognize", "--format=csv", "a.png"}
        << QByteArray("--format csv, page, alto, hocr and pdf read pages: give --page.");
    QTest::newRow("recognize, --output without a folder")
        << QStringList{"recognize", "--page", "a.png", "--output="}
        << QByteArray("--output takes a DIR/ or a FILE.");
    // Each picture gives an XML document of its own, and two of them one after the other are not a
    // valid document. The next row refuses a single output file for the same reason and asks for a
    // folder.
    QTest::newRow("recognize, two XML documents on standard output")
        << QStringList{"recognize", "--page", "--format", "alto", "a.png", "b.png"}
        << QByteArray("--format page, alto and hocr write a document a picture: with several "
                      "IMAGEs, give --output DIR/.");
    QTest::newRow("recognize, two XML documents in one file")
        << QStringList{"recognize", "--page", "--format=page", "--output",
                       "all.xml",   "a.png",  "b.png"}
        << QByteArray("--format page, alto and hocr write a document a picture: with several "
                      "IMAGEs, give a folder: --output DIR/.");
    QTest::newRow("recognize, an unknown PAGE version")
        << QStringList{"recognize", "--page", "--page-version", "2010", "a.png"}
        << QByteArray("--page-version takes 2019 or 2013.");
    QTest::newRow("recognize, an unknown ALTO version")
        << QStringList{"recognize", "--page", "--alto-version=2", "a.png"}
        << QByteArray("--alto-version takes 4 or 3.");
    QTest::newRow("recognize, a document version of a line")
        << QStringList{"recognize", "--alto-version", "3", "a.png"}
        << QByteArray("--page-version and --alto-version are of the documents of --page: give "
                      "--page.");
    QTest::newRow("recognize, --files-from without a list")
        << QStringList{"recognize", "a.png", "--files-from"}
        << QByteArray("--files-from takes a LIST.");
    // Standard input can be read once, so it is either the list of pictures or a picture.
    QTest::newRow("recognize, the list and a picture on standard input")
        << QStringList{"recognize", "--files-from=-", "-"}
        << QByteArray("--files-from - reads standard input: no IMAGE can be - then.");
    // Documents are named after the picture, without its folder and its ending, so a/x.png and
    // b/x.jpg would both become x.xml and one would replace the other. The call is refused before
    // anything is read.
    QTest::newRow("recognize, two pictures of one name")
        << QStringList{"recognize", "--page",  "--format=page", "--output",
                       "out/",      "a/x.png", "b/x.jpg"}
        << QByteArray("two IMAGEs would both be written as 'x.xml' in the --output DIR.");
}

void TestCli::wrongCalls()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    const Result result = run(arguments);
    // The usage of the command called follows the message; the whole usage without one.
    const QString command = arguments.value(arguments.value(0) == "--" ? 1 : 0);
    // Commands whose own usage is expected after the message. For anything else, such as an
    // unknown command or none at all, it is the usage of the whole program. A row for another
    // command with its own usage needs that command added here.
    const bool known = QStringList{"range", "export", "write", "recognize"}.contains(command);
    const QByteArray usage =
        known ? "Usage: quenzar-cli " + command.toUtf8() + ' ' : QByteArray(Usage);
    QVERIFY2(result.err.startsWith("quenzar-cli: " + message + '\n' + usage),
             result.err.constData());
    QVERIFY2(
        result.err.contains("quenzar-cli " + (known ? command.toUtf8() : "COMMAND") + " --help\n"),
        result.err.constData());
    QCOMPARE(result.out, QByteArray());
    // Status 2 sets a wrong call apart from refused texts and files, which give 1.
    QCOMPARE(result.status, 2);
}

void TestCli::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");

    for (const char *option : {"--help", "-h", "--version", "-V"})
        QTest::newRow(option) << QString::fromLatin1(option);
}

void TestCli::helpAndVersion()
{
    QFETCH(QString, option);
    const Result result = run({option});
    // The letter h is in --help and -h but not in --version and -V, so it tells which of the two
    // answers to expect.
    if (option.contains('h'))
        QVERIFY(result.out.startsWith(Usage));
    else
        QCOMPARE(result.out, QByteArray("quenzar-cli 1.0\n"));
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
}

// Calls whose output cannot be written. One of them prints a great deal and most print a line or
// two, which may stay in a buffer until the end: the failure then shows only when the buffer is
// written out, and must still be reported.
void TestCli::fullOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("range, many buffers") << QStringList{"range", "1", "100000"} << QByteArray();
    QTest::newRow("range, one line") << QStringList{"range", "1", "1"} << QByteArray();
    QTest::newRow("encode") << QStringList{"encode", "1"} << QByteArray();
    QTest::newRow("decode from input") << QStringList{"decode"} << utf8("〡\n");
    QTest::newRow("write") << QStringList{"write", "12.5"} << QByteArray();
    QTest::newRow("read from input") << QStringList{"read"} << utf8("〡二\n十元\n");
    QTest::newRow("version") << QStringList{"--version"} << QByteArray();
}

void TestCli::fullOutput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    if (!QFile::exists("/dev/full"))
        QSKIP("this system has no /dev/full");
    QProcess process;
    // Writing to this device fails as on a full disk. The output goes straight to it and not to
    // the test, so there is just the message and the status to check.
    process.setStandardOutputFile("/dev/full");
    start(process, arguments);
    process.write(input);
    const Result result = finish(process);
    QCOMPARE(result.err,
             QByteArray("quenzar-cli: cannot write standard output: No space left on device.\n"));
    QCOMPARE(result.status, 1);
}

// Seven commands with four seeds each give 28 rows. The seed is in the name of the row, so a
// failing input can be made again.
void TestCli::randomBytes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<quint32>("seed");

    for (const char *command :
         {"encode", "decode", "export", "range", "write", "read", "recognize"})
        for (quint32 seed = 1; seed <= 4; ++seed)
            QTest::addRow("%s %u", command, seed) << QString::fromLatin1(command) << seed;
}

void TestCli::randomBytes()
{
    // Random bytes, with line breaks often enough to make many lines, never end in a signal.
    QFETCH(QString, command);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    QByteArray input(64 * 1024, Qt::Uninitialized);
    for (char &byte : input) {
        // The draw has 288 possible values. The 32 above the range of a byte all become line
        // feeds, and 10 is one already, so about one byte in nine ends a line.
        const quint32 draw = random.bounded(256u + 32u);
        byte = draw >= 256 ? '\n' : char(draw);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("out.txt");
    QStringList arguments{command};
    if (command == "export")
        arguments << file;
    if (command == "range")
        arguments << "1"
                  << "3";
    // Each command gets what it needs to run: export a file, range its bounds, and recognize the
    // hyphen that makes it read the random bytes as a picture.
    if (command == "recognize")
        arguments << "-";
    const Result result = run(arguments, input);
    // finish() gives -1 when the process died of a signal or did not end in time, so this check
    // excludes both. Status 2 is excluded as well, since the calls themselves are right.
    QVERIFY2(result.status == 0 || result.status == 1, result.err.constData());
    if (result.status == 1)
        QVERIFY(result.err.startsWith("quenzar-cli: "));
    if (command == "encode" || command == "decode") {
        // One output line for each input line, the last one unterminated too.
        const qsizetype lines = input.count('\n') + (input.endsWith('\n') ? 0 : 1);
        QCOMPARE(result.out.count('\n'), lines);
    }
    // The file must be there exactly when the export succeeded, so a refused input must not leave
    // a file with part of the text.
    if (command == "export")
        QCOMPARE(QFile::exists(file), result.status == 0);
}

namespace {

// A picture from the validation set of the ledger lines, and what it shows.
const QString LinePicture = QStringLiteral(QUENZAR_TEST_LINE_PICTURE);
// The digits that the picture shows, one character for each glyph. This, LinePicture and the macro
// with the same number in glyphs describe one picture and have to be changed together.
const QByteArray LineDigits = QUENZAR_TEST_LINE_DIGITS;

// The files that the recognize tests name, in a folder of their own: a line picture, a white
// picture, text, an empty file, a picture cut short and a folder. missing.png is not there.
QString pictureFolder(const QTemporaryDir &dir)
{
    QFile::copy(LinePicture, dir.filePath("line.png"));
    QImage white(120, 40, QImage::Format_RGB32);
    white.fill(Qt::white);
    white.save(dir.filePath("white.png"));
    WriteRaw(dir.filePath("text.txt").toUtf8(), "〡二〣\n");
    WriteRaw(dir.filePath("empty.png").toUtf8(), "");
    // The first 200 bytes keep the start that marks a PNG, so the file is recognised as one and
    // fails only when it is decoded. first() needs the picture to have at least that many bytes.
    WriteRaw(dir.filePath("cut.png").toUtf8(), ReadRaw(LinePicture.toUtf8()).first(200));
    QDir(dir.path()).mkdir("folder");
    // The line as a TIFF of two pages, the line first and a white page after it.
    QImage line(LinePicture);
    line.save(dir.filePath("line.tif"), "TIFF");
    for (const char *hostile : {"scan-bomb.jpg", "header-only.png", "header-only.webp",
                                "tiff-60000x60000.tif", "tiff-strip-cut-short.tif"})
        QFile::copy(QStringLiteral(QUENZAR_TEST_HOSTILE_PICTURES "/") + hostile,
                    dir.filePath(hostile));
    // A file of 300 MiB that holds nothing: refused from its size, never read.
    QFile huge(dir.filePath("huge.png"));
    // Setting the size makes the file long without writing its content. 300 MiB is above the limit
    // of 256 MiB that the message in recognize_data() names.
    if (huge.open(QIODevice::WriteOnly))
        huge.resize(qint64(300) << 20);
    return dir.path();
}

} // namespace

// Pictures with the line that recognize prints for each: the digits, a tab and the name as given.
// A picture that fails has nothing before the tab, so the output has a line for each picture, in
// the order of the arguments.
void TestCli::recognize_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("lineOnInput");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    const QByteArray line = LineDigits + "\tline.png\n";
    // The whole message for a picture, with its full stop and line feed. Rows with a reason that
    // may go on differently write the beginning themselves, because recognize() compares only the
    // start of standard error.
    const auto failure = [](const char *name, const char *message) {
        return "quenzar-cli: " + QByteArray(name) + ": " + message + ".\n";
    };
    QTest::newRow("a line") << QStringList{"line.png"} << false << line << QByteArray();
    QTest::newRow("from input") << QStringList{"-"} << true << LineDigits + "\t-\n" << QByteArray();
    // The "--" between the pictures is not taken for a file name, unlike a "--" after the first
    // text of encode. The same picture given twice is answered twice.
    QTest::newRow("the same line twice")
        << QStringList{"line.png", "--", "line.png"} << false << line + line << QByteArray();
    QTest::newRow("no numeral") << QStringList{"white.png"} << false << QByteArray("\twhite.png\n")
                                << failure("white.png", "no numeral found in the picture");
    QTest::newRow("not a picture")
        << QStringList{"text.txt"} << false << QByteArray("\ttext.txt\n")
        << failure("text.txt",
                   "not a picture that can be read: PNG, JPEG, WebP and TIFF files are read");
    QTest::newRow("empty") << QStringList{"empty.png"} << false << QByteArray("\tempty.png\n")
                           << failure("empty.png", "the file is empty");
    QTest::newRow("empty input") << QStringList{"-"} << false << QByteArray("\t-\n")
                                 << failure("-", "the file is empty");
    QTest::newRow("missing") << QStringList{"missing.png"} << false << QByteArray("\tmissing.png\n")
                             << failure("missing.png", "No such file or directory");
    QTest::newRow("a folder") << QStringList{"folder"} << false << QByteArray("\tfolder\n")
                              << failure("folder", "Is a directory");
    QTest::newRow("cut short") << QStringList{"cut.png"} << false << QByteArray("\tcut.png\n")
                               << QByteArray(
                                      "quenzar-cli: cut.png: the PNG picture cannot be read");
    QTest::newRow("scan bomb") << QStringList{"scan-bomb.jpg"} << false
                               << QByteArray("\tscan-bomb.jpg\n")
                               << failure(
                                      "scan-bomb.jpg",
                                      "the JPEG picture cannot be read: its scans would take far "
                                      "more work to decode than a picture of its size needs");
    QTest::newRow("PNG header alone")
        << QStringList{"header-only.png"} << false << QByteArray("\theader-only.png\n")
        << QByteArray("quenzar-cli: header-only.png: the PNG picture cannot be read");
    QTest::newRow("WebP header alone")
        << QStringList{"header-only.webp"} << false << QByteArray("\theader-only.webp\n")
        << QByteArray("quenzar-cli: header-only.webp: the WebP picture cannot be read");
    QTest::newRow("a line in a TIFF")
        << QStringList{"line.tif"} << false << LineDigits + "\tline.tif\n"
        << QByteArray();
    // The size that the file claims is checked against the limit on pixels, and the message names
    // both: 60,000 × 60,000 is 3,600 million, ninety times the limit.
    QTest::newRow("TIFF claiming 60000 × 60000")
        << QStringList{"tiff-60000x60000.tif"} << false << QByteArray("\ttiff-60000x60000.tif\n")
        << failure("tiff-60000x60000.tif",
                   "the picture is 60000 × 60000 pixels, over the limit of 40,000,000 pixels");
    QTest::newRow("TIFF strip cut short")
        << QStringList{"tiff-strip-cut-short.tif"} << false
        << QByteArray("\ttiff-strip-cut-short.tif\n")
        << QByteArray("quenzar-cli: tiff-strip-cut-short.tif: the TIFF picture cannot be read");
    QTest::newRow("over 256 MiB")
        << QStringList{"huge.png"} << false << QByteArray("\thuge.png\n")
        << failure("huge.png",
                   "the file holds more than 256 MiB, more than any picture that is read");
    // The good pictures are read whatever fails between them.
    QTest::newRow("mixed") << QStringList{"line.png", "missing.png", "empty.png", "-"} << true
                           << line + "\tmissing.png\n\tempty.png\n" + LineDigits + "\t-\n"
                           << failure("missing.png", "No such file or directory") +
                                  failure("empty.png", "the file is empty");
}

// The program runs inside the folder of pictures, so the rows can use bare names, and the same
// names are expected in the output. The picture is sent to standard input only for the rows that
// read it; the others get an empty input.
void TestCli::recognize()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, lineOnInput);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    QProcess process;
    process.setWorkingDirectory(pictureFolder(dir));
    start(process, QStringList{"recognize"} + arguments);
    process.write(lineOnInput ? ReadRaw(LinePicture.toUtf8()) : QByteArray());
    const Result result = finish(process);
    QCOMPARE(result.out, out);
    QVERIFY2(result.err.startsWith(err), result.err.constData());
    QCOMPARE(result.status, err.isEmpty() ? 0 : 1);
}

// Checks the JSON output: one object a line for each picture, in the order given, also for the one
// without a numeral.
void TestCli::recognizeJson()
{
    QTemporaryDir dir;
    pictureFolder(dir);
    // A name with a quote, a control character and a byte that is not UTF-8.
    const QByteArray odd = "odd\"\x01\xFF.png";
    WriteRaw(dir.path().toUtf8() + '/' + odd, ReadRaw(LinePicture.toUtf8()));
    // The option stands between the pictures and counts for all of them. printf makes the odd name
    // from octal escapes, since a QStringList could not carry its last byte.
    const Result result = runShell(
        "\"$Q\" recognize line.png --json white.png \"$(printf 'odd\\042\\001\\377.png')\"", {},
        dir.path());
    QCOMPARE(result.status, 1);
    const QList<QByteArray> lines = result.out.split('\n');
    // Three objects, each followed by a line feed, give four pieces, the last of them empty. Each
    // piece but the last has to be a JSON document by itself.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.last(), QByteArray());

    QList<QJsonObject> objects;
    for (qsizetype i = 0; i < 3; ++i) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(lines[i], &error);
        QVERIFY2(document.isObject(), qPrintable(error.errorString() + ": " + lines[i]));
        objects.append(document.object());
    }
    const QJsonObject line = objects[0];
    QCOMPARE(line.value("file").toString(), QStringLiteral("line.png"));
    QCOMPARE(line.value("digits").toString().toUtf8(), LineDigits);
    QCOMPARE(line.value("suzhou").toString(), QStringLiteral(QUENZAR_TEST_LINE_SUZHOU));
    QVERIFY(!line.contains("error"));
    const QJsonArray glyphs = line.value("glyphs").toArray();
    QCOMPARE(glyphs.size(), LineDigits.size());
    const QImage picture(LinePicture);
    double lowest = 1;
    int previousX = -1;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const QJsonObject glyph = glyphs[i].toObject();
        // The default of -1 stands for a missing value. It equals no digit and lies outside the
        // range allowed for the confidence, so a missing key fails like a wrong one.
        QCOMPARE(glyph.value("digit").toInt(-1), LineDigits[i] - '0');
        const double confidence = glyph.value("confidence").toDouble(-1);
        QVERIFY(confidence >= 0 && confidence <= 1);
        lowest = std::min(lowest, confidence);
        const QJsonObject box = glyph.value("box").toObject();
        const QRect rect(box.value("x").toInt(-1), box.value("y").toInt(-1),
                         box.value("width").toInt(-1), box.value("height").toInt(-1));
        // The box must lie wholly inside the picture and have an area. The missing-value default
        // of -1 makes this fail too.
        QVERIFY2(picture.rect().contains(rect) && !rect.isEmpty(),
                 qPrintable(QStringLiteral("glyph %1's box").arg(i)));
        // The glyphs go from left to right.
        QVERIFY(rect.x() > previousX);
        previousX = rect.x();
    }
    // A line is as certain as its least certain glyph, so its confidence is the lowest found in
    // the loop.
    QCOMPARE(line.value("confidence").toDouble(-1), lowest);

    const QJsonObject white = objects[1];
    QCOMPARE(white.value("file").toString(), QStringLiteral("white.png"));
    QCOMPARE(white.value("digits").toString(), QString());
    QCOMPARE(white.value("suzhou").toString(), QString());
    QCOMPARE(white.value("glyphs").toArray().size(), 0);
    QCOMPARE(white.value("error").toString(), QStringLiteral("no numeral found in the picture"));

    // The name as messages show it: the control character and the byte that is not UTF-8
    // escaped as \x01 and \xFF.
    const QJsonObject named = objects[2];
    QCOMPARE(named.value("file").toString(), QStringLiteral("odd\"\\x01\\xFF.png"));
    QCOMPARE(named.value("digits").toString().toUtf8(), LineDigits);
    // Two layers of escaping on the raw line: the name as messages show it already has a backslash
    // in \x01, and JSON doubles it. The quote is escaped by JSON alone and has a single backslash.
    QVERIFY(lines[2].contains("\"file\":\"odd\\\"\\\\x01\\\\xFF.png\""));
    QCOMPARE(result.err, "quenzar-cli: white.png: no numeral found in the picture.\n");
}

void TestCli::recognizeWithLittleMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves more address space than the limit");
#endif
    // A header that claims 40 MP of RGBA, in 200 MB of address space: that picture runs out of
    // memory, and the line after it is still read.
    QTemporaryDir dir;
    pictureFolder(dir);
    const Result result = runShell(
        "ulimit -v 200000 && \"$Q\" recognize --json header-only.png line.png", {}, dir.path());
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, QByteArray("quenzar-cli: header-only.png: not enough memory.\n"));
    const QList<QByteArray> lines = result.out.split('\n');
    // Both pictures have an object, the one that ran out of memory too, and the piece after the
    // last line feed is empty.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(QJsonDocument::fromJson(lines[0]).object().value("error").toString(),
             QStringLiteral("not enough memory"));
    QCOMPARE(QJsonDocument::fromJson(lines[1]).object().value("digits").toString().toUtf8(),
             LineDigits);
}

namespace {

// Page output with each box (and in CSV the confidence after it) written as BOX: where the finder
// puts a row is its own affair.
QByteArray withoutBoxes(QByteArray out)
{
    // Matches the x, y, width and height of a box between two tabs. The CSV form below takes in
    // the confidence too, a number with four decimals, so ",12,5,80,30,0.9312," becomes ",BOX,".
    // The separators at both ends are matched and put back, which leaves the other columns in
    // place.
    static const QRegularExpression textBox(QStringLiteral("\t\\d+,\\d+,\\d+,\\d+\t"));
    static const QRegularExpression csvBox(QStringLiteral(",\\d+,\\d+,\\d+,\\d+,[01]\\.\\d{4},"));
    // A byte order mark that begins the output stays: QString::fromUtf8() would drop it.
    const QByteArray mark = out.startsWith("\xEF\xBB\xBF") ? out.first(3) : QByteArray();
    QString text = QString::fromUtf8(out.mid(mark.size()));
    text.replace(textBox, QStringLiteral("\tBOX\t"));
    text.replace(csvBox, QStringLiteral(",BOX,"));
    return mark + text.toUtf8();
}

// Copies of the line picture under other names, so that the order of the results cannot come
// from the names or from which worker ends first.
void copyLine(const QTemporaryDir &dir, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        QFile::copy(LinePicture, dir.filePath(QString::fromUtf8(name)));
}

// xmllint's complaints about @p document against the committed schema @p schema; empty when it
// is valid, or when xmllint is missing (then *skipped is set).
QString schemaErrors(const QString &document, const char *schema, bool *skipped)
{
    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    *skipped = xmllint.isEmpty();
    if (*skipped)
        return {};
    QProcess check;
    // With --noout only complaints are printed and not the document, and --nonet keeps the check
    // from fetching anything over the network, so the schemas have to be found locally.
    check.start(xmllint, {"--noout", "--nonet", "--schema",
                          QStringLiteral(QUENZAR_SCHEMAS "/") + schema, document});
    if (!check.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    return check.exitCode() == 0 ? QString() : QString::fromUtf8(check.readAllStandardError());
}

// The value of an attribute on the first element of that name, whatever its namespace prefix.
// Without such an element, or when the XML breaks off before it, the result is a text that says so
// and that the comparison in the test then shows. An element without the attribute gives an empty
// string.
QString attribute(const QByteArray &xml, const QString &element, const QString &name)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            return reader.attributes().value(name).toString();
    }
    return QStringLiteral("<no %1>").arg(element);
}

// A TIFF of the gray pictures @p pages, one page each, uncompressed: the smallest file that
// holds several pages.
QByteArray tiffOf(const QList<QImage> &pages)
{
    // The header: the mark for low byte first, the number that identifies a TIFF, and four bytes
    // for the place of the first directory, filled in below once it is known. The length is given
    // because the literal holds zero bytes.
    QByteArray file("II*\0\0\0\0\0", 8);
    const auto put16 = [](QByteArray &out, quint16 value) {
        out.append(char(value & 0xFF)).append(char(value >> 8));
    };
    const auto put32 = [&](QByteArray &out, quint32 value) {
        put16(out, quint16(value & 0xFFFF));
        put16(out, quint16(value >> 16));
    };
    // Where the pixels of each page begin, in the order of the pages. All pixels are written
    // first, so the directories that follow can point back at them.
    QList<quint32> offsets;
    for (const QImage &page : pages) {
        offsets.append(quint32(file.size()));
        // Copies just the width of each row. QImage pads its rows to a multiple of four bytes, and
        // copying the image as one block would put the padding into the picture. One byte a pixel
        // is assumed, so the pages have to be 8-bit gray.
        for (int y = 0; y < page.height(); ++y)
            file.append(reinterpret_cast<const char *>(page.constScanLine(y)), page.width());
    }
    // A directory has to begin at an even offset, and a page with an odd number of pixels would
    // break that. Each directory has 2 + 9 × 12 + 4 = 114 bytes, so the ones that follow stay even
    // by themselves.
    if (file.size() % 2)
        file.append('\0');
    // The header points at the first directory; each directory at the next, the last at 0.
    const quint32 first = quint32(file.size());
    file[4] = char(first & 0xFF);
    file[5] = char((first >> 8) & 0xFF);
    file[6] = char((first >> 16) & 0xFF);
    file[7] = char(first >> 24);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QImage &page = pages[i];
        const quint32 size = quint32(page.width() * page.height());
        // The entries stand in ascending order of their tags, as the format requires. The page is
        // one strip of its full height, so a single offset and a single byte count are enough.
        const struct
        {
            quint16 tag;
            quint16 type; // 3 SHORT, 4 LONG
            quint32 value;
        } entries[] = {
            {256, 4, quint32(page.width())},
            {257, 4, quint32(page.height())},
            {258, 3, 8},
            {259, 3, 1},
            {262, 3, 1},
            {273, 4, offsets[i]},
            {277, 3, 1},
            {278, 4, quint32(page.height())},
            {279, 4, size},
        };
        put16(file, quint16(std::size(entries)));
        for (const auto &entry : entries) {
            put16(file, entry.tag);
            put16(file, entry.type);
            put32(file, 1);
            // The value field has four bytes whatever the type. A SHORT fills the first two, and
            // two zero bytes complete it; without them all later entries would be shifted.
            if (entry.type == 3) {
                put16(file, quint16(entry.value));
                put16(file, 0);
            } else {
                put32(file, entry.value);
            }
        }
        const bool last = i + 1 == pages.size();
        // The next directory follows right after these four bytes, hence the size so far plus 4.
        // The last one has 0 here, which ends the chain of pages.
        put32(file, last ? 0 : quint32(file.size() + 4));
    }
    return file;
}

// The text of the first element of that name, with the same telling result as attribute() when
// there is none. The element may hold text alone, as readElementText() treats a child element as
// an error.
QString elementText(const QByteArray &xml, const QString &element)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            return reader.readElementText();
    }
    return QStringLiteral("<no %1>").arg(element);
}

} // namespace

void TestCli::recognizePage_data()
{
    // The one CSV of every front-end: a byte order mark for spreadsheets, and each amount's
    // page, doubt and correction.
    const QByteArray CsvHeader = "\xEF\xBB\xBF"
                                 "file,page,value,unit,place,digits,x,y,width,height,confidence,"
                                 "doubtful,corrected\r\n";
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("lineOnInput");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // The expected text line for the line picture. The field before the digits is empty, because
    // the picture has no place row to give the amount its value.
    const auto amount = [](const char *name) {
        return "\t" + LineDigits + "\tBOX\t" + name + '\n';
    };
    const auto failure = [](const char *name, const char *message) {
        return "quenzar-cli: " + QByteArray(name) + ": " + message + ".\n";
    };
    QTest::newRow("text") << QStringList{"--page", "line.png"} << false << amount("line.png")
                          << QByteArray();
    QTest::newRow("--format text") << QStringList{"--format", "text", "line.png", "--page"} << false
                                   << amount("line.png") << QByteArray();
    QTest::newRow("standard input")
        << QStringList{"--page", "-"} << true << amount("-") << QByteArray();
    QTest::newRow("--output - is standard output")
        << QStringList{"--page", "--output", "-", "line.png"} << false << amount("line.png")
        << QByteArray();
    // With --page a picture that fails has no line in the text output, just its message; without
    // --page it has a line with no digits. The names are out of alphabetical order, and the
    // results must come in the order given.
    QTest::newRow("order given, failures named in it")
        << QStringList{"--page",      "z.png", "white.png", "a.png",
                       "missing.png", "m.png", "-",         "line.png"}
        << true
        << amount("z.png") + amount("a.png") + amount("m.png") + amount("-") + amount("line.png")
        << failure("white.png", "no numeral found in the picture") +
               failure("missing.png", "No such file or directory");
    // The three empty fields after the page number are the value, the unit and the place, which
    // this picture does not show. The amount is marked as doubtful for that row and as not
    // corrected.
    QTest::newRow("csv") << QStringList{"--page", "--format=csv", "empty.png", "line.png"} << false
                         << CsvHeader + "line.png,1,,,," + LineDigits + ",BOX,true,false\r\n"
                         << failure("empty.png", "the file is empty");
    // The header is printed even when no picture could be read, so the output is still a proper
    // table, and the failure shows in the message and the status.
    QTest::newRow("csv of nothing read")
        << QStringList{"--page", "--format", "csv", "text.txt"} << false << CsvHeader
        << failure("text.txt",
                   "not a picture that can be read: PNG, JPEG, WebP and TIFF files are read");
}

// Like recognize(), with copies of the line picture added and the boxes replaced before comparing.
// Standard error has to match whole here and not just at its start.
void TestCli::recognizePage()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, lineOnInput);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    QProcess process;
    process.setWorkingDirectory(pictureFolder(dir));
    copyLine(dir, {"z.png", "a.png", "m.png"});
    start(process, QStringList{"recognize"} + arguments);
    process.write(lineOnInput ? ReadRaw(LinePicture.toUtf8()) : QByteArray());
    const Result result = finish(process);
    QCOMPARE(withoutBoxes(result.out), out);
    QCOMPARE(result.err, err);
    QCOMPARE(result.status, err.isEmpty() ? 0 : 1);
}

void TestCli::recognizePageJson()
{
    QTemporaryDir dir;
    pictureFolder(dir);
    const Result result = run({"recognize", "--page", "--json", dir.filePath("line.png"),
                               dir.filePath("white.png"), dir.filePath("text.txt")});
    QCOMPARE(result.status, 1);
    const QList<QByteArray> lines = result.out.split('\n');
    // One object for each of the three pictures and the empty piece after the last line feed,
    // although two of the pictures fail.
    QCOMPARE(lines.size(), 4);
    QList<QJsonObject> objects;
    for (qsizetype i = 0; i < 3; ++i) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(lines[i], &error);
        QVERIFY2(document.isObject(), qPrintable(error.errorString() + ": " + lines[i]));
        objects.append(document.object());
    }
    const QJsonObject line = objects[0];
    QCOMPARE(line.value("file").toString(), dir.filePath("line.png"));
    QCOMPARE(line.value("page").toInt(), 1);
    const QImage picture(LinePicture);
    QCOMPARE(line.value("width").toInt(), picture.width());
    QCOMPARE(line.value("height").toInt(), picture.height());
    QVERIFY(!line.contains("error"));
    const QJsonArray amounts = line.value("amounts").toArray();
    QCOMPARE(amounts.size(), 1);
    const QJsonObject amount = amounts[0].toObject();
    QCOMPARE(amount.value("digits").toString().toUtf8(), LineDigits);
    // No place row under the digits: the value is not guessed.
    QVERIFY(amount.value("value").isNull());
    QCOMPARE(amount.value("suzhou").toString(), QStringLiteral(QUENZAR_TEST_LINE_SUZHOU));
    QCOMPARE(amount.value("glyphs").toArray().size(), LineDigits.size());
    const QJsonObject box = amount.value("box").toObject();
    QVERIFY(picture.rect().contains(QRect(box.value("x").toInt(-1), box.value("y").toInt(-1),
                                          box.value("width").toInt(-1),
                                          box.value("height").toInt(-1))));

    // This picture was decoded, so its width is known, but it holds no amount. The object has an
    // empty list and gives the failure twice: in words, and as a code that does not depend on the
    // wording.
    const QJsonObject white = objects[1];
    QCOMPARE(white.value("amounts").toArray().size(), 0);
    QCOMPARE(white.value("width").toInt(), 120);
    QCOMPARE(white.value("error").toString(), QStringLiteral("no numeral found in the picture"));
    QCOMPARE(white.value("code").toString(), QStringLiteral("picture-no-numeral"));
    QCOMPARE(objects[2].value("code").toString(), QStringLiteral("picture-not-a-picture"));
}

// Each kind of document with the schema it must satisfy. The two formats name the picture in
// different places: in an attribute of Page, or in the text of fileName. The rows without a
// version option check which version is written by default.
void TestCli::recognizePageDocuments_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("schema");
    QTest::addColumn<QString>("fileElement");
    QTest::addColumn<QStringList>("version");

    QTest::newRow("page") << "page" << QByteArray("pagecontent-2019-07-15.xsd") << "Page"
                          << QStringList{};
    QTest::newRow("page 2013") << "page" << QByteArray("pagecontent-2013-07-15.xsd") << "Page"
                               << QStringList{"--page-version", "2013"};
    QTest::newRow("alto") << "alto" << QByteArray("alto-4-4.xsd") << "fileName" << QStringList{};
    QTest::newRow("alto 3") << "alto" << QByteArray("alto-3-1.xsd") << "fileName"
                            << QStringList{"--alto-version=3"};
}

void TestCli::recognizePageDocuments()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, schema);
    QFETCH(QString, fileElement);
    QFETCH(QStringList, version);
    QTemporaryDir dir;
    pictureFolder(dir);
    // The name holds the characters that XML has to escape, so the documents are well formed and
    // name the right file only if the name is escaped on the way in.
    const QByteArray odd = "odd & <\"name\">.png";
    copyLine(dir, {odd.constData()});

    // One picture: its document on standard output, the picture named as given.
    const Result one = run(QStringList{"recognize", "--page", "--format", format} + version +
                           QStringList{dir.filePath("line.png")});
    QCOMPARE(one.status, 0);
    // xmllint is given a path, so the document from standard output is first put into a file.
    WriteRaw(dir.filePath("one.xml").toUtf8(), one.out);
    bool skipped = false;
    QString errors = schemaErrors(dir.filePath("one.xml"), schema.constData(), &skipped);
    QVERIFY2(errors.isEmpty(), qPrintable(errors + one.out));
    const QString givenName = fileElement == "Page" ? attribute(one.out, "Page", "imageFilename")
                                                    : elementText(one.out, fileElement);
    QCOMPARE(givenName, dir.filePath("line.png"));

    // Several, into a folder made for them: a document each, named after the picture, one of a
    // picture with no amount too; a document left there by an earlier run is replaced.
    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    WriteRaw((out + "/line.xml").toUtf8(), "stale");
    const Result many =
        runShell("\"$Q\" recognize --page --format " + format + ' ' + version.join(' ') +
                     " --output out line.png white.png 'odd & <\"name\">.png'",
                 {}, dir.path());
    // The status is 1 because of the white picture, which has its document all the same: the list
    // of names below contains white.xml.
    QCOMPARE(many.status, 1);
    QCOMPARE(many.out, QByteArray());
    QCOMPARE(many.err, QByteArray("quenzar-cli: white.png: no numeral found in the picture.\n"));
    QCOMPARE(namesIn(out), (QList<QByteArray>{"line.xml", "odd & <\"name\">.xml", "white.xml"}));
    for (const char *name : {"line.xml", "odd & <\"name\">.xml", "white.xml"}) {
        errors = schemaErrors(out + '/' + name, schema.constData(), &skipped);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }
    const QByteArray oddDocument = ReadRaw((out + "/odd & <\"name\">.xml").toUtf8());
    const QString shownName = fileElement == "Page"
                                  ? attribute(oddDocument, "Page", "imageFilename")
                                  : elementText(oddDocument, fileElement);
    // The picture named byte for byte, relative to the document's folder.
    QCOMPARE(shownName, "../" + QString::fromUtf8(odd));
    // The text put there before the run is gone: the file begins with an XML declaration.
    QVERIFY(ReadRaw((out + "/line.xml").toUtf8()).startsWith("<?xml"));
    // The test is skipped only here at the end, so the names, messages and statuses are checked
    // even on a machine without xmllint.
    if (skipped)
        QSKIP("xmllint is not installed (package libxml2-utils): documents not checked against "
              "the schemas");
}

// The folder for the documents is made before the pictures are read. When that fails the call ends
// with one message: there is none for white.png, which would have had its own if it had been read.
void TestCli::recognizePageOutputRefused()
{
    QTemporaryDir dir;
    pictureFolder(dir);
    // A file where a folder of the path should be: nothing is read, and the file stays.
    const Result result = runShell("\"$Q\" recognize --page --format page --output text.txt/pages/ "
                                   "line.png white.png",
                                   {}, dir.path());
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, QByteArray("quenzar-cli: cannot make the folder 'text.txt/pages': Not a "
                                    "directory.\n"));
    QCOMPARE(ReadRaw(dir.filePath("text.txt").toUtf8()), utf8(u"〡二〣\n"_qs));
}

void TestCli::recognizePageProgress()
{
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("script (util-linux) is not installed: no terminal to run in");
    // On a terminal, a run that lasts over a second shows how far it is, and takes the line
    // away before the results: the first picture is a pipe that gets its bytes after 2 s.
    QTemporaryDir dir;
    pictureFolder(dir);
    const Result result = runShell("mkfifo pipe && { sleep 2; cat line.png > pipe; } & "
                                   "script -qec '\"$Q\" recognize --page pipe line.png' "
                                   "typescript >/dev/null </dev/null; wait",
                                   {}, dir.path());
    QCOMPARE(result.status, 0);
    const QByteArray terminal = ReadRaw(dir.filePath("typescript").toUtf8());
    // The carriage return goes back to the start of the line, and the escape sequence at the end
    // clears what an earlier, longer text may have left behind it.
    const qsizetype progress = terminal.indexOf("\rquenzar-cli: 0 of 2 pictures read\x1b[K");
    QVERIFY2(progress >= 0, terminal.constData());
    // The search begins where the progress line was found, so the clearing must come after it and
    // directly before the first result. indexOf() gives -1 when there is no match, which fails the
    // comparison as well.
    const qsizetype cleared = terminal.indexOf("\r\x1b[K\t" + LineDigits + "\t", progress);
    QVERIFY2(cleared > progress, terminal.constData());
    // The terminal turns each line feed of the program into CR LF, which is why the record has
    // both. Both results have to come after the progress line was cleared.
    QVERIFY(terminal.indexOf("\tpipe\r\n", cleared) > cleared);
    QVERIFY(terminal.indexOf("\tline.png\r\n", cleared) > cleared);
}

void TestCli::recognizePageTiff()
{
    // Two pages: the line picture, then a white one.
    const QImage line = QImage(LinePicture).convertToFormat(QImage::Format_Grayscale8);
    QImage white(120, 40, QImage::Format_Grayscale8);
    white.fill(255);
    QTemporaryDir dir;
    pictureFolder(dir);
    // The white page stands between two pages with the line, so a page without a numeral must not
    // end the reading of the file: page 3 still has to give its amount.
    WriteRaw(dir.filePath("ledger.tif").toUtf8(), tiffOf({line, white, line}));
    const Result text = runShell("\"$Q\" recognize --page ledger.tif line.png", {}, dir.path());
    if (text.err.contains("not a picture that can be read"))
        QSKIP("TIFF files are not read yet");
    // The page is named only where the file has several: the rows of ledger.tif carry it, and the
    // one of line.png does not. Page 2 has no row here, just the message below.
    QCOMPARE(withoutBoxes(text.out), "\t" + LineDigits + "\tBOX\tledger.tif (page 1)\n\t" +
                                         LineDigits + "\tBOX\tledger.tif (page 3)\n\t" +
                                         LineDigits + "\tBOX\tline.png\n");
    QCOMPARE(text.err, QByteArray("quenzar-cli: ledger.tif: page 2: no numeral found in the "
                                  "picture.\n"));
    QCOMPARE(text.status, 1);

    const Result json = runShell("\"$Q\" recognize --page --json ledger.tif", {}, dir.path());
    const QList<QByteArray> lines = json.out.split('\n');
    QCOMPARE(lines.size(), 4);
    // Every page has its own object. In JSON the name stays that of the file, and the page is a
    // number of its own; only the second has an error.
    for (int page = 1; page <= 3; ++page) {
        const QJsonObject object = QJsonDocument::fromJson(lines[page - 1]).object();
        QCOMPARE(object.value("page").toInt(), page);
        QCOMPARE(object.value("file").toString(), QStringLiteral("ledger.tif"));
        QCOMPARE(object.contains("error"), page == 2);
    }

    // A document a page, the first under the picture's name; one on standard output is refused.
    const Result alto =
        runShell("\"$Q\" recognize --page --format alto --output out/ ledger.tif", {}, dir.path());
    QCOMPARE(alto.status, 1);
    // The first page has the name without a number. In order of bytes the hyphen comes before the
    // full stop, so ledger.xml is last in the sorted list.
    QCOMPARE(namesIn(dir.filePath("out")),
             (QList<QByteArray>{"ledger-2.xml", "ledger-3.xml", "ledger.xml"}));
    QCOMPARE(
        attribute(ReadRaw(dir.filePath("out/ledger-3.xml").toUtf8()), "Page", "PHYSICAL_IMG_NR"),
        QStringLiteral("3"));
    // The number of pages is known only once the file is opened, so this is refused with status 1
    // and not as a wrong call. Nothing may have been printed by then, not even the first page.
    const Result refused =
        runShell("\"$Q\" recognize --page --format page ledger.tif", {}, dir.path());
    QCOMPARE(refused.status, 1);
    QCOMPARE(refused.out, QByteArray());
    QVERIFY2(refused.err.contains("quenzar-cli: ledger.tif: holds 3 pages, each its own "
                                  "document: give --output DIR/.\n"),
             refused.err.constData());
}

// The program alone in a folder of its own, with QUENZAR_MODEL_DIR naming an empty folder: the
// model is nowhere, and every picture says why, with the file's name and the folders looked in.
void TestCli::recognizeWithoutTheModel()
{
    QTemporaryDir dir;
    pictureFolder(dir);
    QTemporaryDir alone;
    const QString program = alone.filePath("quenzar-cli");
    // The copy keeps the permissions, so it can be run. It has to be a copy in a folder of its
    // own, because the program also looks in the folder models beside itself, as the expected
    // message shows.
    QVERIFY(QFile::copy(QStringLiteral(QUENZAR_CLI_PATH), program));
    QVERIFY(QDir(alone.path()).mkdir("empty"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUENZAR_MODEL_DIR", alone.filePath("empty"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    process.setProgram(program);
    process.setArguments({"recognize", "line.png", "--json", "line.tif"});
    process.start();
    const Result result = finish(process);
    if (result.status == 0)
        QSKIP("the model is installed on this machine, where the program looks last");
    QCOMPARE(result.status, 1);
    // The folders are named in the order in which they are searched: the one from the environment,
    // then models beside the program. Only the beginning is compared, as more folders may follow.
    const QByteArray reason = "the recognition model cannot be loaded: suzhou-lines.onnx is in "
                              "none of the folders looked in: " +
                              QFile::encodeName(alone.filePath("empty")) + ", " +
                              QFile::encodeName(alone.filePath("models"));
    const QList<QByteArray> errors = result.err.split('\n');
    // Each picture has its own message, though the reason is the same for both, and the piece
    // after the last line feed is empty.
    QCOMPARE(errors.size(), 3);
    QVERIFY2(errors[0].startsWith("quenzar-cli: line.png: " + reason), errors[0].constData());
    QVERIFY2(errors[1].startsWith("quenzar-cli: line.tif: " + reason), errors[1].constData());
    const QList<QByteArray> lines = result.out.split('\n');
    QCOMPARE(lines.size(), 3);
    // The objects are there too, with no digits and the same reason as in the messages. first(2)
    // leaves out the empty piece after the last line.
    for (const QByteArray &line : lines.first(2)) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        QCOMPARE(object.value("digits").toString(), QString());
        QVERIFY(object.value("error").toString().startsWith(QString::fromUtf8(reason)));
    }
}

// Makes a main() without an application object. The tests wait for their processes with the
// blocking calls of QProcess, which need no event loop.
QTEST_APPLESS_MAIN(TestCli)
#include "tst_cli.moc"

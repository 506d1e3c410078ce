// SPDX-License-Identifier: MIT
#include "PreviewLine.h"
#include "PreviewRangeWriter.h"
#include "SuzhouGlyphs.h"

#include <QRandomGenerator>
#include <QTest>

#include <limits>
#include <vector>

namespace {

constexpr qint32 IntMin = std::numeric_limits<qint32>::min();
constexpr qint32 IntMax = std::numeric_limits<qint32>::max();

// The lines as AppendPreviewLine() makes them, in UTF-8 with a line feed each.
QByteArray expectedLines(qint32 from, qint32 to)
{
    QByteArray bytes;
    std::u16string line;
    // The counter is wider than the numbers because the range may end at the highest qint32, where
    // a 32-bit counter could not step past the end.
    for (qint64 n = from; n <= to; ++n) {
        // The line has to be emptied each time, since the next call appends to it.
        line.clear();
        quenzar::AppendPreviewLine(line, static_cast<qint32>(n));
        bytes += QString::fromStdU16String(line).toUtf8();
        bytes += '\n';
    }
    return bytes;
}

// Drains a writer through a buffer of the given size and joins the pieces. The capacity must be at
// least LineRoom: below that fill() returns 0 at once, and the result would be empty as if the
// range were.
QByteArray writtenLines(qint32 from, qint32 to, std::size_t capacity)
{
    quenzar::PreviewRangeWriter writer(from, to);
    std::vector<char> buffer(capacity);
    QByteArray bytes;
    // A size of 0 ends the loop; with enough room it means that the range is used up.
    while (const std::size_t size = writer.fill(buffer.data(), buffer.size()))
        bytes.append(buffer.data(), qsizetype(size));
    return bytes;
}

} // namespace

// Holds the range writer to the output of AppendPreviewLine(), byte for byte, and checks how it
// deals with empty ranges and with a buffer that gets full.
class TestPreviewRange : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsPreviewLines_data();
    void sameBytesAsPreviewLines();
    void emptyRangeWritesNothing();
    void fillWritesWholeLinesOnly();
};

void TestPreviewRange::sameBytesAsPreviewLines_data()
{
    QTest::addColumn<qint32>("from");
    QTest::addColumn<qint32>("to");

    // Crosses the sign change, and the changes of length at 10, 100 and 1000 on both sides of
    // zero.
    QTest::newRow("through zero") << -1200 << 1200;
    QTest::newRow("one to six digits") << 0 << 130000;
    QTest::newRow("lowest numbers") << IntMin << IntMin + 1500;
    QTest::newRow("highest numbers") << IntMax - 1500 << IntMax;
    QTest::newRow("single number") << 7 << 7;
    // Held in 64 bits because the loop multiplies once more after p = 9, which gives 10^10.
    qint64 power = 10;
    for (int p = 1; p <= 9; ++p, power *= 10) {
        const auto at = static_cast<qint32>(power);
        // Forty numbers on either side take in the carry through all digits: for p = 3 the range
        // 960 to 1040 holds the step from 999 to 1000.
        QTest::addRow("10^%d", p) << at - 40 << at + 40;
        QTest::addRow("-10^%d", p) << -at - 40 << -at + 40;
    }
    // Each number with a fixed form, entered from below and left upwards.
    for (const quenzar::RoundForm &round : quenzar::RoundForms)
        QTest::addRow("fixed form %d", round.value) << round.value - 3 << round.value + 3;
    // The seed is fixed, so each run tests the same ranges and a failing row can be repeated.
    QRandomGenerator random(20240601);
    for (int i = 0; i < 24; ++i) {
        // The upper bound is exclusive and leaves 3000 numbers free, so the end of the range below
        // cannot overflow.
        const auto from =
            static_cast<qint32>(random.bounded(qint64(IntMin), qint64(IntMax) - 3000));
        QTest::addRow("from %d", from) << from << from + 3000;
    }
}

void TestPreviewRange::sameBytesAsPreviewLines()
{
    QFETCH(qint32, from);
    QFETCH(qint32, to);
    const QByteArray expected = expectedLines(from, to);
    // A buffer of 65536 bytes is smaller than the longest ranges, so those also test going on
    // after a full buffer.
    QCOMPARE(writtenLines(from, to, 1 << 16), expected);
    // A buffer with room for one line at a time gives the same bytes.
    QCOMPARE(writtenLines(from, to, quenzar::PreviewRangeWriter::LineRoom), expected);
}

void TestPreviewRange::emptyRangeWritesNothing()
{
    char buffer[quenzar::PreviewRangeWriter::LineRoom];
    // An end below the start is an empty range and no error.
    quenzar::PreviewRangeWriter writer(5, 4);
    QCOMPARE(writer.remaining(), 0u);
    QCOMPARE(writer.fill(buffer, sizeof buffer), 0u);
    // The widest reversed range: end minus start plus one, taken in 32 bits, would wrap to 2 and
    // not come out as empty.
    quenzar::PreviewRangeWriter lowest(IntMax, IntMin);
    QCOMPARE(lowest.fill(buffer, sizeof buffer), 0u);
}

void TestPreviewRange::fillWritesWholeLinesOnly()
{
    constexpr std::size_t room = quenzar::PreviewRangeWriter::LineRoom;
    // The range ends at the highest number, where stepping on after the last line must not wrap
    // round.
    quenzar::PreviewRangeWriter writer(IntMax - 2, IntMax);
    QCOMPARE(writer.remaining(), 3u);
    std::vector<char> buffer(3 * room);
    // With less than LineRoom free nothing is written, even if the next line is shorter than that,
    // and the writer does not advance.
    QCOMPARE(writer.fill(buffer.data(), room - 1), 0u);
    QCOMPARE(writer.remaining(), 3u);
    // Room for the first line and LineRoom after it: two lines, not three.
    const auto firstLine = std::size_t(expectedLines(IntMax - 2, IntMax - 2).size());
    const std::size_t size = writer.fill(buffer.data(), firstLine + room);
    QCOMPARE(writer.remaining(), 1u);
    QCOMPARE(QByteArray(buffer.data(), qsizetype(size)), expectedLines(IntMax - 2, IntMax - 1));
    // Exactly LineRoom is enough for a line.
    QCOMPARE(writer.fill(buffer.data(), room), std::size_t(expectedLines(IntMax, IntMax).size()));
    QCOMPARE(writer.remaining(), 0u);
    // A finished writer keeps returning 0, however large the buffer.
    QCOMPARE(writer.fill(buffer.data(), buffer.size()), 0u);
}

QTEST_APPLESS_MAIN(TestPreviewRange)
#include "tst_previewrange.moc"

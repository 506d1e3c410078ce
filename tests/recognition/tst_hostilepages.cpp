// SPDX-License-Identifier: MIT
// Pages no ledger holds, through the page path: every stage after decoding stays within its
// bounds (PageBounds.h) and the reading ends with the amounts found or none.
#include "page/Page.h"
#include "page/PageBounds.h"
#include "page/PlaceRow.h"
#include "picture/ImageFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <random>

using namespace quenzar::recognition;

namespace {

// A gray page of @p width × @p height, white, with @p draw filling it in.
struct Page
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    PixelView view() const { return {pixels.data(), width, height, 1, std::size_t(width)}; }
    void fill(int x, int y, int w, int h, std::uint8_t level)
    {
        for (int yy = std::max(0, y); yy < std::min(height, y + h); ++yy)
            for (int xx = std::max(0, x); xx < std::min(width, x + w); ++xx)
                pixels[std::size_t(yy) * width + xx] = level;
    }
};

Page blank(int width, int height, std::uint8_t level = 235)
{
    return {width, height, std::vector<std::uint8_t>(std::size_t(width) * height, level)};
}

Page decoded(const char *name)
{
    QFile file(QStringLiteral(QUENZAR_TEST_HOSTILE_PICTURES "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", name);
    const QByteArray bytes = file.readAll();
    const DecodedImage image = DecodeImageFile(
        {reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())});
    if (image.channels != 1)
        qFatal("%s is not gray", name);
    return {image.width, image.height, {image.pixels.begin(), image.pixels.end()}};
}

// What the models were asked for.
struct Runs
{
    std::size_t digits = 0;
    std::size_t places = 0;
};

// The line model as one member that reads 1, 2, 3 in every row; the place model reading nothing.
PageReading readWithStandIns(const Page &page, Runs &runs)
{
    const ModelRun digits = [&runs](const std::vector<std::uint8_t> &input) {
        if (input.size() != std::size_t(line::InputHeight) * line::InputWidth)
            qFatal("a row of the wrong size");
        ++runs.digits;
        std::vector<float> logits(std::size_t(line::ClassCount) * line::FrameCount, 0.0f);
        for (int t = 0; t < line::FrameCount; ++t) {
            // Class 0 is the blank, class d + 1 the digit d.
            const int digit = t == 10 ? 1 : t == 20 ? 2 : t == 30 ? 3 : -1;
            logits[std::size_t(digit + 1) * line::FrameCount + t] = 12.0f;
        }
        return logits;
    };
    const ModelRun places = [&runs](const std::vector<std::uint8_t> &) {
        ++runs.places;
        std::vector<float> logits(place::ClassCount() * line::FrameCount, 0.0f);
        for (int t = 0; t < line::FrameCount; ++t)
            logits[t] = 12.0f;
        return logits;
    };
    return ReadPage(page.view(), digits, places);
}

} // namespace

class TestHostilePages : public QObject
{
    Q_OBJECT

private slots:
    void pagesStayWithinTheirBounds_data();
    void pagesStayWithinTheirBounds();
    void theCommandLineAnswersThem_data();
    void theCommandLineAnswersThem();
    void aLongBatchKeepsToAFixedMemory_data();
    void aLongBatchKeepsToAFixedMemory();
};

void TestHostilePages::pagesStayWithinTheirBounds_data()
{
    QTest::addColumn<QString>("file"); // in tests/pictures/hostile, or empty for one drawn
    QTest::addColumn<int>("drawn");    // which page is drawn
    QTest::addColumn<bool>("capped");  // the candidates reach MaxCandidates
    QTest::addColumn<bool>("none");    // no amount is found

    QTest::newRow("noise") << "page-noise.png" << 0 << false << false;
    QTest::newRow("40 MP of noise") << "page-noise-40mp.png" << 0 << false << false;
    QTest::newRow("ruling alone") << "page-ruling.png" << 0 << false << true;
    QTest::newRow("10,000 dots") << "page-dots.png" << 0 << false << false;
    QTest::newRow("40 MP of writing") << "page-text-40mp.png" << 0 << true << false;
    // Glyph-sized blobs close together: 100 rows of 150 parts.
    QTest::newRow("a grid of blobs") << QString() << 1 << false << false;
    // Blobs climbing the page, each joined to the next: one row as large as the page.
    QTest::newRow("a staircase") << QString() << 2 << false << false;
    // A dot at every other pixel both ways: 1.5 million parts.
    QTest::newRow("dots everywhere") << QString() << 3 << false << false;
    QTest::newRow("all ink") << QString() << 4 << false << true;
}

void TestHostilePages::pagesStayWithinTheirBounds()
{
    QFETCH(QString, file);
    QFETCH(int, drawn);
    QFETCH(bool, capped);
    QFETCH(bool, none);
    Page page;
    if (!file.isEmpty()) {
        page = decoded(file.toLatin1().constData());
    } else if (drawn == 1) {
        page = blank(2400, 2000);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 150; ++x)
                page.fill(x * 16, y * 20, 11, 14, 30);
    } else if (drawn == 2) {
        page = blank(3000, 3000);
        for (int i = 0; i < 280; ++i)
            page.fill(i * 10, i * 10, 14, 18, 30);
    } else if (drawn == 3) {
        page = blank(3000, 2000);
        for (int y = 0; y < page.height; y += 2)
            for (int x = 0; x < page.width; x += 2)
                page.fill(x, y, 1, 1, 20);
    } else {
        page = blank(4000, 3000, 10);
    }
    Runs runs;
    const PageReading reading = readWithStandIns(page, runs);
    QCOMPARE(reading.width, page.width);
    QCOMPARE(reading.height, page.height);
    // The candidates, and the whole picture when it may be a cut line.
    QVERIFY2(runs.digits <= page::MaxCandidates + 1, qPrintable(QString::number(runs.digits)));
    if (capped)
        QVERIFY2(runs.digits >= page::MaxCandidates, qPrintable(QString::number(runs.digits)));
    QVERIFY2(runs.places <= runs.digits, qPrintable(QString::number(runs.places)));
    if (none)
        QCOMPARE(reading.amounts.size(), std::size_t(0));
    // Each amount is a candidate read.
    QVERIFY2(reading.amounts.size() <= runs.digits,
             qPrintable(QString::number(reading.amounts.size())));
    for (const PageAmount &amount : reading.amounts) {
        QVERIFY2(amount.reading.digits == "123", amount.reading.digits.c_str());
        QVERIFY(amount.box.x >= 0 && amount.box.y >= 0);
        QVERIFY(amount.box.x + amount.box.width <= page.width);
        QVERIFY(amount.box.y + amount.box.height <= page.height);
    }
}

void TestHostilePages::theCommandLineAnswersThem_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // the end of the error output, or empty

    const QString none = QStringLiteral(": no numeral found in the picture.\n");
    QTest::newRow("noise") << "page-noise.png" << 1 << none;
    QTest::newRow("40 MP of noise") << "page-noise-40mp.png" << 1 << none;
    QTest::newRow("ruling alone") << "page-ruling.png" << 1 << none;
    QTest::newRow("10,000 dots") << "page-dots.png" << 1 << none;
    QTest::newRow("40 MP of writing") << "page-text-40mp.png" << 0 << QString();
}

void TestHostilePages::theCommandLineAnswersThem()
{
    QFETCH(QString, file);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QProcess cli;
    const QString path = QStringLiteral(QUENZAR_TEST_HOSTILE_PICTURES "/") + file;
    cli.start(QStringLiteral(QUENZAR_CLI_PATH), {"recognize", "--page", path});
    QVERIFY(cli.waitForFinished(120'000));
    const QString errors = QString::fromUtf8(cli.readAllStandardError());
    const QStringList lines =
        QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli.exitCode() == exitCode, qPrintable(errors));
    if (message.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.size() <= qsizetype(page::MaxCandidates));
    } else {
        QVERIFY2(errors.contains(path + message), qPrintable(errors));
    }
}

// The peak resident memory of quenzar-cli run with @p arguments, in KiB, read from /proc while
// it runs (its high-water mark, which only grows), and its exit code.
std::pair<qint64, int> peakMemory(const QStringList &arguments)
{
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.setStandardErrorFile(QProcess::nullDevice());
    cli.start(QStringLiteral(QUENZAR_CLI_PATH), arguments);
    if (!cli.waitForStarted())
        return {-1, -1};
    QFile status(QStringLiteral("/proc/%1/status").arg(cli.processId()));
    qint64 peak = 0;
    while (!cli.waitForFinished(10)) {
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                peak = std::max(peak, line.mid(6).trimmed().split(' ').value(0).toLongLong());
        status.close();
    }
    return {peak, cli.exitCode()};
}

void TestHostilePages::aLongBatchKeepsToAFixedMemory_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("few");
    QTest::addColumn<int>("many");
    QTest::addColumn<int>("mostGrowth"); // in MiB

    // Pictures of a line, a slow page before them: the results behind it wait to be written.
    QTest::newRow("text, a thousand pictures") << "text" << 100 << 1000 << 16;
    QTest::newRow("JSON, a thousand pictures") << "json" << 100 << 1000 << 16;
}

void TestHostilePages::aLongBatchKeepsToAFixedMemory()
{
    QFETCH(QString, format);
    QFETCH(int, few);
    QFETCH(int, many);
    QFETCH(int, mostGrowth);
    QTemporaryDir dir;
    // A slow page first (the other workers run on meanwhile), then many small ones.
    const auto batch = [&](int pages) {
        QStringList arguments{"recognize", "--page", "--output", dir.filePath("out")};
        if (format != "text")
            arguments << "--format" << format;
        arguments << QStringLiteral(QUENZAR_TEST_HOSTILE_PICTURES "/page-text-40mp.png");
        for (int i = 0; i < pages; ++i)
            arguments << QStringLiteral(QUENZAR_TEST_LINE_PICTURE);
        return peakMemory(arguments);
    };
    const auto [fewPeak, fewExit] = batch(few);
    const auto [manyPeak, manyExit] = batch(many);
    QCOMPARE(fewExit, 0);
    QCOMPARE(manyExit, 0);
    QVERIFY(fewPeak > 0);
    QVERIFY2(manyPeak - fewPeak < mostGrowth * 1024,
             qPrintable(QStringLiteral("%1 KiB, then %2 KiB").arg(fewPeak).arg(manyPeak)));
}

QTEST_MAIN(TestHostilePages)
#include "tst_hostilepages.moc"

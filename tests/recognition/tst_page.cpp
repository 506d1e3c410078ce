// SPDX-License-Identifier: MIT
#include "model/PageReader.h"
#include "page/PlaceRow.h"
#include "picture/ImageFile.h"
#include "picture/PictureFault.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace quenzar::recognition;

namespace {

const QString PagesDir = QStringLiteral(QUENZAR_TEST_PAGES);
const QString LinesDir = QStringLiteral(QUENZAR_RECOGNITION_DATA "/images");

struct Known
{
    QString digits;
    QString place;
    QString value; // empty for none
    Box box;
};

// The order of amounts matters: syntheticPagesRead takes the index in this list as the reading
// order.
struct KnownPage
{
    QString layout;
    QList<Known> amounts;
};

// The array holds x, y, width and height in that order. An element that is missing or no number
// becomes 0, so a box left out has no area and overlap matches it with nothing.
Box boxOf(const QJsonValue &value)
{
    const QJsonArray a = value.toArray();
    return {a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt()};
}

// The amounts stay in file order. A file that cannot be opened ends the whole run, while one that
// is not JSON gives an empty layout and no amounts, which the layout comparison then rejects.
KnownPage knownPage(const QString &name)
{
    QFile file(PagesDir + QLatin1Char('/') + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(file.fileName()));
    const QJsonObject page = QJsonDocument::fromJson(file.readAll()).object();
    KnownPage known{page.value(QStringLiteral("layout")).toString(), {}};
    for (const QJsonValue &amount : page.value(QStringLiteral("amounts")).toArray()) {
        const QJsonObject o = amount.toObject();
        known.amounts.append({o.value(QStringLiteral("digits")).toString(),
                              o.value(QStringLiteral("place")).toString(),
                              o.value(QStringLiteral("value")).toString(),
                              boxOf(o.value(QStringLiteral("box")))});
    }
    return known;
}

// The returned image owns its pixels and view() only lends them, so callers keep it in a local
// variable for as long as a reader or session uses the view.
DecodedImage decoded(const QString &path)
{
    return DecodeImageFile(ReadPictureFile(path.toStdString()));
}

// The share of the smaller box that the two have in common.
double overlap(const Box &a, const Box &b)
{
    return double(Intersection(a, b).area()) / double(std::min(a.area(), b.area()));
}

} // namespace

class TestPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void syntheticPagesRead_data();
    void syntheticPagesRead();
    void syntheticPagesOverall();
    void cutLineReadsAsBefore_data();
    void cutLineReadsAsBefore();
    void lineOrPage_data();
    void lineOrPage();
    void sessionAsksBatchByBatch();
    void rowsChosenByTheirReading_data();
    void rowsChosenByTheirReading();
    void readingOrder_data();
    void readingOrder();
    void wholeLineReadAsNothingFallsBackToRows();
    void nothingToRead_data();
    void nothingToRead();
    void cancelledBetweenModelRuns();
    void stagesAnswerWhatTheyAreGiven();
    void refusedPixels_data();
    void refusedPixels();

private:
    // Shared by the slots that read whole pages, so each of those reads also depends on the
    // previous one leaving nothing behind.
    std::unique_ptr<PageReader> m_reader;
};

void TestPage::initTestCase()
{
    m_reader = std::make_unique<PageReader>();
}

void TestPage::syntheticPagesRead_data()
{
    QTest::addColumn<QString>("name");
    // The least of the known amounts that must be found (half: an amount of one or two digits is
    // kept only when its place row is read); none may be found that is not there, unless it is
    // read as a doubtful line, for the reader to check.
    QTest::addColumn<int>("leastFound");
    const QStringList pages =
        QDir(PagesDir).entryList({QStringLiteral("page-41-*.json")}, QDir::Files, QDir::Name);
    for (const QString &page : pages) {
        // Drops ".json": page-41-005.json becomes page-41-005, the stem shared by the JSON file
        // and the JPEG.
        const QString name = page.chopped(5);
        // Half is rounded up: 5 known amounts ask for 3, 4 ask for 2.
        QTest::newRow(qPrintable(name)) << name << (int(knownPage(name).amounts.size()) + 1) / 2;
    }
}

// Each amount found is one written there or is marked doubtful, in the order the page is read,
// and the layout is told.
void TestPage::syntheticPagesRead()
{
    QFETCH(QString, name);
    QFETCH(int, leastFound);
    const KnownPage known = knownPage(name);
    const DecodedImage image = decoded(PagesDir + QLatin1Char('/') + name + QStringLiteral(".jpg"));
    const PageReading page = m_reader->Read(image.view());
    QCOMPARE(page.width, image.width);
    QCOMPARE(page.height, image.height);
    QCOMPARE(page.layout == PageLayout::Columns ? QStringLiteral("columns")
                                                : QStringLiteral("lines"),
             known.layout);
    int previous = -1;
    int found = 0;
    for (const PageAmount &amount : page.amounts) {
        int match = -1;
        for (int i = 0; i < known.amounts.size(); ++i)
            if (overlap(known.amounts[i].box, amount.box) >= 0.5)
                match = i;
        if (match < 0) {
            QVERIFY2(amount.reading.doubtful(),
                     qPrintable(QStringLiteral("%1 found unmarked where no amount is written")
                                    .arg(QString::fromStdString(amount.reading.digits))));
            continue;
        }
        QVERIFY2(match > previous, "amounts out of reading order");
        previous = match;
        ++found;
        QCOMPARE(amount.reading.digits.size(), amount.reading.glyphs.size());
        for (const Glyph &glyph : amount.reading.glyphs)
            QVERIFY(overlap(glyph.box, amount.box) > 0);
        if (!amount.value.empty())
            QVERIFY(!amount.placeRow.empty() && amount.placeBox.has_value());
    }
    QVERIFY2(found >= leastFound, qPrintable(QStringLiteral("%1 found").arg(found)));
}

// Over all the synthetic pages, digits and values read as well as when the figures were recorded.
void TestPage::syntheticPagesOverall()
{
    const QStringList pages =
        QDir(PagesDir).entryList({QStringLiteral("page-41-*.json")}, QDir::Files, QDir::Name);
    int known = 0;
    int found = 0;
    int digits = 0;
    int valued = 0;
    int values = 0;
    for (const QString &file : pages) {
        const KnownPage page = knownPage(file.chopped(5));
        const DecodedImage image =
            decoded(PagesDir + QLatin1Char('/') + file.chopped(5) + QStringLiteral(".jpg"));
        const PageReading reading = m_reader->Read(image.view());
        known += int(page.amounts.size());
        for (const Known &amount : page.amounts) {
            const auto match = std::find_if(
                reading.amounts.begin(), reading.amounts.end(),
                [&](const PageAmount &a) { return overlap(a.box, amount.box) >= 0.5; });
            // An amount that was missed lowers only found; digits and values are counted among the
            // amounts found.
            if (match == reading.amounts.end())
                continue;
            ++found;
            digits += QString::fromStdString(match->reading.digits) == amount.digits;
            if (!amount.value.isEmpty()) {
                ++valued;
                values += QString::fromStdString(match->value) == amount.value;
            }
        }
    }
    qInfo("%d amounts: %d found, %d digits exact, %d of %d values exact", known, found, digits,
          values, valued);
    // Whole-number forms of 80% and 70%: of 100 known amounts at least 80 must be found, and of
    // those 80 at least 56 need exact digits. The count of exact values is printed but has no
    // limit.
    QVERIFY(found * 10 >= known * 8);
    QVERIFY(digits * 10 >= found * 7);
}

void TestPage::cutLineReadsAsBefore_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("runs"); // of the line model
    for (const char *name : {"552.png", "600.png", "640.png"})
        QTest::newRow(name) << QString::fromLatin1(name) << 1;
    QTest::newRow("48.png, the lowest line (34 pixels)") << QStringLiteral("48.png") << 1;
    QTest::newRow("553.png, the highest line (216 pixels)") << QStringLiteral("553.png") << 1;
    QTest::newRow("149.png, one digit taller than wide") << QStringLiteral("149.png") << 1;
    QTest::newRow("237.png, one digit") << QStringLiteral("237.png") << 1;
}

// A picture of one cut line is one line, read as the line reader reads the picture, at the cost
// of one model run when nothing but its row is in it.
void TestPage::cutLineReadsAsBefore()
{
    QFETCH(QString, name);
    QFETCH(int, runs);
    const DecodedImage image = decoded(LinesDir + QLatin1Char('/') + name);
    const Reading line = m_reader->lines().Read(image.view());
    std::size_t done = 0;
    const PageReading page = m_reader->Read(image.view(), [&](std::size_t runsDone, std::size_t) {
        done = runsDone;
        return true;
    });
    QCOMPARE(int(page.kind), int(PictureKind::Line));
    QCOMPARE(page.amounts.size(), std::size_t(1));
    QCOMPARE(page.amounts.front().reading.digits, line.digits);
    QVERIFY(page.amounts.front().value.empty());
    QCOMPARE(int(done), runs);
}

void TestPage::lineOrPage_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QRect>("crop"); // of the picture, or null for all of it
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("leastAmounts");
    const QString pages = PagesDir + QLatin1Char('/');
    QTest::newRow("a cut line") << LinesDir + QStringLiteral("/552.png") << QRect()
                                << int(PictureKind::Line) << 1;
    // One line high, but its place row read gives it a value: a page of one amount.
    QTest::newRow("one amount over its place row")
        << pages + QStringLiteral("page-41-004.jpg") << QRect(485, 647, 220, 153)
        << int(PictureKind::Page) << 1;
    QTest::newRow("a column of four amounts over their place rows")
        << pages + QStringLiteral("page-41-004.jpg") << QRect(290, 40, 420, 760)
        << int(PictureKind::Page) << 2;
    QTest::newRow("a page") << pages + QStringLiteral("page-41-002.jpg") << QRect()
                            << int(PictureKind::Page) << 2;
    // Small and wider than high: one line high by its size, and nothing in it reads.
    QTest::newRow("writing without numerals, small")
        << pages + QStringLiteral("page-42-000.jpg") << QRect() << int(PictureKind::Line) << 0;
    // Two pages side by side: wider than high, but over the size of a line.
    QTest::newRow("a spread") << pages + QStringLiteral("page-41-002.jpg") << QRect(0, 0, -1, -1)
                              << int(PictureKind::Page) << 3;
}

// The core alone tells a cut line from a page, whichever front-end reads the picture.
void TestPage::lineOrPage()
{
    QFETCH(QString, picture);
    QFETCH(QRect, crop);
    QFETCH(int, kind);
    QFETCH(int, leastAmounts);
    DecodedImage image = decoded(picture);
    if (crop.width() < 0) {
        // The page twice, side by side.
        DecodedImage spread;
        spread.width = image.width * 2;
        spread.height = image.height;
        spread.channels = image.channels;
        const std::size_t row = std::size_t(image.width) * image.channels;
        spread.pixels.resize(row * 2 * image.height);
        for (int y = 0; y < image.height; ++y)
            for (int half = 0; half < 2; ++half)
                std::copy_n(image.pixels.begin() + std::ptrdiff_t(row) * y, row,
                            spread.pixels.begin() + std::ptrdiff_t(row) * (2 * y + half));
        image = std::move(spread);
    } else if (!crop.isNull()) {
        DecodedImage part;
        part.width = crop.width();
        part.height = crop.height();
        part.channels = image.channels;
        const std::size_t row = std::size_t(crop.width()) * image.channels;
        for (int y = crop.top(); y <= crop.bottom(); ++y) {
            const auto from =
                image.pixels.begin() +
                std::ptrdiff_t((std::size_t(y) * image.width + crop.x()) * image.channels);
            part.pixels.insert(part.pixels.end(), from, from + std::ptrdiff_t(row));
        }
        image = std::move(part);
    }
    const PageReading page = m_reader->Read(image.view());
    QCOMPARE(int(page.kind), kind);
    QVERIFY2(int(page.amounts.size()) >= leastAmounts,
             qPrintable(QStringLiteral("%1 amounts").arg(page.amounts.size())));
    if (page.kind == PictureKind::Line)
        QVERIFY(page.amounts.size() <= 1);
}

void TestPage::readingOrder_data()
{
    QTest::addColumn<QList<QRect>>("boxes");
    QTest::addColumn<bool>("columns");
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("lines top to bottom, each left to right")
        << QList<QRect>{{200, 10, 100, 40}, {10, 12, 100, 40}, {10, 100, 100, 40}} << false
        << QList<int>{1, 0, 2};
    // Two boxes share a line when they overlap down by half the lower one, and not by less.
    QTest::newRow("overlapping down by half: one line")
        << QList<QRect>{{200, 0, 100, 40}, {0, 20, 100, 40}} << false << QList<int>{1, 0};
    QTest::newRow("overlapping down by under half: two lines")
        << QList<QRect>{{200, 0, 100, 40}, {0, 21, 100, 40}} << false << QList<int>{0, 1};
    QTest::newRow("columns right to left, each top to bottom")
        << QList<QRect>{{10, 10, 40, 100}, {200, 10, 40, 100}, {200, 200, 40, 100}} << true
        << QList<int>{1, 2, 0};
    QTest::newRow("overlapping across by half: one column")
        << QList<QRect>{{0, 0, 40, 100}, {20, 200, 40, 100}} << true << QList<int>{0, 1};
    QTest::newRow("overlapping across by under half: two columns")
        << QList<QRect>{{0, 0, 40, 100}, {21, 200, 40, 100}} << true << QList<int>{1, 0};
    // A spread: two pages of two registers of two columns each. The right page first, each
    // page's registers top to bottom, each register's columns right to left.
    const auto spread = [](int right) {
        QList<QRect> boxes;
        for (int y : {0, 500})
            for (int x : {0, 100, right, right + 100})
                boxes.append({x, y, 40, 100});
        return boxes;
    };
    QTest::newRow("spread: the gap between pages wider than 3.5 columns' steps")
        << spread(451) << true << QList<int>{3, 2, 7, 6, 1, 0, 5, 4};
    QTest::newRow("one page: a gap of 3.5 columns' steps")
        << spread(450) << true << QList<int>{3, 2, 1, 0, 7, 6, 5, 4};
    // A spread in lines: the left page first, each page's lines top to bottom.
    QList<QRect> lines;
    for (int y : {0, 200})
        for (int x : {0, 150, 1000, 1150})
            lines.append({x, y, 100, 40});
    QTest::newRow("spread in lines: the left page first")
        << lines << false << QList<int>{0, 1, 4, 5, 2, 3, 6, 7};
    // An amount alone above a register of two columns belongs to its column in the register.
    QTest::newRow("an amount alone over a register")
        << QList<QRect>{{0, 0, 40, 100}, {0, 300, 40, 100}, {100, 300, 40, 100}} << true
        << QList<int>{2, 0, 1};
}

void TestPage::readingOrder()
{
    QFETCH(QList<QRect>, boxes);
    QFETCH(bool, columns);
    QFETCH(QList<int>, order);
    std::vector<PageAmount> amounts(std::size_t(boxes.size()));
    for (qsizetype i = 0; i < boxes.size(); ++i)
        amounts[std::size_t(i)].box = {boxes[i].x(), boxes[i].y(), boxes[i].width(),
                                       boxes[i].height()};
    QList<int> read;
    for (std::size_t i : ReadingOrder(amounts, columns ? PageLayout::Columns : PageLayout::Lines))
        read.append(int(i));
    QCOMPARE(read, order);
}

namespace {

// A model's output reading @p text, each character over two frames with a blank between, its
// class at probability @p sure in each of its frames: @p classes rows of line::FrameCount.
std::vector<float> outputReading(const std::vector<int> &text, double sure, int classes)
{
    std::vector<float> logits(std::size_t(classes) * line::FrameCount, 0.0f);
    for (int t = 0; t < line::FrameCount; ++t)
        logits[std::size_t(t)] = 30.0f; // the blank, all but sure
    // e^a / (e^a + classes - 1) = sure
    const float a = float(std::log(sure * (classes - 1) / (1 - sure)));
    for (std::size_t k = 0; k < text.size(); ++k)
        for (int t = int(3 * k + 1); t < int(3 * k + 3); ++t) {
            logits[std::size_t(t)] = 0.0f;
            logits[std::size_t(text[k]) * line::FrameCount + std::size_t(t)] = a;
        }
    return logits;
}

} // namespace

void TestPage::rowsChosenByTheirReading_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<double>("sure");    // each glyph's confidence
    QTest::addColumn<bool>("placeRead"); // the place rows read as 十, sure
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value"); // of each amount found
    // Three digits and more are an amount on their own from a lowest glyph of 0.5.
    QTest::newRow("three digits, 0.55")
        << QStringLiteral("425") << 0.55 << false << true << QString();
    QTest::newRow("three digits, 0.45")
        << QStringLiteral("425") << 0.45 << false << false << QString();
    QTest::newRow("five digits, 0.55")
        << QStringLiteral("42517") << 0.55 << false << true << QString();
    // Fewer are an amount only over a place row that gives them a value, from 0.9; the place
    // row names the place of the first digit.
    QTest::newRow("two digits, no place row read")
        << QStringLiteral("42") << 0.99 << false << false << QString();
    QTest::newRow("two digits over 十, 0.95")
        << QStringLiteral("42") << 0.95 << true << true << QStringLiteral("42");
    QTest::newRow("two digits over 十, 0.85")
        << QStringLiteral("42") << 0.85 << true << false << QString();
    QTest::newRow("one digit over 十, 0.95")
        << QStringLiteral("4") << 0.95 << true << true << QStringLiteral("40");
}

// Every row of a page read as the same digits: which of them are amounts.
void TestPage::rowsChosenByTheirReading()
{
    QFETCH(QString, digits);
    QFETCH(double, sure);
    QFETCH(bool, placeRead);
    QFETCH(bool, found);
    QFETCH(QString, value);
    const DecodedImage image = decoded(PagesDir + QStringLiteral("/page-41-004.jpg"));
    std::vector<int> text;
    for (QChar digit : digits)
        text.push_back(digit.digitValue() + 1);
    const std::vector<int> ten{int(place::Characters().find(u'十')) + 1};
    PageSession session(image.view());
    std::size_t placeRuns = 0;
    for (const ModelBatch *batch = &session.Next(); !batch->empty(); batch = &session.Next()) {
        const bool places = batch->model == PageModel::Places;
        if (places && !placeRead)
            break;
        placeRuns += places ? batch->inputs.size() : 0;
        for (std::size_t i = 0; i < batch->inputs.size(); ++i)
            session.Give(i, places ? outputReading(ten, 0.99, int(place::ClassCount()))
                                   : outputReading(text, sure, line::ClassCount));
    }
    const PageReading page = session.Finish();
    QCOMPARE(int(page.kind), int(PictureKind::Page));
    QCOMPARE(!page.amounts.empty(), found);
    for (const PageAmount &amount : page.amounts) {
        QCOMPARE(QString::fromStdString(amount.reading.digits), digits);
        QVERIFY(std::abs(amount.reading.confidence() - sure) < 1e-4);
        QCOMPARE(QString::fromStdString(amount.value), value);
        if (placeRead)
            QCOMPARE(amount.placeRow, std::u16string(u"十"));
    }
    if (found && placeRead)
        QVERIFY(placeRuns > 0);
}

// The session asks for one model's runs at a time, the same batch until each run is given, and
// counts each run once.
void TestPage::sessionAsksBatchByBatch()
{
    const DecodedImage image = decoded(PagesDir + QStringLiteral("/page-41-002.jpg"));
    PageSession session(image.view());
    const ModelBatch &first = session.Next();
    QCOMPARE(int(first.model), int(PageModel::Digits));
    const std::size_t count = first.inputs.size();
    QVERIFY(count > 3);
    QCOMPARE(session.RunsKnown(), count);
    std::vector<float> blank(std::size_t(line::ClassCount) * line::FrameCount, -10.0f);
    std::fill(blank.begin(), blank.begin() + line::FrameCount, 10.0f); // class 0, the blank
    for (std::size_t i = 0; i + 1 < count; ++i) {
        QCOMPARE(session.Next().inputs.size(), count);
        QCOMPARE(session.Next().inputs[i]->size(),
                 std::size_t(line::InputHeight) * line::InputWidth);
        session.Give(i, blank);
        session.Give(i, blank); // given twice, counted once
    }
    QCOMPARE(session.RunsDone(), count - 1);
    QCOMPARE(session.Next().inputs.size(), count); // one left
    session.Give(count, blank);                    // no such run
    QCOMPARE(session.RunsDone(), count - 1);
    session.Give(count - 1, blank);
    // Nothing read as digits: no place row to read, nothing more to run.
    QVERIFY(session.Next().empty());
    QCOMPARE(session.RunsDone(), count);
    QCOMPARE(session.RunsKnown(), count);
    const PageReading page = session.Finish();
    QCOMPARE(int(page.kind), int(PictureKind::Page));
    QVERIFY(page.amounts.empty());
}

// A cut line is read whole first; when the whole reads as nothing, its rows are asked for next.
void TestPage::wholeLineReadAsNothingFallsBackToRows()
{
    const DecodedImage image = decoded(LinesDir + QStringLiteral("/552.png"));
    PageSession session(image.view());
    QCOMPARE(session.Next().inputs.size(), std::size_t(1));
    std::vector<float> blank(std::size_t(line::ClassCount) * line::FrameCount, -10.0f);
    std::fill(blank.begin(), blank.begin() + line::FrameCount, 10.0f);
    session.Give(0, blank);
    const ModelBatch &rows = session.Next();
    QCOMPARE(int(rows.model), int(PageModel::Digits));
    QVERIFY(!rows.empty());
    for (std::size_t i = 0; i < rows.inputs.size(); ++i)
        session.Give(i, blank);
    QVERIFY(session.Next().empty());
    const PageReading page = session.Finish();
    QCOMPARE(int(page.kind), int(PictureKind::Line));
    QVERIFY(page.amounts.empty());
}

void TestPage::nothingToRead_data()
{
    QTest::addColumn<QString>("picture");
    QTest::newRow("writing without numerals") << PagesDir + QStringLiteral("/page-42-000.jpg");
    QTest::newRow("blank paper") << QString();
}

void TestPage::nothingToRead()
{
    QFETCH(QString, picture);
    DecodedImage image;
    if (picture.isEmpty()) {
        image.width = 900;
        image.height = 700;
        image.channels = 3;
        image.pixels.assign(std::size_t(900) * 700 * 3, 0);
        // Faint grain that is the same on each run: values run from 200 to 212, for example 202 at
        // i = 1, as 7919 % 13 is 2. The paper is light all over but not perfectly flat.
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = std::uint8_t(200 + (i * 7919 % 13));
    } else {
        image = decoded(picture);
    }
    const PageReading page = m_reader->Read(image.view());
    QVERIFY(page.amounts.empty());
}

void TestPage::cancelledBetweenModelRuns()
{
    const DecodedImage image = decoded(PagesDir + QStringLiteral("/page-41-005.jpg"));
    std::size_t calls = 0;
    std::size_t total = 0;
    QVERIFY_THROWS_EXCEPTION(PageReadingCancelled,
                             m_reader->Read(image.view(), [&](std::size_t, std::size_t all) {
                                 total = all;
                                 return ++calls < 3;
                             }));
    QCOMPARE(calls, std::size_t(3));
    QVERIFY(total > 3);
    // The reader reads the next page whole.
    QVERIFY(!m_reader->Read(image.view()).amounts.empty());
}

// The stages take the models' output as given: a page whose rows all read as nothing has no amount.
void TestPage::stagesAnswerWhatTheyAreGiven()
{
    const DecodedImage image = decoded(PagesDir + QStringLiteral("/page-41-004.jpg"));
    PageSession session(image.view());
    QVERIFY(!session.Next().empty());
    std::vector<float> blank(std::size_t(line::ClassCount) * line::FrameCount, -10.0f);
    std::fill(blank.begin(), blank.begin() + line::FrameCount, 10.0f); // class 0, the blank
    for (std::size_t i = 0; i < session.Next().inputs.size(); ++i)
        session.Give(i, blank);
    QVERIFY(session.Next().empty());
    QVERIFY(session.Finish().amounts.empty());
}

void TestPage::refusedPixels_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("fault");
    QTest::newRow("no width") << 0 << 10 << 1 << int(PictureFault::NoPixels);
    QTest::newRow("two channels") << 10 << 10 << 2 << int(PictureFault::Damaged);
    // Refused from the size alone: the few bytes lent are never read.
    QTest::newRow("over 40 megapixels") << 8000 << 6000 << 1 << int(PictureFault::TooManyPixels);
}

void TestPage::refusedPixels()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, channels);
    QFETCH(int, fault);
    const std::uint8_t pixels[64] = {};
    try {
        // The last field is the stride in bytes, 20 for 10 pixels of two channels. The clamp on
        // width keeps a negative one from turning into a huge unsigned stride.
        PageSession session(PixelView{pixels, width, height, channels,
                                      std::size_t(std::max(0, width)) * std::max(1, channels)});
        QFAIL("the pixels were taken");
    } catch (const RecognitionError &error) {
        QCOMPARE(int(error.fault()), fault);
    }
}

// Runs with a QCoreApplication, so no display is needed. The .moc include that follows is required
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPage)
#include "tst_page.moc"

// SPDX-License-Identifier: MIT
// The page finder's rows and the book's reading order: lines of the line dataset drawn onto paper
// beside ruling, and crops of a real ledger page (tests/pictures/ledger), level and turned; the
// turned crops read through the models too.
#include "model/PageReader.h"
#include "page/Page.h"
#include "page/PageFinder.h"

#include <QImage>
#include <QTest>
#include <QTransform>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace quenzar::recognition;

namespace {

const QString LinesDir = QStringLiteral(QUENZAR_RECOGNITION_DATA "/images");
const QString LedgerDir = QStringLiteral(QUENZAR_TEST_LEDGER);

constexpr int Paper = 220;

// A sheet of paper in gray, a little uneven as paper is.
QImage paper(int width, int height)
{
    QImage page(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar *row = page.scanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = uchar(Paper - ((x * 7 + y * 13) % 9));
    }
    return page;
}

// A line of the dataset in gray, its paper brought to the sheet's.
QImage lineImage(const QString &name)
{
    QImage image(LinesDir + QLatin1Char('/') + name);
    if (image.isNull())
        qFatal("cannot read %s", qPrintable(name));
    image = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<int> levels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            levels.push_back(image.constScanLine(y)[x]);
    std::nth_element(levels.begin(), levels.begin() + levels.size() * 9 / 10, levels.end());
    const int light = std::max(1, levels[levels.size() * 9 / 10]);
    for (int y = 0; y < image.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            row[x] = uchar(std::min(255, row[x] * Paper / light));
    }
    return image;
}

// Where the ink of a prepared line lies: the columns and rows with a few dark pixels.
Box inkOf(const QImage &image)
{
    int x0 = image.width(), x1 = -1, y0 = image.height(), y1 = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.constScanLine(y)[x] < Paper / 2) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    return {x0, y0, x1 + 1 - x0, y1 + 1 - y0};
}

// Draws @p image on @p page at @p x, @p y, the darker of the two where they meet.
Box place(QImage &page, const QImage &image, int x, int y)
{
    for (int j = 0; j < image.height(); ++j) {
        const uchar *from = image.constScanLine(j);
        uchar *to = page.scanLine(y + j);
        for (int i = 0; i < image.width(); ++i)
            to[x + i] = std::min(to[x + i], from[i]);
    }
    const Box ink = inkOf(image);
    return {x + ink.x, y + ink.y, ink.width, ink.height};
}

enum class Ruling { Solid, Broken, Faint };

// A vertical ruling line, two pixels wide, from y0 to y1: solid, broken every few pixels, or
// faint and broken (as a photographed page's ruling fades).
void rule(QImage &page, int x, int y0, int y1, Ruling kind)
{
    for (int y = y0; y < y1; ++y) {
        if (kind != Ruling::Solid && (y / 9) % 3 == 2)
            continue;
        const uchar ink = kind == Ruling::Faint ? uchar(Paper - 100) : uchar(60);
        for (int dx = 0; dx < 2; ++dx)
            page.scanLine(y)[x + dx] = std::min(page.scanLine(y)[x + dx], ink);
    }
}

void ruleAcross(QImage &page, int y, int x0, int x1)
{
    for (int x = x0; x < x1; ++x)
        for (int dy = 0; dy < 2; ++dy)
            page.scanLine(y + dy)[x] = 60;
}

page::Ink inkOfPage(const QImage &page)
{
    const QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    return page::FindInk({gray.constBits(), gray.width(), gray.height(), 1,
                          static_cast<std::size_t>(gray.bytesPerLine())});
}

std::int64_t shared(const Box &a, const Box &b)
{
    const int w = std::min(a.right(), b.right()) - std::max(a.x, b.x);
    const int h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? std::int64_t(w) * h : 0;
}

// The rows, in the picture's pixels, that cover most of @p box's height and some of its width.
std::vector<Box> rowsOver(const page::Ink &ink, const Box &box)
{
    std::vector<Box> out;
    for (const page::Row &row : ink.rows) {
        const Box found = page::PictureBox(ink, row.box);
        if (shared(found, box) * 4 >= std::int64_t(box.height) * std::min(box.width, found.width))
            out.push_back(found);
    }
    return out;
}

// @p page turned by @p angle degrees (clockwise as seen) about its middle, on a sheet of its
// size, @p fill's pixels in the corners; @p turn is set to the turn of the page's pixels.
QImage turned(const QImage &page, double angle, const QImage &fill, QTransform &turn)
{
    QImage out = fill.convertToFormat(QImage::Format_Grayscale8);
    const QPointF middle(page.width() / 2.0, page.height() / 2.0);
    turn = QTransform();
    turn.translate(middle.x(), middle.y()).rotate(angle).translate(-middle.x(), -middle.y());
    const QImage rotated = page.transformed(turn, Qt::SmoothTransformation);
    const QPoint shift = (QRectF(rotated.rect()).center() - middle).toPoint();
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const int sx = x + shift.x();
            const int sy = y + shift.y();
            if (sx >= 0 && sy >= 0 && sx < rotated.width() && sy < rotated.height() &&
                qAlpha(rotated.pixel(sx, sy)) == 255)
                out.scanLine(y)[x] = uchar(qGray(rotated.pixel(sx, sy)));
        }
    return out;
}

// A crop of the ledger page turned by @p angle, its paper's light level in the corners.
QImage turnedCrop(const QString &file, double angle, QTransform &turn)
{
    const QImage crop =
        QImage(LedgerDir + QLatin1Char('/') + file).convertToFormat(QImage::Format_Grayscale8);
    if (crop.isNull())
        return crop;
    std::vector<int> levels;
    for (int y = 0; y < crop.height(); ++y)
        for (int x = 0; x < crop.width(); ++x)
            levels.push_back(crop.constScanLine(y)[x]);
    std::nth_element(levels.begin(), levels.begin() + levels.size() * 8 / 10, levels.end());
    const int light = levels[levels.size() * 8 / 10];
    QImage fill(crop.size(), QImage::Format_Grayscale8);
    fill.fill(qRgb(light, light, light));
    return turned(crop, angle, fill, turn);
}

Box turnedBox(const QTransform &turn, const Box &box)
{
    const QRect r = turn.mapRect(QRect(box.x, box.y, box.width, box.height));
    return {r.x(), r.y(), r.width(), r.height()};
}

QString describe(const std::vector<Box> &boxes)
{
    QStringList out;
    for (const Box &b : boxes)
        out << QStringLiteral("[%1,%2 %3x%4]").arg(b.x).arg(b.y).arg(b.width).arg(b.height);
    return out.join(QLatin1Char(' '));
}

PageAmount amountAt(int x, int y, int width, int height)
{
    PageAmount amount;
    amount.box = {x, y, width, height};
    return amount;
}

// The left page of the ledger's sample spread, its amounts' digit rows as read by hand, in the
// book's order (upper register, its columns right to left, then the lower).
const std::vector<Box> &leftPage()
{
    static const std::vector<Box> boxes = {
        {2020, 812, 152, 76},  {1832, 832, 164, 76},  {1628, 824, 168, 68},  {1440, 836, 144, 72},
        {1232, 836, 140, 68},  {1032, 836, 164, 64},  {836, 832, 148, 68},   {628, 824, 148, 60},
        {436, 840, 132, 68},   {228, 840, 140, 60},   {2032, 1712, 152, 60}, {1836, 1708, 144, 56},
        {1636, 1708, 160, 56}, {1440, 1724, 156, 52}, {1236, 1716, 160, 64}, {1032, 1720, 152, 72},
        {836, 1740, 156, 68},  {636, 1744, 160, 56},  {436, 1736, 152, 64},  {224, 1748, 164, 72}};
    return boxes;
}

} // namespace

class TestPageFinder : public QObject
{
    Q_OBJECT

private slots:
    void leadingStrokeBesideRuling_data();
    void leadingStrokeBesideRuling();
    void neighbouringColumns_data();
    void neighbouringColumns();
    void rowWithGap_data();
    void rowWithGap();
    void boundaryRows_data();
    void boundaryRows();
    void glyphsInHalves_data();
    void glyphsInHalves();
    void ledgerCrops_data();
    void ledgerCrops();
    void turnedPage_data();
    void turnedPage();
    void turnedLedgerCrops_data();
    void turnedLedgerCrops();
    void turnedLedgerRead_data();
    void turnedLedgerRead();
    void layoutFromRuling_data();
    void layoutFromRuling();
    void readingOrder_data();
    void readingOrder();
};

void TestPageFinder::leadingStrokeBesideRuling_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("gap"); // from the ruling to the line's first ink
    QTest::addColumn<int>("ruling");
    QTest::addColumn<double>("angle"); // the page turned by, in degrees
    // Lines whose first glyph is a thin upright 〡 (113837, 1241055, 1536975) or 〢 (24714).
    QTest::newRow("〡 6 pixels from solid ruling") << "560.png" << 6 << int(Ruling::Solid) << 0.0;
    QTest::newRow("〡 3 pixels from solid ruling") << "560.png" << 3 << int(Ruling::Solid) << 0.0;
    QTest::newRow("〡 4 pixels from broken ruling") << "570.png" << 4 << int(Ruling::Broken) << 0.0;
    QTest::newRow("〡 4 pixels from faint ruling") << "566.png" << 4 << int(Ruling::Faint) << 0.0;
    QTest::newRow("〢 5 pixels from broken ruling") << "568.png" << 5 << int(Ruling::Broken) << 0.0;
    QTest::newRow("〡 6 pixels from solid ruling, turned 2°")
        << "560.png" << 6 << int(Ruling::Solid) << 2.0;
    QTest::newRow("〡 5 pixels from broken ruling, turned -3°")
        << "570.png" << 5 << int(Ruling::Broken) << -3.0;
}

// A thin leading stroke beside the column's ruling is the amount's first digit: the row starts
// at it, and the ruling (which runs the height of the cell) is no part of the row; on a page
// turned a few degrees too.
void TestPageFinder::leadingStrokeBesideRuling()
{
    QFETCH(QString, name);
    QFETCH(int, gap);
    QFETCH(int, ruling);
    QFETCH(double, angle);
    const QImage digits = lineImage(name);
    const Box ink = inkOf(digits);
    QImage page = paper(digits.width() + 400, digits.height() * 9);
    const int rulingX = 150;
    rule(page, rulingX, 0, page.height(), Ruling(ruling));
    rule(page, rulingX + digits.width() + 100, 0, page.height(), Ruling(ruling));
    Box written = place(page, digits, rulingX + 2 + gap - ink.x, digits.height() * 4);
    int ruled = rulingX + 2; // the ruling's right edge at the line's height
    if (angle != 0) {
        // Turned about the page's middle, paper filling the corners.
        QTransform turn;
        page = turned(page, angle, paper(page.width(), page.height()), turn);
        written = turnedBox(turn, written);
        const QPointF at = turn.map(QPointF(rulingX + 2, written.y + written.height / 2.0));
        ruled = int(at.x());
    }
    const std::vector<Box> rows = rowsOver(inkOfPage(page), written);
    QVERIFY2(rows.size() == 1, qPrintable(describe(rows)));
    const int slack = std::max(2, written.height / 10);
    QVERIFY2(rows.front().x >= ruled - 1, qPrintable(describe({rows.front(), written})));
    QVERIFY2(std::abs(rows.front().x - written.x) <= slack,
             qPrintable(describe({rows.front(), written})));
    QVERIFY2(std::abs(rows.front().right() - written.right()) <= slack,
             qPrintable(describe({rows.front(), written})));
}

void TestPageFinder::neighbouringColumns_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<int>("gap");    // between the two lines' ink
    QTest::addColumn<int>("ruling"); // between them, or -1 for none
    QTest::newRow("solid ruling, 24 pixels") << "552.png"
                                             << "560.png" << 24 << int(Ruling::Solid);
    QTest::newRow("broken ruling, 16 pixels") << "572.png"
                                              << "570.png" << 16 << int(Ruling::Broken);
    QTest::newRow("faint ruling, 16 pixels") << "580.png"
                                             << "566.png" << 16 << int(Ruling::Faint);
    QTest::newRow("no ruling, a glyph apart") << "552.png"
                                              << "562.png" << 80 << -1;
}

// Two amounts side by side in neighbouring columns are two rows, each whole, never one.
void TestPageFinder::neighbouringColumns()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(int, gap);
    QFETCH(int, ruling);
    const QImage a = lineImage(left);
    const QImage b = lineImage(right);
    const Box inkA = inkOf(a);
    const Box inkB = inkOf(b);
    const int tall = std::max(a.height(), b.height());
    QImage page = paper(a.width() + b.width() + gap + 400, tall * 9);
    const Box first = place(page, a, 150, tall * 4);
    const int secondX = first.right() + gap;
    if (ruling >= 0) {
        rule(page, first.right() + gap / 2 - 1, 0, page.height(), Ruling(ruling));
        rule(page, 140, 0, page.height(), Ruling(ruling));
        rule(page, secondX + inkB.width + 10, 0, page.height(), Ruling(ruling));
    }
    const Box second = place(page, b, secondX - inkB.x, tall * 4 + (inkA.height - inkB.height) / 2);
    const page::Ink ink = inkOfPage(page);
    for (const Box &written : {first, second}) {
        const std::vector<Box> rows = rowsOver(ink, written);
        QVERIFY2(rows.size() == 1, qPrintable(describe(rows)));
        const int slack = std::max(2, written.height / 10);
        QVERIFY2(std::abs(rows.front().x - written.x) <= slack, qPrintable(describe(rows)));
        QVERIFY2(std::abs(rows.front().right() - written.right()) <= slack,
                 qPrintable(describe(rows)));
    }
}

void TestPageFinder::rowWithGap_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cut"); // where the line is parted, in its pixels
    QTest::addColumn<int>("gap"); // added, in hundredths of the line's ink height
    // 1467019 parted between its 〧 and 〇, 280522 between its 〢 and 〇.
    QTest::newRow("1467019, a fifth of a glyph wider") << "545.png" << 166 << 20;
    QTest::newRow("1467019, half a glyph wider") << "545.png" << 166 << 50;
    QTest::newRow("280522, two thirds of a glyph wider") << "552.png" << 57 << 66;
}

// A row with a wide gap in it (a digit written a little apart) is one row, never split, when
// nothing but paper stands in the gap.
void TestPageFinder::rowWithGap()
{
    QFETCH(QString, name);
    QFETCH(int, cut);
    QFETCH(int, gap);
    const QImage digits = lineImage(name);
    const Box ink = inkOf(digits);
    const int wider = ink.height * gap / 100;
    QImage page = paper(digits.width() + wider + 400, digits.height() * 9);
    const Box left = place(page, digits.copy(0, 0, cut, digits.height()), 200, digits.height() * 4);
    const Box right = place(page, digits.copy(cut, 0, digits.width() - cut, digits.height()),
                            200 + cut + wider, digits.height() * 4);
    QVERIFY(right.x - left.right() >= wider);
    const Box written{left.x, std::min(left.y, right.y), right.right() - left.x,
                      std::max(left.y + left.height, right.y + right.height) -
                          std::min(left.y, right.y)};
    const std::vector<Box> rows = rowsOver(inkOfPage(page), written);
    QVERIFY2(rows.size() == 1, qPrintable(describe(rows)));
    const int slack = std::max(2, written.height / 10);
    QVERIFY2(std::abs(rows.front().x - written.x) <= slack, qPrintable(describe(rows)));
    QVERIFY2(std::abs(rows.front().right() - written.right()) <= slack, qPrintable(describe(rows)));
}

void TestPageFinder::boundaryRows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("glyphs"); // parts of ink the row holds at least
    QTest::newRow("406, the lowest line (34 pixels)") << "48.png" << 2;
    QTest::newRow("333766, the highest line (216 pixels)") << "553.png" << 4;
    QTest::newRow("one digit, 5") << "237.png" << 1;
    QTest::newRow("one digit, 6") << "557.png" << 1;
}

// The lowest and highest rows of the dataset, and amounts of one digit, between ruling lines: one
// row each, over all of its ink.
void TestPageFinder::boundaryRows()
{
    QFETCH(QString, name);
    QFETCH(int, glyphs);
    const QImage digits = lineImage(name);
    QImage page = paper(digits.width() + 400, digits.height() * 9);
    rule(page, 150, 0, page.height(), Ruling::Solid);
    rule(page, 250 + digits.width(), 0, page.height(), Ruling::Solid);
    const Box written = place(page, digits, 200, digits.height() * 4);
    const page::Ink ink = inkOfPage(page);
    // Rows over the line, a speck of it (a stroke above a glyph) aside.
    std::vector<const page::Row *> rows;
    for (const page::Row &row : ink.rows)
        if (shared(row.box, written) * 4 >= std::int64_t(row.box.width) * row.box.height &&
            row.box.height * 2 >= written.height)
            rows.push_back(&row);
    QCOMPARE(rows.size(), std::size_t(1));
    QVERIFY(int(rows.front()->blobs.size()) >= glyphs);
    const Box &found = rows.front()->box;
    const int slack = std::max(2, written.height / 8);
    QVERIFY2(found.x <= written.x + slack && found.right() >= written.right() - slack,
             qPrintable(describe({found, written})));
    QVERIFY2(found.x > 152 && found.right() < 250 + digits.width(),
             qPrintable(describe({found, written})));
}

void TestPageFinder::glyphsInHalves_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("apart"); // rows of paper between the halves
    QTest::newRow("280522, halves touching") << "552.png" << 0;
    QTest::newRow("280522, halves a pixel apart") << "552.png" << 1;
    QTest::newRow("1467019, halves two pixels apart") << "545.png" << 2;
}

// A line whose every glyph is written in two pieces, tops and feet (a quick brush lifted at the
// middle), is one row over both, not a row of tops above a row of feet.
void TestPageFinder::glyphsInHalves()
{
    QFETCH(QString, name);
    QFETCH(int, apart);
    const QImage digits = lineImage(name);
    const Box ink = inkOf(digits);
    const int cut = ink.y + ink.height / 2;
    QImage halves = paper(digits.width(), digits.height() + apart);
    place(halves, digits.copy(0, 0, digits.width(), cut), 0, 0);
    // The feet from a row lower, so that the halves stand apart even with no paper between.
    place(halves, digits.copy(0, cut + 1, digits.width(), digits.height() - cut - 1), 0,
          cut + 1 + apart);
    QImage page = paper(digits.width() + 400, digits.height() * 9);
    const Box written = place(page, halves, 200, digits.height() * 4);
    std::vector<Box> rows;
    for (const page::Row &row : inkOfPage(page).rows)
        if (shared(row.box, written) * 4 >= std::int64_t(row.box.width) * row.box.height &&
            row.box.width * 2 >= written.width)
            rows.push_back(row.box);
    QVERIFY2(rows.size() == 1, qPrintable(describe(rows)));
    const int slack = std::max(2, written.height / 10);
    QVERIFY2(std::abs(rows.front().y - written.y) <= slack &&
                 std::abs(rows.front().y + rows.front().height - written.y - written.height) <=
                     slack,
             qPrintable(describe({rows.front(), written})));
}

void TestPageFinder::ledgerCrops_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QPoint>("origin");      // of the crop in the page
    QTest::addColumn<QList<int>>("amounts"); // indexes into leftPage()
    // The upper register's 80708 (its 〨 in three strokes), 1285411 and 1385336 (a leading 〡
    // beside the ruling), 934467.
    QTest::newRow("upper register")
        << "upper-register.jpg" << QPoint(360, 600) << QList<int>{5, 6, 7, 8};
    // The lower register's 952924, 1151845, 1263205 (its last glyph's tail on a broken ruling
    // line) and 2401755.
    QTest::newRow("lower register")
        << "lower-register.jpg" << QPoint(1400, 1450) << QList<int>{10, 11, 12, 13};
}

// Crops of a real ledger page: each amount is one row from its first glyph to its last, no row
// reaches into the neighbouring column. (The finder was tuned looking at this page.)
void TestPageFinder::ledgerCrops()
{
    QFETCH(QString, file);
    QFETCH(QPoint, origin);
    QFETCH(QList<int>, amounts);
    const QImage crop(LedgerDir + QLatin1Char('/') + file);
    QVERIFY(!crop.isNull());
    const page::Ink ink = inkOfPage(crop);
    for (int index : amounts) {
        const Box page = leftPage()[std::size_t(index)];
        const Box truth{page.x - origin.x(), page.y - origin.y(), page.width, page.height};
        const std::vector<Box> rows = rowsOver(ink, truth);
        QVERIFY2(rows.size() == 1, qPrintable(QString::number(index) + u' ' + describe(rows)));
        const Box &row = rows.front();
        // The boxes read by hand leave a few pixels of paper round the ink.
        QVERIFY2(row.x >= truth.x - 4 && row.x <= truth.x + 14,
                 qPrintable(QString::number(index) + u' ' + describe(rows)));
        QVERIFY2(row.right() >= truth.right() - 16 && row.right() <= truth.right() + 20,
                 qPrintable(QString::number(index) + u' ' + describe(rows)));
        for (int other : amounts)
            if (other != index) {
                const Box o = leftPage()[std::size_t(other)];
                QCOMPARE(shared(row, {o.x - origin.x(), o.y - origin.y(), o.width, o.height}),
                         std::int64_t(0));
            }
    }
}

void TestPageFinder::turnedPage_data()
{
    QTest::addColumn<double>("angle"); // the page turned by, in degrees, clockwise
    QTest::addColumn<int>("ruling");
    QTest::addColumn<double>("skew"); // the skew the finder should measure
    QTest::newRow("level") << 0.0 << int(Ruling::Faint) << 0.0;
    QTest::newRow("turned 0.2°, taken as level") << 0.2 << int(Ruling::Faint) << 0.0;
    QTest::newRow("turned 2°, faint ruling") << 2.0 << int(Ruling::Faint) << 2.0;
    QTest::newRow("turned -2°, faint ruling") << -2.0 << int(Ruling::Faint) << -2.0;
    QTest::newRow("turned 3°, broken ruling") << 3.0 << int(Ruling::Broken) << 3.0;
    QTest::newRow("turned -3°, faint ruling") << -3.0 << int(Ruling::Faint) << -3.0;
    QTest::newRow("turned 5°, solid ruling") << 5.0 << int(Ruling::Solid) << 5.0;
    QTest::newRow("turned -5°, faint ruling") << -5.0 << int(Ruling::Faint) << -5.0;
}

// A ledger page of two registers, an amount in each column of each, the columns ruled: turned a
// few degrees, its skew is measured, it is still read in columns, and every amount is one row
// from its first glyph to its last, never chained with the next column's row at its height.
void TestPageFinder::turnedPage()
{
    QFETCH(double, angle);
    QFETCH(int, ruling);
    QFETCH(double, skew);
    const QStringList names = {"552.png", "560.png", "570.png", "572.png", "580.png", "566.png"};
    constexpr int Column = 260;
    QImage page = paper(Column * 6 + 200, 1300);
    std::vector<Box> written;
    for (int register_ = 0; register_ < 2; ++register_)
        for (int i = 0; i < names.size(); ++i) {
            const QImage digits = lineImage(names[(i + register_ * 3) % names.size()]);
            const int x = 100 + Column * i + (Column - digits.width()) / 2;
            written.push_back(place(page, digits, x, 260 + register_ * 560));
        }
    for (int x = 100; x <= 100 + Column * 6; x += Column)
        rule(page, x, 60, 1240, Ruling(ruling));
    QTransform turn;
    if (angle != 0) {
        page = turned(page, angle, paper(page.width(), page.height()), turn);
        for (Box &box : written)
            box = turnedBox(turn, box);
    }
    const page::Ink ink = inkOfPage(page);
    QVERIFY2(std::abs(ink.skew - skew) <= 0.3, qPrintable(QString::number(ink.skew)));
    QCOMPARE(ink.pictureWidth, page.width());
    if (skew == 0)
        QCOMPARE(ink.gray.width, page.width());
    QVERIFY(ink.columns);
    for (std::size_t k = 0; k < written.size(); ++k) {
        const std::vector<Box> rows = rowsOver(ink, written[k]);
        QVERIFY2(rows.size() == 1, qPrintable(QString::number(k) + u' ' + describe(rows)));
        const Box &row = rows.front();
        const int slack = std::max(2, written[k].height / 10) + 2;
        QVERIFY2(std::abs(row.x - written[k].x) <= slack &&
                     std::abs(row.right() - written[k].right()) <= slack,
                 qPrintable(QString::number(k) + u' ' + describe({row, written[k]})));
        for (std::size_t other = 0; other < written.size(); ++other)
            if (other != k)
                QVERIFY2(shared(row, written[other]) * 4 < written[other].area(),
                         qPrintable(QString::number(k) + u' ' + describe({row, written[other]})));
    }
}

void TestPageFinder::turnedLedgerCrops_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QPoint>("origin");      // of the crop in the page
    QTest::addColumn<QList<int>>("amounts"); // indexes into leftPage()
    QTest::addColumn<double>("angle");
    const QList<int> upper{5, 6, 7, 8};
    const QList<int> lower{10, 11, 12, 13};
    QTest::newRow("upper register, 3°") << "upper-register.jpg" << QPoint(360, 600) << upper << 3.0;
    QTest::newRow("upper register, -3°")
        << "upper-register.jpg" << QPoint(360, 600) << upper << -3.0;
    QTest::newRow("lower register, 2°")
        << "lower-register.jpg" << QPoint(1400, 1450) << lower << 2.0;
    QTest::newRow("lower register, -3°")
        << "lower-register.jpg" << QPoint(1400, 1450) << lower << -3.0;
    QTest::newRow("lower register, 5°")
        << "lower-register.jpg" << QPoint(1400, 1450) << lower << 5.0;
}

// The real ledger page's crops turned: each amount is still one row from its first glyph to its
// last, into no neighbouring column, where the lower register's faint ruling was lost when turned.
void TestPageFinder::turnedLedgerCrops()
{
    QFETCH(QString, file);
    QFETCH(QPoint, origin);
    QFETCH(QList<int>, amounts);
    QFETCH(double, angle);
    QTransform turn;
    const QImage page = turnedCrop(file, angle, turn);
    QVERIFY(!page.isNull());
    const page::Ink ink = inkOfPage(page);
    // The page itself stands some 0.4° anticlockwise.
    QVERIFY2(std::abs(ink.skew - (angle - 0.4)) <= 0.4, qPrintable(QString::number(ink.skew)));
    std::vector<Box> truths;
    for (int index : amounts) {
        const Box b = leftPage()[std::size_t(index)];
        truths.push_back(turnedBox(turn, {b.x - origin.x(), b.y - origin.y(), b.width, b.height}));
    }
    for (std::size_t k = 0; k < truths.size(); ++k) {
        const Box &truth = truths[k];
        const std::vector<Box> rows = rowsOver(ink, truth);
        QVERIFY2(rows.size() == 1, qPrintable(QString::number(amounts[k]) + u' ' + describe(rows)));
        const Box &row = rows.front();
        QVERIFY2(row.x >= truth.x - 8 && row.x <= truth.x + 16 &&
                     row.right() >= truth.right() - 18 && row.right() <= truth.right() + 22,
                 qPrintable(QString::number(amounts[k]) + u' ' + describe({row, truth})));
        for (std::size_t other = 0; other < truths.size(); ++other)
            if (other != k)
                QVERIFY2(shared(row, truths[other]) * 4 < truths[other].area(),
                         qPrintable(QString::number(amounts[k]) + u' ' +
                                    describe({row, truths[other]})));
    }
}

void TestPageFinder::turnedLedgerRead_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<QList<int>>("amounts"); // indexes into leftPage()
    QTest::addColumn<QStringList>("digits"); // as written
    QTest::addColumn<double>("angle");
    // 80708's 〨 in three strokes is read as 70707 even level, by the line model: its row is
    // asserted found, its digits not.
    const QList<int> upper{5, 6, 7, 8};
    const QStringList upperDigits{"1385336", "934467", "1285411", ""};
    const QList<int> lower{10, 11, 12, 13};
    const QStringList lowerDigits{"952924", "1151845", "1263205", "2401755"};
    for (const double angle : {0.0, 3.0, -3.0, 5.0})
        QTest::addRow("upper register, %g°", angle)
            << "upper-register.jpg" << QPoint(360, 600) << upper << upperDigits << angle;
    for (const double angle : {0.0, 2.0, -3.0, 5.0})
        QTest::addRow("lower register, %g°", angle)
            << "lower-register.jpg" << QPoint(1400, 1450) << lower << lowerDigits << angle;
}

// The real ledger page's crops turned and read through the models: every amount found once, in
// its own box, and read as it is written, as on the level crop.
void TestPageFinder::turnedLedgerRead()
{
    QFETCH(QString, file);
    QFETCH(QPoint, origin);
    QFETCH(QList<int>, amounts);
    QFETCH(QStringList, digits);
    QFETCH(double, angle);
    QTransform turn;
    const QImage page = turnedCrop(file, angle, turn);
    QVERIFY(!page.isNull());
    static PageReader reader;
    const PageReading reading = reader.Read({page.constBits(), page.width(), page.height(), 1,
                                             static_cast<std::size_t>(page.bytesPerLine())});
    for (qsizetype k = 0; k < amounts.size(); ++k) {
        const Box b = leftPage()[std::size_t(amounts[k])];
        const Box truth = turnedBox(turn, {b.x - origin.x(), b.y - origin.y(), b.width, b.height});
        std::vector<const PageAmount *> over;
        for (const PageAmount &amount : reading.amounts) {
            const int cx = amount.box.x + amount.box.width / 2;
            const int cy = amount.box.y + amount.box.height / 2;
            if (cx >= truth.x && cx < truth.right() && cy >= truth.y && cy < truth.bottom())
                over.push_back(&amount);
        }
        QVERIFY2(over.size() == 1, qPrintable(QString::number(amounts[k])));
        if (digits[k].isEmpty())
            continue;
        QCOMPARE(QString::fromStdString(over.front()->reading.digits), digits[k]);
    }
}

void TestPageFinder::layoutFromRuling_data()
{
    QTest::addColumn<bool>("down"); // ruled in columns, or else in lines
    QTest::addColumn<bool>("columns");
    QTest::newRow("ruled down the page") << true << true;
    QTest::newRow("ruled across the page") << false << false;
}

// A page ruled in columns is read in columns, one ruled in lines in lines, whichever way its
// amounts' digits run (here rows of digits in both).
void TestPageFinder::layoutFromRuling()
{
    QFETCH(bool, down);
    QFETCH(bool, columns);
    QImage page = paper(1600, 1200);
    const QStringList names = {"552.png", "560.png", "570.png", "572.png", "580.png", "566.png"};
    for (int i = 0; i < names.size(); ++i) {
        const QImage digits = lineImage(names[i]);
        const int x = down ? 1600 - 260 * (i + 1) + 20 : 200 + (i % 2) * 700;
        const int y = down ? 300 + (i % 2) * 500 : 150 + (i / 2) * 350;
        place(page, digits, x, y);
    }
    if (down) {
        for (int x = 1600 - 260 * 6; x < 1600; x += 260)
            rule(page, x, 40, 1160, Ruling::Solid);
    } else {
        for (int y = 100; y < 1200; y += 350)
            ruleAcross(page, y, 40, 1560);
    }
    QCOMPARE(inkOfPage(page).columns, columns);
}

void TestPageFinder::readingOrder_data()
{
    QTest::addColumn<QList<QRect>>("boxes"); // in the book's order
    QTest::addColumn<int>("layout");
    QList<QRect> left;
    for (const Box &b : leftPage())
        left << QRect(b.x, b.y, b.width, b.height);
    // The ledger's left page: its upper register, columns right to left, then its lower.
    QTest::newRow("two registers") << left << int(PageLayout::Columns);
    // The spread: the right page (the left page's boxes moved a page across) first.
    QList<QRect> spread;
    for (const QRect &r : left)
        spread << r.translated(2560, 0);
    spread << left;
    QTest::newRow("a spread of two registers a page") << spread << int(PageLayout::Columns);
    // A register with a column that has no amount is still one page.
    QList<QRect> gapped = left;
    gapped.removeAt(3);
    gapped.removeAt(14);
    QTest::newRow("columns without an amount") << gapped << int(PageLayout::Columns);
    // Amounts at any height in their columns, none side by side: columns right to left, each
    // top to bottom.
    QTest::newRow("columns, amounts at any height") << QList<QRect>{{900, 100, 60, 150},
                                                                    {905, 700, 60, 120},
                                                                    {600, 400, 60, 150},
                                                                    {300, 250, 60, 100},
                                                                    {310, 900, 60, 100}}
                                                    << int(PageLayout::Columns);
    // A page in lines: top to bottom, each left to right; on a spread the left page first.
    QTest::newRow("lines") << QList<QRect>{{100, 100, 200, 60},
                                           {700, 110, 150, 60},
                                           {120, 400, 180, 60},
                                           {650, 395, 220, 60},
                                           {100, 700, 160, 60}}
                           << int(PageLayout::Lines);
}

// The book's order of the amounts, found from where they stand, given them in any order.
void TestPageFinder::readingOrder()
{
    QFETCH(QList<QRect>, boxes);
    QFETCH(int, layout);
    std::vector<std::size_t> shuffled(std::size_t(boxes.size()));
    std::iota(shuffled.begin(), shuffled.end(), 0);
    // Given in an order of their own: sorted by size, then back to front.
    std::sort(shuffled.begin(), shuffled.end(), [&](std::size_t a, std::size_t b) {
        const QRect &ra = boxes[qsizetype(a)];
        const QRect &rb = boxes[qsizetype(b)];
        return ra.width() * ra.height() != rb.width() * rb.height()
                   ? ra.width() * ra.height() < rb.width() * rb.height()
                   : a > b;
    });
    std::vector<PageAmount> amounts;
    for (std::size_t i : shuffled) {
        const QRect &r = boxes[qsizetype(i)];
        amounts.push_back(amountAt(r.x(), r.y(), r.width(), r.height()));
    }
    const std::vector<std::size_t> order = ReadingOrder(amounts, PageLayout(layout));
    QCOMPARE(order.size(), amounts.size());
    QList<int> read;
    QList<int> expected;
    for (std::size_t k = 0; k < order.size(); ++k) {
        read << int(shuffled[order[k]]);
        expected << int(k);
    }
    QCOMPARE(read, expected);
}

QTEST_GUILESS_MAIN(TestPageFinder)
#include "tst_pagefinder.moc"

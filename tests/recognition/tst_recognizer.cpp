// SPDX-License-Identifier: MIT
#include "line/CtcScore.h"
#include "line/LineConfidence.h"
#include "model/LineFigures.h"
#include "line/LinePreprocess.h"
#include "model/train/LinePreprocessC.h"
#include "model/Recognizer.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace quenzar::recognition;

namespace {

// Checks the line recognizer from pixels to reading, against recorded training results and against
// small synthetic inputs. Pictures are loaded or painted as QImages, lent to the library as
// PixelViews without a copy, and sent through line::Prepare, through the shared Recognizer, or
// both. Another group of tests skips pictures and hands made-up frames straight to the CTC
// decoder, the CTC score and the line judgement. Table-driven tests take their cases from a
// matching _data slot. The tests over pictures rely on the recognizer built in initTestCase, so
// that slot has to succeed first.
const QString DataDir = QStringLiteral(QUENZAR_RECOGNITION_DATA);
const QString FixtureDir = QStringLiteral(QUENZAR_RECOGNITION_FIXTURES);
const QString OtherWritingDir = QStringLiteral(QUENZAR_RECOGNITION_OTHER_WRITING);

// Converts to RGBA8888 whatever the file holds, so viewOf reports four channels for the result. A
// picture that fails to load stays null through the conversion, which is what the isNull checks in
// the callers look for.
QImage loadPicture(const QString &name)
{
    QImage image(DataDir + QStringLiteral("/images/") + name);
    return image.convertToFormat(QImage::Format_RGBA8888);
}

// The view borrows the image's pixels, so the image must outlive it and must not be changed or
// reassigned meanwhile. A format other than the two named below is taken as four bytes a pixel;
// callers convert to RGBA8888 first.
PixelView viewOf(const QImage &image)
{
    int channels = 4;
    if (image.format() == QImage::Format_Grayscale8)
        channels = 1;
    else if (image.format() == QImage::Format_RGB888)
        channels = 3;
    // QImage aligns its scan lines to four bytes, so a gray or RGB row can be longer than width
    // times channels. The stride therefore comes from bytesPerLine and is not computed.
    return {image.constBits(), image.width(), image.height(), channels,
            static_cast<std::size_t>(image.bytesPerLine())};
}

// One row of a CSV file: the first two fields by name, and whatever columns follow kept in order
// in extra.
struct LabelledLine
{
    QString name;
    QString label;
    QStringList extra;
};

// Splits on bare commas, with no quoting, so a field cannot hold one. A row "a.png,12,3 4" gives
// name a.png, label 12 and extra {"3 4"}; rows of fewer than two fields are skipped. File order is
// kept, and logitsAsTrainingComputedThem depends on it to match lines with their blocks of logits.
QList<LabelledLine> readCsv(const QString &path)
{
    QFile file(path);
    // qFatal ends the whole run. This helper is also called from _data slots and returns a value,
    // where the QVERIFY macros, which return nothing, could not be used.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot open %s", qPrintable(path));
    QList<LabelledLine> lines;
    // The first line holds the column headings and is dropped unread.
    file.readLine();
    while (!file.atEnd()) {
        const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(',');
        if (fields.size() >= 2)
            lines.append({fields[0], fields[1], fields.mid(2)});
    }
    return lines;
}

QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase before the tests. A
// slot named with _data fills a table, and the slot of the same name without the suffix then runs
// once for each row of it.
class TestRecognizer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void preparedAsTrainingPreparedIt_data();
    void preparedAsTrainingPreparedIt();
    void logitsAsTrainingComputedThem();
    void validationFigures();
    void glyphsDescribeTheirInk();
    void rulingLineAtTheEdgeIgnored();
    void rowDrawnAsWideAsItFits_data();
    void rowDrawnAsWideAsItFits();
    void samePictureInEveryLayout_data();
    void samePictureInEveryLayout();
    void otherWritingHoldsNoNumeral_data();
    void otherWritingHoldsNoNumeral();

    void refusedPixels_data();
    void refusedPixels();
    void largePictureRefusedBeforeReading();

    void ctcDecoding_data();
    void ctcDecoding();
    void ctcOfProbabilities_data();
    void ctcOfProbabilities();
    void droppedGlyphMakesTheLineDoubtful_data();
    void droppedGlyphMakesTheLineDoubtful();
    void captureDefectsReadOrDoubtful_data();
    void captureDefectsReadOrDoubtful();
    void lightOnDarkReadAsDarkOnLight();

private:
    // Built once in initTestCase and shared by the tests, so the model is not set up again for
    // each table row.
    std::unique_ptr<Recognizer> m_recognizer;
};

void TestRecognizer::initTestCase()
{
    m_recognizer = std::make_unique<Recognizer>();
}

// The third CSV column holds eight numbers separated by spaces. If it is missing, value(0) gives
// an empty string whose split has one element, and the size check in the test then fails.
void TestRecognizer::preparedAsTrainingPreparedIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("geometry");
    for (const LabelledLine &line : readCsv(FixtureDir + QStringLiteral("/prepared.csv")))
        QTest::newRow(qPrintable(line.name)) << line.name << line.extra.value(0).split(' ');
}

// The training script prepared these lines through the C entry point; the library must still
// prepare them byte for byte alike, through both of its doors.
void TestRecognizer::preparedAsTrainingPreparedIt()
{
    QFETCH(QString, name);
    QFETCH(QStringList, geometry);
    const QImage picture = loadPicture(name);
    QVERIFY(!picture.isNull());
    const PixelView view = viewOf(picture);
    const line::PreparedLine prepared = line::Prepare(view.data, view.width, view.height,
                                                      view.channels, view.stride, MaxImagePixels);
    QCOMPARE(prepared.status, line::Status::Ok);

    // Keeps the part of the name before its first dot: 542.png is compared with prepared-542.png.
    const QImage expected(FixtureDir + QStringLiteral("/prepared-") + name.section('.', 0, 0) +
                          QStringLiteral(".png"));
    // An expected picture that could not be loaded has an invalid format and fails here. The check
    // also ensures one byte a pixel, which the memcmp below relies on.
    QCOMPARE(expected.format(), QImage::Format_Grayscale8);
    QCOMPARE(expected.width(), line::InputWidth);
    QCOMPARE(expected.height(), line::InputHeight);
    for (int y = 0; y < line::InputHeight; ++y) {
        // The prepared input is packed, InputWidth bytes to a row, while QImage finds its own rows
        // through constScanLine. Comparing row by row keeps any scan line padding out of it and
        // names the first row that differs.
        const auto *row = prepared.input.data() + static_cast<std::size_t>(y) * line::InputWidth;
        QVERIFY2(std::memcmp(row, expected.constScanLine(y), line::InputWidth) == 0,
                 qPrintable(QStringLiteral("row %1 differs").arg(y)));
    }
    // This order is shared by three sources: the numbers in the CSV column, this list, and the
    // array the C entry point fills. A change in one has to be made in all of them.
    const QList<int> got = {prepared.crop.x,      prepared.crop.y,      prepared.crop.width,
                            prepared.crop.height, prepared.scaledWidth, prepared.scaledHeight,
                            prepared.offsetY,     prepared.inkThreshold};
    // Guards the indexing in the loop below, which runs over got and reads geometry at the same
    // positions.
    QCOMPARE(geometry.size(), got.size());
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], geometry[i].toInt());

    // The C entry point writes into buffers its caller owns: one byte for each pixel of the input,
    // and eight ints of geometry.
    std::vector<unsigned char> viaC(prepared.input.size());
    int cGeometry[8] = {};
    QCOMPARE(quenzar_prepare_line(view.data, view.width, view.height, view.channels,
                                  static_cast<long long>(view.stride), viaC.data(), cGeometry),
             0);
    QVERIFY(viaC == prepared.input);
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(cGeometry[i], got[i]);
}

// Prepares each fixture line afresh, runs the network on it and keeps the largest absolute
// difference from the recorded floats. A single figure over all lines is logged and then held to
// the tolerance, so the log shows the margin even when the test passes.
void TestRecognizer::logitsAsTrainingComputedThem()
{
    QFile file(FixtureDir + QStringLiteral("/logits.f32"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QList<LabelledLine> lines = readCsv(FixtureDir + QStringLiteral("/prepared.csv"));
    // A block of classes by frames for each member network of the model.
    QVERIFY(!lines.isEmpty());
    // The file has no header, so the size of one line's block follows from its length. The
    // divisions round down: with two lines, 84 bytes would give 21 floats and 10 a line.
    const std::size_t perLine = static_cast<std::size_t>(bytes.size()) / sizeof(float) /
                                static_cast<std::size_t>(lines.size());
    QVERIFY(perLine > 0 && perLine % MemberOutputSize == 0);
    // Catches what the rounding above hides: in that example 2 * 10 * 4 is 80, not 84, so a
    // truncated file or one made for another number of lines is refused.
    QCOMPARE(static_cast<std::size_t>(bytes.size()), lines.size() * perLine * sizeof(float));
    // The bytes are read in place as floats in the machine's own byte order. The pointer is valid
    // as long as bytes lives.
    const auto *expected = reinterpret_cast<const float *>(bytes.constData());

    float worst = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QImage picture = loadPicture(lines[i].name);
        const PixelView view = viewOf(picture);
        const line::PreparedLine prepared = line::Prepare(
            view.data, view.width, view.height, view.channels, view.stride, MaxImagePixels);
        const std::vector<float> logits = m_recognizer->Logits(prepared.input);
        // Must hold before the loop, which reads perLine values from logits.
        QCOMPARE(logits.size(), perLine);
        for (std::size_t k = 0; k < perLine; ++k)
            worst = std::max(worst, std::abs(logits[k] - expected[i * perLine + k]));
    }
    qInfo("largest difference from the training's logits: %g", static_cast<double>(worst));
    QVERIFY2(worst <= 1e-4f, qPrintable(QString::number(worst)));
}

// The shipped model reads the validation lines as the training script recorded it: within one
// line of the lines right, of the lines left unmarked, and of those right.
void TestRecognizer::validationFigures()
{
    // Lines of the form "key: number" are collected. A line without a colon, or whose value is not
    // a number, is passed over.
    QFile figures(QStringLiteral(QUENZAR_LINE_MODEL_FIGURES));
    QVERIFY(figures.open(QIODevice::ReadOnly | QIODevice::Text));
    QHash<QString, double> recorded;
    while (!figures.atEnd()) {
        const QString line = QString::fromUtf8(figures.readLine()).trimmed();
        // The figures wanted stand before the first line beginning with "member". Reading on could
        // replace them, since QHash::insert overwrites a key that is already there.
        if (line.startsWith(QStringLiteral("member")))
            break;
        // Without a colon this is -1, and mid(0) then yields the whole line. The colon > 0 test
        // below keeps such a line out even if it happens to be a number.
        const qsizetype colon = line.indexOf(u':');
        bool ok = false;
        const double value = line.mid(colon + 1).trimmed().toDouble(&ok);
        if (colon > 0 && ok)
            recorded.insert(line.left(colon), value);
    }
    // QHash::value returns 0 for a missing key, so an absent figure would otherwise look like a
    // recorded zero.
    for (const char *key : {"val_sequence_accuracy", "val_images", "val_unmarked",
                            "val_right_among_unmarked"})
        QVERIFY2(recorded.contains(QLatin1String(key)), key);

    const QList<LabelledLine> lines = readCsv(DataDir + QStringLiteral("/val.csv"));
    QCOMPARE(lines.size(), qsizetype(recorded.value(QStringLiteral("val_images"))));
    double cer = 0;
    int exact = 0;
    int unmarked = 0;
    int rightUnmarked = 0;
    for (const LabelledLine &line : lines) {
        const QImage picture = loadPicture(line.name);
        // Stays empty when Read refuses the picture. A refused line then counts as neither right
        // nor unmarked, but still adds to the character error rate.
        Reading reading;
        try {
            reading = m_recognizer->Read(viewOf(picture));
        } catch (const RecognitionError &) {
        }
        const std::string label = line.label.toStdString();
        // The edits needed are divided by the label's length line by line and averaged afterwards,
        // so a short label weighs as much as a long one. One wrong digit of four adds 0.25. The
        // mean is logged and not checked.
        cer += static_cast<double>(EditDistance(reading.digits, label)) /
               static_cast<double>(label.size());
        exact += reading.digits == label;
        // Unmarked means that digits were read and not flagged as doubtful, the readings a user
        // would get without a warning.
        if (!reading.digits.empty() && !reading.doubtful()) {
            ++unmarked;
            rightUnmarked += reading.digits == label;
        }
    }
    cer /= lines.size();
    qInfo("validation: CER %.4f, %d of %lld lines right; %d unmarked, %d of them right", cer,
          exact, static_cast<long long>(lines.size()), unmarked, rightUnmarked);
    const auto withinOneLine = [](int got, double expected) {
        return std::abs(got - expected) <= 1.0 + 1e-9;
    };
    // The recorded accuracy is a fraction and is turned back into a number of lines. If 110 of 116
    // were stored as 0.9483, the product would be 110.0028, and a result of 109 would differ by
    // 1.0028. The bound of 1.01 below leaves room for that rounding.
    const double recordedExact =
        recorded.value(QStringLiteral("val_sequence_accuracy")) * double(lines.size());
    QVERIFY2(std::abs(exact - recordedExact) <= 1.01, qPrintable(QString::number(exact)));
    QVERIFY2(withinOneLine(unmarked, recorded.value(QStringLiteral("val_unmarked"))),
             qPrintable(QString::number(unmarked)));
    QVERIFY2(withinOneLine(rightUnmarked, recorded.value(QStringLiteral("val_right_among_unmarked"))),
             qPrintable(QString::number(rightUnmarked)));
}

// Each glyph's box lies in the picture, holds ink, and the boxes run left to right.
void TestRecognizer::glyphsDescribeTheirInk()
{
    const QImage picture = loadPicture(QStringLiteral("542.png"));
    Reading reading;
    try {
        reading = m_recognizer->Read(viewOf(picture));
    } catch (const RecognitionError &error) {
        QFAIL(error.what());
    }
    QVERIFY(!reading.digits.empty());
    // There is one glyph for each digit read; the loop indexes both with the same i.
    QCOMPARE(reading.glyphs.size(), reading.digits.size());
    // Starts at -1 so that a first glyph centred on column 0 still passes the strict comparison
    // below.
    int previousCentre = -1;
    for (std::size_t i = 0; i < reading.glyphs.size(); ++i) {
        const Glyph &glyph = reading.glyphs[i];
        QCOMPARE(glyph.digit, reading.digits[i] - '0');
        QVERIFY(glyph.confidence > 0 && glyph.confidence <= 1);
        QVERIFY(glyph.box.x >= 0 && glyph.box.y >= 0 && glyph.box.width > 0 &&
                glyph.box.height > 0);
        QVERIFY(glyph.box.x + glyph.box.width <= picture.width());
        QVERIFY(glyph.box.y + glyph.box.height <= picture.height());
        // Centres are compared, not edges, so neighbouring boxes may overlap as long as each
        // centre lies further right than the one before.
        const int centre = glyph.box.x + glyph.box.width / 2;
        QVERIFY(centre > previousCentre);
        previousCentre = centre;
    }
    // The confidence of a reading is that of its weakest glyph. Dereferencing the iterator is
    // valid because the reading was checked above not to be empty.
    QCOMPARE(reading.confidence(), std::min_element(reading.glyphs.begin(), reading.glyphs.end(),
                                                    [](const Glyph &a, const Glyph &b) {
                                                        return a.confidence < b.confidence;
                                                    })
                                       ->confidence);
}

void TestRecognizer::rowDrawnAsWideAsItFits_data()
{
    QTest::addColumn<int>("inkWidth");
    QTest::addColumn<bool>("digits");
    QTest::addColumn<int>("scaledWidth");
    QTest::addColumn<int>("scaledHeight");
    // Ink 40 high with a margin of 4 all round: crops of 48 rows, 32 in the input.
    QTest::newRow("digits, twice their proportions") << 100 << true << 144 << 32;
    QTest::newRow("place row, its proportions") << 100 << false << 72 << 32;
    // The crop of 208 by 48 would be about 139 wide at 32 rows and 277 when doubled. The stretch
    // stops at the input's 192 columns and the height stays at 32.
    QTest::newRow("digits, as wide as the input") << 200 << true << 192 << 32;
    // The crop of 408 by 48 is 272 wide at 32 rows, already more than 192. Both sides shrink by
    // 192/408, which gives 22.6 rows, rounded to 23. There is no room left to stretch, so the
    // place row below comes out the same.
    QTest::newRow("digits, too long even as they stand") << 400 << true << 192 << 23;
    QTest::newRow("place row, too long") << 400 << false << 192 << 23;
}

// A row of digits is drawn twice as wide as it stands when the input has room, so that each
// glyph has frames enough for a digit written twice; never lower than the input for that.
void TestRecognizer::rowDrawnAsWideAsItFits()
{
    QFETCH(int, inkWidth);
    QFETCH(bool, digits);
    QFETCH(int, scaledWidth);
    QFETCH(int, scaledHeight);
    QImage picture = filled(inkWidth + 60, 100, Qt::white);
    // The temporary painter is destroyed at the end of this statement, which finishes the painting
    // before viewOf takes the pixels.
    QPainter(&picture).fillRect(30, 30, inkWidth, 40, Qt::black);
    const PixelView view = viewOf(picture);
    const line::PreparedLine prepared =
        line::Prepare(view.data, view.width, view.height, view.channels, view.stride,
                      MaxImagePixels, digits ? line::Layout::DigitRow : line::Layout::PlaceRow);
    QCOMPARE(prepared.status, line::Status::Ok);
    QCOMPARE(prepared.crop.height, 48);
    QCOMPARE(prepared.scaledWidth, scaledWidth);
    QCOMPARE(prepared.scaledHeight, scaledHeight);
    // The ink fills the columns it was drawn to, and none after them.
    const auto column = [&](int x) {
        int ink = 0;
        for (int y = 0; y < line::InputHeight; ++y)
            ink += prepared.input[static_cast<std::size_t>(y) * line::InputWidth + x] < 128;
        return ink;
    };
    // Steps back from the right end by a twentieth of the width to get past the scaled margin. For
    // 144 columns it probes column 136, while the ink ends near 104/108 * 144, about 138.
    QVERIFY(column(scaledWidth - 1 - scaledWidth / 20) > 0);
    // When the row fills the input there is no column after it, and index scaledWidth would land
    // on the first pixel of the next row.
    if (scaledWidth < line::InputWidth)
        QCOMPARE(column(scaledWidth), 0);
    // The glyph boxes map the input's columns back onto the ink in the picture.
    const Box box = line::GlyphBox(prepared, 0, scaledWidth);
    // One pixel of slack on either edge allows for rounding in the way to the input and back. Ink
    // 100 wide should come back as columns 30 to 130.
    QVERIFY2(std::abs(box.x - 30) <= 1 && std::abs(box.x + box.width - 30 - inkWidth) <= 1,
             qPrintable(QStringLiteral("%1 + %2").arg(box.x).arg(box.width)));
}

// A ledger's ruling drawn along the top of the cut-out changes nothing of the prepared line.
void TestRecognizer::rulingLineAtTheEdgeIgnored()
{
    const QImage plain = loadPicture(QStringLiteral("545.png"));
    QImage padded(plain.width(), plain.height() + 12, QImage::Format_RGBA8888);
    // The twelve new rows take a colour from the middle of the picture's second row, so the
    // padding resembles the paper around the writing.
    padded.fill(plain.pixelColor(plain.width() / 2, 1));
    // Both images are RGBA8888 and equally wide, so their scan lines are equally long and can be
    // copied whole.
    for (int y = 0; y < plain.height(); ++y)
        std::memcpy(padded.scanLine(y + 12), plain.constScanLine(y), plain.bytesPerLine());
    // The ruled picture starts as a copy of the padded one. The two then have the same size and
    // differ in nothing but rows 2 to 4, so the crops can be compared directly.
    QImage ruled = padded.copy();
    for (int y = 2; y < 5; ++y)
        for (int x = 0; x < ruled.width(); ++x)
            ruled.setPixelColor(x, y, QColor(40, 35, 30));

    const PixelView a = viewOf(padded);
    const PixelView b = viewOf(ruled);
    const line::PreparedLine first =
        line::Prepare(a.data, a.width, a.height, a.channels, a.stride, MaxImagePixels);
    const line::PreparedLine second =
        line::Prepare(b.data, b.width, b.height, b.channels, b.stride, MaxImagePixels);
    QCOMPARE(second.status, line::Status::Ok);
    // The crop has to start below the ruling, whose last row is 4. Equality with the first crop
    // alone would not show that if both had started higher.
    QVERIFY2(second.crop.y >= 5, qPrintable(QString::number(second.crop.y)));
    QCOMPARE(second.crop.y, first.crop.y);
    QCOMPARE(second.crop.height, first.crop.height);
    QCOMPARE(second.crop.width, first.crop.width);
    QCOMPARE(m_recognizer->Read(b).digits, m_recognizer->Read(a).digits);
}

void TestRecognizer::otherWritingHoldsNoNumeral_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"market", "ledger", "date", "ledger-book", "silver-dollars", "payment", "balance"})
        QTest::newRow(name) << QString::fromLatin1(name) + QStringLiteral(".png");
}

// Words written beside amounts, and no numeral, are read as none.
void TestRecognizer::otherWritingHoldsNoNumeral()
{
    QFETCH(QString, name);
    const QImage picture =
        QImage(OtherWritingDir + u'/' + name).convertToFormat(QImage::Format_RGBA8888);
    QVERIFY(!picture.isNull());
    // Here the exception is the passing path. A returned reading reaches QFAIL, and the message is
    // compared in full so that a refusal for some other reason does not pass for "no numeral".
    try {
        const Reading reading = m_recognizer->Read(viewOf(picture));
        QFAIL(qPrintable(QStringLiteral("read as ") + QString::fromStdString(reading.digits)));
    } catch (const RecognitionError &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("no numeral found in the picture"));
    }
}

void TestRecognizer::samePictureInEveryLayout_data()
{
    // How each gray level v is laid out: gray, RGB, opaque RGBA, or black ink whose alpha makes
    // v over white; rows padded with stray bytes.
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("inAlpha");
    QTest::addColumn<int>("padding");
    QTest::newRow("gray, padded rows") << 1 << false << 7;
    QTest::newRow("RGB, padded rows") << 3 << false << 5;
    QTest::newRow("RGBA, opaque") << 4 << false << 0;
    QTest::newRow("RGBA, ink in alpha, padded rows") << 4 << true << 12;
}

void TestRecognizer::samePictureInEveryLayout()
{
    QFETCH(int, channels);
    QFETCH(bool, inAlpha);
    QFETCH(int, padding);
    const QImage gray =
        loadPicture(QStringLiteral("545.png")).convertToFormat(QImage::Format_Grayscale8);
    const int width = gray.width();
    const std::size_t stride = static_cast<std::size_t>(width) * channels + padding;
    // The stray value fills the padding at the end of each row, as the loops below overwrite just
    // the pixels. Code that took the rows as packed would read these bytes and shift each
    // following row.
    std::vector<std::uint8_t> pixels(stride * gray.height(), 0x5a);
    for (int y = 0; y < gray.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t v = gray.constScanLine(y)[x];
            std::uint8_t *p = pixels.data() + stride * y + static_cast<std::size_t>(x) * channels;
            if (inAlpha) {
                p[0] = p[1] = p[2] = 0;
                // Black at this alpha over white comes out as v again: a level of 90 gives alpha
                // 165, and 255 - 165 is 90.
                p[3] = static_cast<std::uint8_t>(255 - v);
                continue;
            }
            // At most three channels receive the gray level, since the fourth is alpha and is set
            // to opaque below.
            for (int c = 0; c < std::min(channels, 3); ++c)
                p[c] = v;
            if (channels == 4)
                p[3] = 255;
        }
    }
    const line::PreparedLine expected =
        line::Prepare(gray.constBits(), width, gray.height(), 1,
                      static_cast<std::size_t>(gray.bytesPerLine()), MaxImagePixels);
    const line::PreparedLine got =
        line::Prepare(pixels.data(), width, gray.height(), channels, stride, MaxImagePixels);
    QCOMPARE(got.status, line::Status::Ok);
    // The gray picture is compared as well as the final input, which tells a fault in reading the
    // layout from one in the later scaling.
    QVERIFY(got.gray == expected.gray);
    QVERIFY(got.input == expected.input);
    QCOMPARE(got.crop.x, expected.crop.x);
    QCOMPARE(got.crop.width, expected.crop.width);
}

// The width and channel columns replace what the image would report, and strideCut shortens the
// rows by that many bytes. Each case can thus misdescribe real pixels in one respect at a time.
void TestRecognizer::refusedPixels_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("strideCut");
    QTest::addColumn<QString>("message");

    const QImage line = loadPicture(QStringLiteral("542.png"));
    const QString none = QStringLiteral("no numeral found in the picture");
    QTest::newRow("white") << filled(300, 90, Qt::white) << 4 << 300 << 0 << none;
    QTest::newRow("one pixel") << filled(1, 1, Qt::black) << 4 << 1 << 0 << none;
    QTest::newRow("even gray") << filled(200, 60, QColor(120, 110, 90)) << 4 << 200 << 0 << none;
    // Ink held in the colour channels does not count when its alpha is 0: over white the whole
    // picture is blank.
    QTest::newRow("black ink, all transparent")
        << filled(200, 60, QColor(0, 0, 0, 0)) << 4 << 200 << 0 << none;
    // A line one pixel high and 120 long, a mere 10 levels darker than its paper in each channel,
    // has to be taken as no ink.
    QImage faint = filled(200, 60, QColor(200, 190, 160));
    for (int x = 40; x < 160; ++x)
        faint.setPixelColor(x, 30, QColor(190, 180, 150));
    QTest::newRow("faint marks") << faint << 4 << 200 << 0 << none;
    QTest::newRow("no width") << line << 4 << 0 << 0 << QStringLiteral("the picture has no pixels");
    QTest::newRow("two channels")
        << line << 2 << line.width() << 0
        << QStringLiteral("the picture cannot be read: its pixels have 2 channels, not 1, 3 or 4");
    // Half the width keeps five bytes a pixel within the real row: 2.5 times the image's width
    // against the 4 it has. The channel count is then the one thing wrong with the view.
    QTest::newRow("five channels")
        << line << 5 << line.width() / 2 << 0
        << QStringLiteral("the picture cannot be read: its pixels have 5 channels, not 1, 3 or 4");
    QTest::newRow("short rows")
        << line << 4 << line.width() << 1
        << QStringLiteral("the picture cannot be read: its rows are shorter than its width");
}

void TestRecognizer::refusedPixels()
{
    QFETCH(QImage, image);
    QFETCH(int, channels);
    QFETCH(int, width);
    QFETCH(int, strideCut);
    QFETCH(QString, message);
    PixelView view = viewOf(image);
    view.channels = channels;
    view.width = width;
    // For the short rows case this is one byte less than the pixels need. The other cases take the
    // image's own stride below, so that they are not refused for their rows first.
    view.stride = static_cast<std::size_t>(width) * channels - strideCut;
    if (strideCut == 0)
        view.stride = static_cast<std::size_t>(image.bytesPerLine());
    try {
        const Reading reading = m_recognizer->Read(view);
        QFAIL(qPrintable(QStringLiteral("read as ") + QString::fromStdString(reading.digits)));
    } catch (const RecognitionError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

// The size is checked before the pixels are touched: the view lends only one row here.
void TestRecognizer::largePictureRefusedBeforeReading()
{
    const std::vector<std::uint8_t> row(8000, 255);
    // Both sizes lie just above forty million pixels, 40,008,000 and 40,000,001, one through its
    // height and one through its width alone. Code that read the pixels first would run past the
    // 8000 bytes lent.
    for (const auto &[width, height] : {std::pair{8000, 5001}, std::pair{40'000'001, 1}}) {
        const PixelView view{row.data(), width, height, 1, static_cast<std::size_t>(width)};
        QVERIFY_THROWS_EXCEPTION(RecognitionError, m_recognizer->Read(view));
        const line::PreparedLine prepared =
            line::Prepare(view.data, width, height, 1, view.stride, MaxImagePixels);
        QCOMPARE(prepared.status, line::Status::TooLarge);
        // An empty gray buffer shows that the refusal came before the picture was converted.
        QVERIFY(prepared.gray.empty());
    }
}

void TestRecognizer::ctcDecoding_data()
{
    // Each frame is written as the class it favours: '-' the blank, '0' to '9' the digits.
    QTest::addColumn<QString>("frames");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QList<int>>("spans");
    // The logits laid out classes by frames, as the line model gives them to the product, or
    // frames by classes, as the training script holds them.
    QTest::addColumn<bool>("classesByFrames");
    const struct
    {
        const char *name;
        const char *frames;
        const char *digits;
        // Two numbers for each glyph, its first frame and the frame after its last. The spans
        // cover the line without gaps, and blanks between glyphs are shared out: in "9----0" the 9
        // has frames 0 to 2 and the 0 has 3 to 5.
        QList<int> spans;
    } cases[] = {
        {"all blank", "------", "", {}},
        {"one digit", "--3---", "3", {0, 6}},
        {"repeats merge", "-11-2-", "12", {0, 4, 4, 6}},
        {"blank splits a double", "1-1---", "11", {0, 2, 2, 6}},
        {"adjacent digits", "--70--", "70", {0, 3, 3, 6}},
        {"first and last frame", "9----0", "90", {0, 3, 3, 6}},
    };
    for (const bool classesByFrames : {true, false}) {
        for (const auto &row : cases) {
            QTest::addRow("%s, %s", row.name,
                          classesByFrames ? "classes by frames" : "frames by classes")
                << QString::fromLatin1(row.frames) << QString::fromLatin1(row.digits) << row.spans
                << classesByFrames;
        }
    }
}

void TestRecognizer::ctcDecoding()
{
    QFETCH(QString, frames);
    QFETCH(QString, digits);
    QFETCH(QList<int>, spans);
    QFETCH(bool, classesByFrames);
    // The favoured class at 4 and the others at 0.
    const std::size_t frameCount = static_cast<std::size_t>(frames.size());
    // The value for frame t and class k lies at t * frameStride + k * classStride. With 6 frames
    // and 11 classes, class 3 in frame 1 is at 3 * 6 + 1 = 19 laid out classes by frames, and at
    // 11 + 3 = 14 frames by classes.
    const std::size_t frameStride = classesByFrames ? 1 : line::ClassCount;
    const std::size_t classStride = classesByFrames ? frameCount : 1;
    std::vector<float> logits(frameCount * line::ClassCount, 0.f);
    for (std::size_t t = 0; t < frameCount; ++t) {
        // Class 0 is the blank, so each digit sits one class higher: '3' is class 4.
        const int favoured =
            frames[qsizetype(t)] == '-' ? 0 : frames[qsizetype(t)].digitValue() + 1;
        logits[t * frameStride + std::size_t(favoured) * classStride] = 4.f;
    }
    const std::vector<line::DecodedGlyph> glyphs =
        line::DecodeCtc(logits.data(), static_cast<int>(frameCount), frameStride, classStride);
    QString got;
    QList<int> gotSpans;
    // The "11" of the merging case must still give the confidence of a single frame. A product
    // over its two frames would be about 0.714 and fail the check below.
    for (const line::DecodedGlyph &glyph : glyphs) {
        got += QChar('0' + glyph.digit);
        gotSpans << glyph.firstFrame << glyph.endFrame;
        // e^4 / (e^4 + 10)
        QVERIFY(std::abs(glyph.confidence - 0.84520f) < 1e-4f);
    }
    QCOMPARE(got, digits);
    QCOMPARE(gotSpans, spans);
}

namespace {

// Output frames written as the class each favours: '-' the blank at 0.9985, '0' to '9' that
// digit at 0.9985, and 'a' to 'j' the digits 0 to 9 faint, at 0.3 against a blank of 0.6985.
std::vector<float> framesToLogits(const QString &frames)
{
    std::vector<float> logits(std::size_t(line::ClassCount) * line::FrameCount);
    for (int t = 0; t < line::FrameCount; ++t) {
        const QChar c = t < frames.size() ? frames[t] : QChar('-');
        std::array<float, line::ClassCount> p;
        // A small floor for the classes not named, which keeps the logarithm below finite. Ten of
        // them make 0.0015, which with 0.9985 adds up to 1.
        p.fill(0.00015f);
        if (c == '-') {
            p[0] = 0.9985f;
        } else if (c.isDigit()) {
            p[std::size_t(c.digitValue() + 1)] = 0.9985f;
        } else {
            p[0] = 0.6985f;
            // The letter gives the digit and the digit its class: 'i' is a faint 8, in class 9.
            // The blank still wins such a frame, so plain decoding drops the glyph while its trace
            // stays in the output.
            p[std::size_t(c.toLatin1() - 'a' + 1)] = 0.3f;
        }
        // Logarithms of probabilities that add up to 1 come back unchanged from a softmax, so the
        // frames carry the values written above.
        for (int k = 0; k < line::ClassCount; ++k)
            logits[std::size_t(k) * line::FrameCount + std::size_t(t)] = std::log(p[std::size_t(k)]);
    }
    return logits;
}

} // namespace

void TestRecognizer::ctcOfProbabilities_data()
{
    // Frames given as probabilities, frame by frame, class 0 the blank; the expected
    // probability summed by hand over the alignments (0 when the frames cannot give the labels).
    QTest::addColumn<QList<double>>("probabilities");
    QTest::addColumn<int>("classes");
    QTest::addColumn<QList<int>>("labels");
    QTest::addColumn<double>("expected");
    // Two frames of two classes, all equally likely. Each of the four paths has probability 0.25,
    // so the expected values below count the paths that give the labels.
    const QList<double> even{0.5, 0.5, 0.5, 0.5};
    QTest::newRow("blank throughout") << even << 2 << QList<int>{} << 0.25;
    QTest::newRow("one label in two frames: 1-, -1, 11") << even << 2 << QList<int>{1} << 0.75;
    QTest::newRow("a repeated label needs a blank between") << even << 2 << QList<int>{1, 1} << 0.0;
    QTest::newRow("a part of a frame left over is dropped")
        << QList<double>{0.5, 0.5, 0.5, 0.5, 0.9} << 2 << QList<int>{1} << 0.75;
    QTest::newRow("a label out of range") << even << 2 << QList<int>{2} << 0.0;
    QTest::newRow("one class only") << even << 1 << QList<int>{} << 0.0;
    // Three frames, with the label likely in the middle one alone. For one label the paths 1--,
    // -1-, --1, 11-, -11 and 111 give 0.009 + 0.729 + 0.009 + 0.081 + 0.081 + 0.009 = 0.918. For
    // the label twice, 1-1 gives 0.1 * 0.1 * 0.1 = 0.001.
    const QList<double> uneven{0.9, 0.1, 0.1, 0.9, 0.9, 0.1};
    QTest::newRow("six alignments of one label in three frames")
        << uneven << 2 << QList<int>{1} << 0.918;
    QTest::newRow("a repeated label in three frames: only 1-1")
        << uneven << 2 << QList<int>{1, 1} << 0.001;
}

void TestRecognizer::ctcOfProbabilities()
{
    QFETCH(QList<double>, probabilities);
    QFETCH(int, classes);
    QFETCH(QList<int>, labels);
    QFETCH(double, expected);
    const line::CtcFrames frames = line::CtcFrames::FromProbabilities(
        std::vector<double>(probabilities.begin(), probabilities.end()), classes);
    const std::vector<int> sequence(labels.begin(), labels.end());
    const double score = frames.LogProbability(sequence);
    // An expected 0 stands for an impossible case, whose logarithm is not finite. The score must
    // then equal the library's own value for it, while the others are compared within a tolerance.
    if (expected == 0)
        QCOMPARE(score, line::CtcFrames::Unlikely());
    else
        QVERIFY2(std::abs(score - std::log(expected)) < 1e-12, qPrintable(QString::number(score)));
}

void TestRecognizer::droppedGlyphMakesTheLineDoubtful_data()
{
    // Four glyphs of ink, each half as wide as the line is high: a crop of 200 by 100 pixels
    // drawn twice as wide, 128 by 32, 32 frames of ink. Each member network's frames are
    // separated by '|'.
    QTest::addColumn<QString>("frames");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<bool>("doubtful");
    // Where in the reading the lost glyph belongs, counted from 0. Beside an equal digit two
    // places can be right: a 6 put into 265 at 1 or at 2 gives 2665 either way. An empty list
    // leaves the place unchecked.
    QTest::addColumn<QList<int>>("missingAt");
    // The glyphs peak at frames 3, 11, 19 and 27, eight apart, which is what a quarter of the 32
    // frames of ink leaves to each of them.
    const QString fourGlyphs = QStringLiteral("---1-------2-------3-------4---");
    QTest::newRow("four glyphs, each in its place")
        << fourGlyphs << "1234" << false << QList<int>{};
    // Repeated frames merge unless a blank parts them, so the unbroken run decodes to a single 0
    // although it spans the room of three glyphs.
    QTest::newRow("three zeros read as one: 3000 as 30")
        << QStringLiteral("---3-------000000000000000000--") << "30" << true << QList<int>{1, 2};
    QTest::newRow("the last glyph faint: 1168 as 116")
        << QStringLiteral("---1-------1-------6-------ii--") << "116" << true << QList<int>{3};
    QTest::newRow("the first glyph faint: 1168 as 168")
        << QStringLiteral("---bb------1-------6-------8---") << "168" << true << QList<int>{0};
    QTest::newRow("a glyph between faint: 2665 as 265")
        << QStringLiteral("---2-------6-------gg------5---") << "265" << true << QList<int>{1, 2};
    QTest::newRow("three members, each in its place")
        << fourGlyphs + u'|' + fourGlyphs + u'|' + QStringLiteral("--1-------2-------3-------4----")
        << "1234" << false << QList<int>{};
    // The members disagree, and the reading two of them share is expected, yet marked doubtful
    // because of the third.
    QTest::newRow("one member of three reads 3000 as 30")
        << QStringLiteral("---3-------000000000000000000--|---3----0-----0-----0----------|"
                          "---3-----0-----0-----0--------")
        << "3000" << true << QList<int>{};
    QTest::newRow("two members of three read a glyph the other drops")
        << QStringLiteral("---1-------1-------6-------8---|---1-------1-------6-----------|"
                          "--1-------1-------6-------8----")
        << "1168" << true << QList<int>{};
}

// A line is judged by its model's output alone: a glyph dropped leaves a reading one glyph
// longer almost as likely, or room where a glyph would fit, and member networks that read the
// line otherwise leave their reading. Where they disagree, the reading likeliest to them all
// is the one read.
void TestRecognizer::droppedGlyphMakesTheLineDoubtful()
{
    QFETCH(QString, frames);
    QFETCH(QString, reading);
    QFETCH(bool, doubtful);
    QFETCH(QList<int>, missingAt);
    std::vector<float> logits;
    const QStringList members = frames.split(u'|');
    // The members' blocks are laid one after another. The pointer to them is taken after the loop,
    // since insert may move the vector's storage.
    for (const QString &member : members) {
        const std::vector<float> block = framesToLogits(member);
        logits.insert(logits.end(), block.begin(), block.end());
    }
    const line::LineOutput output{logits.data(), std::size_t(members.size())};
    const line::LineJudgement judgement = line::JudgeLine(output, 200, 100, 128, 32);
    QString read;
    // The judgement names a member, and the reading is what that member's block decodes to. The
    // strides of 1 and FrameCount match the classes by frames layout framesToLogits writes.
    for (const line::DecodedGlyph &glyph :
         line::DecodeCtc(output.member(judgement.member), line::FrameCount, 1, line::FrameCount))
        read += QChar('0' + glyph.digit);
    QCOMPARE(read, reading);
    QVERIFY(judgement.probability >= 0 && judgement.probability <= 1);
    // Tested in both directions: a faultless line must not fall below the threshold, just as a
    // damaged one must.
    QVERIFY2((judgement.probability < line::DoubtfulBelow()) == doubtful,
             qPrintable(QString::number(judgement.probability)));
    if (!missingAt.isEmpty())
        QVERIFY2(missingAt.contains(judgement.missingAt),
                 qPrintable(QString::number(judgement.missingAt)));
}

namespace {

// The test table carries these as ints and the test casts them back. What the amount means depends
// on the defect; RulingThrough ignores it.
enum class Defect { Turned, Low, RulingThrough, TightTop, TightBottom, TightLeft, TightRight };

// The picture as a bad capture of it: turned by @p amount degrees, scaled to @p amount pixels
// high, a ruling line through it, or @p amount pixels cut off one side.
QImage withDefect(const QImage &clean, Defect defect, int amount)
{
    // The top left pixel is taken as the paper's colour, or white when it is fully transparent.
    // Pictures with ink in alpha thus get a background as well.
    const QColor paper = clean.pixelColor(0, 0).alpha() == 0 ? QColor(Qt::white)
                                                             : clean.pixelColor(0, 0);
    QImage flat(clean.size(), QImage::Format_RGBA8888);
    flat.fill(paper);
    // Drawn over the paper, the picture loses its transparency, so each defect below works on
    // opaque pixels.
    QPainter(&flat).drawImage(0, 0, clean);
    switch (defect) {
    case Defect::Turned: {
        // Turning enlarges the image to hold its corners and leaves the new areas transparent. It
        // is drawn onto paper again below, so the corners do not show up as an edge.
        const QImage turned =
            flat.transformed(QTransform().rotate(amount), Qt::SmoothTransformation);
        QImage out(turned.size(), QImage::Format_RGBA8888);
        out.fill(paper);
        QPainter(&out).drawImage(0, 0, turned);
        return out;
    }
    case Defect::Low:
        return flat.scaledToHeight(amount, Qt::SmoothTransformation);
    case Defect::RulingThrough: {
        QPainter painter(&flat);
        // The ruling grows with the picture but stays at least 2 pixels thick: a picture 90 high
        // gets 3, one 60 high gets 2.
        painter.setPen(QPen(QColor(60, 50, 40), std::max(2, flat.height() / 30)));
        painter.drawLine(0, flat.height() / 2, flat.width(), flat.height() / 2);
        return flat;
    }
    case Defect::TightTop:
        return flat.copy(0, amount, flat.width(), flat.height() - amount);
    case Defect::TightBottom:
        return flat.copy(0, 0, flat.width(), flat.height() - amount);
    case Defect::TightLeft:
        return flat.copy(amount, 0, flat.width() - amount, flat.height());
    case Defect::TightRight:
        return flat.copy(0, 0, flat.width() - amount, flat.height());
    }
    return flat;
}

} // namespace

void TestRecognizer::captureDefectsReadOrDoubtful_data()
{
    QTest::addColumn<int>("defect");
    QTest::addColumn<int>("amount");
    QTest::newRow("turned 10 degrees") << int(Defect::Turned) << 10;
    QTest::newRow("turned -10 degrees") << int(Defect::Turned) << -10;
    QTest::newRow("turned 15 degrees") << int(Defect::Turned) << 15;
    QTest::newRow("turned -15 degrees") << int(Defect::Turned) << -15;
    QTest::newRow("16 pixels high") << int(Defect::Low) << 16;
    QTest::newRow("12 pixels high") << int(Defect::Low) << 12;
    QTest::newRow("a ruling line through the row") << int(Defect::RulingThrough) << 0;
    QTest::newRow("cut 5 pixels too tight at the top") << int(Defect::TightTop) << 5;
    QTest::newRow("cut 5 pixels too tight at the bottom") << int(Defect::TightBottom) << 5;
    QTest::newRow("cut 5 pixels too tight at the left") << int(Defect::TightLeft) << 5;
    QTest::newRow("cut 5 pixels too tight at the right") << int(Defect::TightRight) << 5;
}

// Every validation line captured badly is read as well as its clean picture, or marked
// doubtful. The aim is no unmarked wrong number at all; the shipped model leaves at most 3 of
// the 116 lines of a defect wrong and unmarked where the clean picture was read right or marked,
// and this guards that.
void TestRecognizer::captureDefectsReadOrDoubtful()
{
    QFETCH(int, defect);
    QFETCH(int, amount);
    const QList<LabelledLine> lines = readCsv(DataDir + QStringLiteral("/val.csv"));
    // A refused picture becomes an empty reading, which the lambda below never counts as wrong and
    // unmarked.
    const auto readingOf = [&](const QImage &picture) {
        try {
            return m_recognizer->Read(viewOf(picture));
        } catch (const RecognitionError &) {
            return Reading{}; // refused: nothing to copy
        }
    };
    // The harmful outcome: digits that are wrong and carry no warning. An empty or a doubtful
    // reading is not counted, whatever the label says.
    const auto wrongAndUnmarked = [](const Reading &reading, const QString &label) {
        return !reading.digits.empty() && reading.digits != label.toStdString() &&
               !reading.doubtful();
    };
    int right = 0;
    int marked = 0;
    QStringList worse;
    for (const LabelledLine &line : lines) {
        const QImage clean = loadPicture(line.name);
        const Reading reading = readingOf(withDefect(clean, Defect(defect), amount));
        right += reading.digits == line.label.toStdString();
        // Wrong but harmless: the reading was doubtful or the picture refused. Together with right
        // it leaves the wrong and unmarked lines as the remainder logged below.
        marked += reading.digits != line.label.toStdString() && !wrongAndUnmarked(reading, line.label);
        // The clean picture is read just for lines already found wrong and unmarked, which spares
        // a second reading for the others. A line the model also gets wrong without a warning when
        // clean is not blamed on the defect.
        if (wrongAndUnmarked(reading, line.label) && !wrongAndUnmarked(readingOf(clean), line.label))
            worse << line.name + QStringLiteral(": ") + line.label + QStringLiteral(" read as ") +
                         QString::fromStdString(reading.digits);
    }
    qInfo("%lld lines: %d right, %d wrong and marked or refused, %d wrong and unmarked; %lld of "
          "these worse than the clean picture: %s",
          static_cast<long long>(lines.size()), right, marked, int(lines.size()) - right - marked,
          static_cast<long long>(worse.size()), qPrintable(worse.join(QStringLiteral("; "))));
    QVERIFY2(worse.size() <= 3, qPrintable(worse.join(QStringLiteral("; "))));
}

// A line written light on dark reads as the same line dark on light.
void TestRecognizer::lightOnDarkReadAsDarkOnLight()
{
    const QList<LabelledLine> lines = readCsv(DataDir + QStringLiteral("/val.csv"));
    int same = 0;
    for (const LabelledLine &line : lines) {
        // Cutting 0 pixels removes nothing; the call is there to lay the picture on opaque paper.
        // invertPixels leaves alpha as it is by default, so a transparent background would not
        // turn dark.
        const QImage clean = withDefect(loadPicture(line.name), Defect::TightTop, 0);
        // The two images share their pixels until invertPixels detaches this one, so clean keeps
        // the original colours.
        QImage inverted = clean;
        inverted.invertPixels();
        const PixelView a = viewOf(clean);
        const PixelView b = viewOf(inverted);
        const line::PreparedLine light = line::Prepare(b.data, b.width, b.height, b.channels,
                                                       b.stride, MaxImagePixels);
        // Checks the detection itself, so that equal readings below cannot come from a line whose
        // inversion went unnoticed.
        QVERIFY(light.inverted);
        // A refusal gives its message in place of digits. Two pictures refused for the same reason
        // then count as the same, while a refusal against a reading does not.
        const auto digitsOf = [&](const PixelView &view) {
            try {
                return m_recognizer->Read(view).digits;
            } catch (const RecognitionError &error) {
                return std::string(error.what());
            }
        };
        same += digitsOf(b) == digitsOf(a);
    }
    QCOMPARE(same, int(lines.size()));
}

// Pictures are drawn with QPainter: a GUI application, offscreen in the tests.
QTEST_MAIN(TestRecognizer)
#include "tst_recognizer.moc"

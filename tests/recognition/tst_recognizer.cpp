// SPDX-License-Identifier: MIT
#include "LineFigures.h"
#include "LinePreprocess.h"
#include "LinePreprocessC.h"
#include "Recognizer.h"

#include <QFile>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace quenzar::recognition;

namespace {

const QString DataDir = QStringLiteral(QUENZAR_RECOGNITION_DATA);
const QString FixtureDir = QStringLiteral(QUENZAR_RECOGNITION_FIXTURES);
const QString OtherWritingDir = QStringLiteral(QUENZAR_RECOGNITION_OTHER_WRITING);

QImage LoadPicture(const QString &name)
{
    QImage image(DataDir + QStringLiteral("/images/") + name);
    return image.convertToFormat(QImage::Format_RGBA8888);
}

PixelView ViewOf(const QImage &image)
{
    int channels = 4;
    if (image.format() == QImage::Format_Grayscale8)
        channels = 1;
    else if (image.format() == QImage::Format_RGB888)
        channels = 3;
    return {image.constBits(), image.width(), image.height(), channels,
            static_cast<std::size_t>(image.bytesPerLine())};
}

struct LabelledLine
{
    QString name;
    QString label;
    QStringList extra;
};

QList<LabelledLine> ReadCsv(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot open %s", qPrintable(path));
    QList<LabelledLine> lines;
    file.readLine();
    while (!file.atEnd()) {
        const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(',');
        if (fields.size() >= 2)
            lines.append({fields[0], fields[1], fields.mid(2)});
    }
    return lines;
}

QImage Filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

} // namespace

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
    void samePictureInEveryLayout_data();
    void samePictureInEveryLayout();
    void otherWritingHoldsNoNumeral_data();
    void otherWritingHoldsNoNumeral();

    void refusedPixels_data();
    void refusedPixels();
    void largePictureRefusedBeforeReading();

    void ctcDecoding_data();
    void ctcDecoding();

private:
    std::unique_ptr<Recognizer> recognizer_;
};

void TestRecognizer::initTestCase()
{
    recognizer_ = std::make_unique<Recognizer>();
}

void TestRecognizer::preparedAsTrainingPreparedIt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("geometry");
    for (const LabelledLine &line : ReadCsv(FixtureDir + QStringLiteral("/prepared.csv")))
        QTest::newRow(qPrintable(line.name)) << line.name << line.extra.value(0).split(' ');
}

// The training script prepared these lines through the C entry point; the library must still
// prepare them byte for byte alike, through both of its doors.
void TestRecognizer::preparedAsTrainingPreparedIt()
{
    QFETCH(QString, name);
    QFETCH(QStringList, geometry);
    const QImage picture = LoadPicture(name);
    QVERIFY(!picture.isNull());
    const PixelView view = ViewOf(picture);
    const line::PreparedLine prepared = line::Prepare(view.data, view.width, view.height,
                                                      view.channels, view.stride, MaxImagePixels);
    QCOMPARE(prepared.status, line::Status::Ok);

    const QImage expected(FixtureDir + QStringLiteral("/prepared-") + name.section('.', 0, 0) +
                          QStringLiteral(".png"));
    QCOMPARE(expected.format(), QImage::Format_Grayscale8);
    QCOMPARE(expected.width(), line::InputWidth);
    QCOMPARE(expected.height(), line::InputHeight);
    for (int y = 0; y < line::InputHeight; ++y) {
        const auto *row = prepared.input.data() + static_cast<std::size_t>(y) * line::InputWidth;
        QVERIFY2(std::memcmp(row, expected.constScanLine(y), line::InputWidth) == 0,
                 qPrintable(QStringLiteral("row %1 differs").arg(y)));
    }
    const QList<int> got = {prepared.crop.x,      prepared.crop.y,      prepared.crop.width,
                            prepared.crop.height, prepared.scaledWidth, prepared.scaledHeight,
                            prepared.offsetY,     prepared.inkThreshold};
    QCOMPARE(geometry.size(), got.size());
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], geometry[i].toInt());

    std::vector<unsigned char> viaC(prepared.input.size());
    int cGeometry[8] = {};
    QCOMPARE(quenzar_prepare_line(view.data, view.width, view.height, view.channels,
                                  static_cast<long long>(view.stride), viaC.data(), cGeometry),
             0);
    QVERIFY(viaC == prepared.input);
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(cGeometry[i], got[i]);
}

void TestRecognizer::logitsAsTrainingComputedThem()
{
    QFile file(FixtureDir + QStringLiteral("/logits.f32"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QList<LabelledLine> lines = ReadCsv(FixtureDir + QStringLiteral("/prepared.csv"));
    const std::size_t perLine = static_cast<std::size_t>(line::ClassCount) * line::FrameCount;
    QCOMPARE(static_cast<std::size_t>(bytes.size()), lines.size() * perLine * sizeof(float));
    const auto *expected = reinterpret_cast<const float *>(bytes.constData());

    float worst = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QImage picture = LoadPicture(lines[i].name);
        const PixelView view = ViewOf(picture);
        const line::PreparedLine prepared = line::Prepare(
            view.data, view.width, view.height, view.channels, view.stride, MaxImagePixels);
        const std::vector<float> logits = recognizer_->Logits(prepared.input);
        QCOMPARE(logits.size(), perLine);
        for (std::size_t k = 0; k < perLine; ++k)
            worst = std::max(worst, std::abs(logits[k] - expected[i * perLine + k]));
    }
    qInfo("largest difference from the training's logits: %g", static_cast<double>(worst));
    QVERIFY2(worst <= 1e-4f, qPrintable(QString::number(worst)));
}

void TestRecognizer::validationFigures()
{
    const QList<LabelledLine> lines = ReadCsv(DataDir + QStringLiteral("/val.csv"));
    QVERIFY(!lines.isEmpty());
    double cer = 0;
    int exact = 0;
    for (const LabelledLine &line : lines) {
        const QImage picture = LoadPicture(line.name);
        std::string digits;
        try {
            digits = recognizer_->Read(ViewOf(picture)).digits;
        } catch (const RecognitionError &) {
        }
        const std::string label = line.label.toStdString();
        cer += static_cast<double>(EditDistance(digits, label)) / static_cast<double>(label.size());
        exact += digits == label;
    }
    cer /= lines.size();
    const double accuracy = static_cast<double>(exact) / lines.size();
    qInfo("validation: CER %.4f, sequence accuracy %.4f over %lld lines", cer, accuracy,
          static_cast<long long>(lines.size()));
    QVERIFY2(cer <= 0.05, qPrintable(QString::number(cer)));
    QVERIFY2(accuracy >= 0.80, qPrintable(QString::number(accuracy)));
}

// Each glyph's box lies in the picture, holds ink, and the boxes run left to right.
void TestRecognizer::glyphsDescribeTheirInk()
{
    const QImage picture = LoadPicture(QStringLiteral("542.png"));
    Reading reading;
    try {
        reading = recognizer_->Read(ViewOf(picture));
    } catch (const RecognitionError &error) {
        QFAIL(error.what());
    }
    QVERIFY(!reading.digits.empty());
    QCOMPARE(reading.glyphs.size(), reading.digits.size());
    int previousCentre = -1;
    for (std::size_t i = 0; i < reading.glyphs.size(); ++i) {
        const Glyph &glyph = reading.glyphs[i];
        QCOMPARE(glyph.digit, reading.digits[i] - '0');
        QVERIFY(glyph.confidence > 0 && glyph.confidence <= 1);
        QVERIFY(glyph.box.x >= 0 && glyph.box.y >= 0 && glyph.box.width > 0 &&
                glyph.box.height > 0);
        QVERIFY(glyph.box.x + glyph.box.width <= picture.width());
        QVERIFY(glyph.box.y + glyph.box.height <= picture.height());
        const int centre = glyph.box.x + glyph.box.width / 2;
        QVERIFY(centre > previousCentre);
        previousCentre = centre;
    }
    QCOMPARE(reading.confidence(), std::min_element(reading.glyphs.begin(), reading.glyphs.end(),
                                                    [](const Glyph &a, const Glyph &b) {
                                                        return a.confidence < b.confidence;
                                                    })
                                       ->confidence);
}

// A ledger's ruling drawn along the top of the cut-out changes nothing of the prepared line.
void TestRecognizer::rulingLineAtTheEdgeIgnored()
{
    const QImage plain = LoadPicture(QStringLiteral("545.png"));
    QImage padded(plain.width(), plain.height() + 12, QImage::Format_RGBA8888);
    padded.fill(plain.pixelColor(plain.width() / 2, 1));
    for (int y = 0; y < plain.height(); ++y)
        std::memcpy(padded.scanLine(y + 12), plain.constScanLine(y), plain.bytesPerLine());
    QImage ruled = padded.copy();
    for (int y = 2; y < 5; ++y)
        for (int x = 0; x < ruled.width(); ++x)
            ruled.setPixelColor(x, y, QColor(40, 35, 30));

    const PixelView a = ViewOf(padded);
    const PixelView b = ViewOf(ruled);
    const line::PreparedLine first =
        line::Prepare(a.data, a.width, a.height, a.channels, a.stride, MaxImagePixels);
    const line::PreparedLine second =
        line::Prepare(b.data, b.width, b.height, b.channels, b.stride, MaxImagePixels);
    QCOMPARE(second.status, line::Status::Ok);
    QVERIFY2(second.crop.y >= 5, qPrintable(QString::number(second.crop.y)));
    QCOMPARE(second.crop.y, first.crop.y);
    QCOMPARE(second.crop.height, first.crop.height);
    QCOMPARE(second.crop.width, first.crop.width);
    QCOMPARE(recognizer_->Read(b).digits, recognizer_->Read(a).digits);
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
    try {
        const Reading reading = recognizer_->Read(ViewOf(picture));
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
        LoadPicture(QStringLiteral("545.png")).convertToFormat(QImage::Format_Grayscale8);
    const int width = gray.width();
    const std::size_t stride = static_cast<std::size_t>(width) * channels + padding;
    std::vector<std::uint8_t> pixels(stride * gray.height(), 0x5a);
    for (int y = 0; y < gray.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t v = gray.constScanLine(y)[x];
            std::uint8_t *p = pixels.data() + stride * y + static_cast<std::size_t>(x) * channels;
            if (inAlpha) {
                p[0] = p[1] = p[2] = 0;
                p[3] = static_cast<std::uint8_t>(255 - v);
                continue;
            }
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
    QVERIFY(got.gray == expected.gray);
    QVERIFY(got.input == expected.input);
    QCOMPARE(got.crop.x, expected.crop.x);
    QCOMPARE(got.crop.width, expected.crop.width);
}

void TestRecognizer::refusedPixels_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("strideCut");
    QTest::addColumn<QString>("message");

    const QImage line = LoadPicture(QStringLiteral("542.png"));
    const QString none = QStringLiteral("no numeral found in the picture");
    QTest::newRow("white") << Filled(300, 90, Qt::white) << 4 << 300 << 0 << none;
    QTest::newRow("one pixel") << Filled(1, 1, Qt::black) << 4 << 1 << 0 << none;
    QTest::newRow("even gray") << Filled(200, 60, QColor(120, 110, 90)) << 4 << 200 << 0 << none;
    QTest::newRow("black ink, all transparent")
        << Filled(200, 60, QColor(0, 0, 0, 0)) << 4 << 200 << 0 << none;
    QImage faint = Filled(200, 60, QColor(200, 190, 160));
    for (int x = 40; x < 160; ++x)
        faint.setPixelColor(x, 30, QColor(190, 180, 150));
    QTest::newRow("faint marks") << faint << 4 << 200 << 0 << none;
    QTest::newRow("no width") << line << 4 << 0 << 0 << QStringLiteral("the picture has no pixels");
    QTest::newRow("two channels")
        << line << 2 << line.width() << 0
        << QStringLiteral("the picture cannot be read: its pixels have 2 channels, not 1, 3 or 4");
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
    PixelView view = ViewOf(image);
    view.channels = channels;
    view.width = width;
    view.stride = static_cast<std::size_t>(width) * channels - strideCut;
    if (strideCut == 0)
        view.stride = static_cast<std::size_t>(image.bytesPerLine());
    try {
        const Reading reading = recognizer_->Read(view);
        QFAIL(qPrintable(QStringLiteral("read as ") + QString::fromStdString(reading.digits)));
    } catch (const RecognitionError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

// The size is checked before the pixels are touched: the view lends only one row here.
void TestRecognizer::largePictureRefusedBeforeReading()
{
    const std::vector<std::uint8_t> row(8000, 255);
    for (const auto &[width, height] : {std::pair{8000, 5001}, std::pair{40'000'001, 1}}) {
        const PixelView view{row.data(), width, height, 1, static_cast<std::size_t>(width)};
        QVERIFY_THROWS_EXCEPTION(RecognitionError, recognizer_->Read(view));
        const line::PreparedLine prepared =
            line::Prepare(view.data, width, height, 1, view.stride, MaxImagePixels);
        QCOMPARE(prepared.status, line::Status::TooLarge);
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
    const std::size_t frameStride = classesByFrames ? 1 : line::ClassCount;
    const std::size_t classStride = classesByFrames ? frameCount : 1;
    std::vector<float> logits(frameCount * line::ClassCount, 0.f);
    for (std::size_t t = 0; t < frameCount; ++t) {
        const int favoured =
            frames[qsizetype(t)] == '-' ? 0 : frames[qsizetype(t)].digitValue() + 1;
        logits[t * frameStride + std::size_t(favoured) * classStride] = 4.f;
    }
    const std::vector<line::DecodedGlyph> glyphs =
        line::DecodeCtc(logits.data(), static_cast<int>(frameCount), frameStride, classStride);
    QString got;
    QList<int> gotSpans;
    for (const line::DecodedGlyph &glyph : glyphs) {
        got += QChar('0' + glyph.digit);
        gotSpans << glyph.firstFrame << glyph.endFrame;
        // e^4 / (e^4 + 10)
        QVERIFY(std::abs(glyph.confidence - 0.84520f) < 1e-4f);
    }
    QCOMPARE(got, digits);
    QCOMPARE(gotSpans, spans);
}

QTEST_GUILESS_MAIN(TestRecognizer)
#include "tst_recognizer.moc"

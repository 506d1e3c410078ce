// SPDX-License-Identifier: MIT
#include "ImageFile.h"
#include "PictureFixtures.h"

#include <QTest>

#include <span>

using namespace fixtures;
using quenzar::recognition::DecodedImage;
using quenzar::recognition::DecodeImageFile;
using quenzar::recognition::RecognitionError;

Q_DECLARE_METATYPE(fixtures::Bytes)
Q_DECLARE_METATYPE(fixtures::Pixels)

namespace {

Pixels flat(int width, int height, std::initializer_list<std::uint8_t> colour)
{
    Pixels pixels{width, height, int(colour.size()), {}};
    for (int i = 0; i < width * height; ++i)
        pixels.samples.insert(pixels.samples.end(), colour);
    return pixels;
}

// Gray and alpha samples as the decoder gives them: gray repeated into RGB, alpha kept.
Pixels grayAlphaAsRgba(const Pixels &pixels)
{
    Pixels rgba{pixels.width, pixels.height, 4, {}};
    for (std::size_t i = 0; i < pixels.samples.size(); i += 2)
        rgba.samples.insert(rgba.samples.end(), {pixels.samples[i], pixels.samples[i],
                                                 pixels.samples[i], pixels.samples[i + 1]});
    return rgba;
}

QString decodeError(const Bytes &bytes)
{
    try {
        DecodeImageFile(bytes);
    } catch (const RecognitionError &error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<decoded>");
}

Bytes text(const char *characters)
{
    return Bytes(characters, characters + std::strlen(characters));
}

// A lossless WebP whose own header declares another size.
Bytes withWebpSize(Bytes webp, std::uint32_t width, std::uint32_t height)
{
    // RIFF, size, WEBP, VP8L, chunk size, then the signature byte and 14 bits each of width - 1
    // and height - 1.
    const std::uint32_t bits = ((width - 1) & 0x3FFF) | (((height - 1) & 0x3FFF) << 14);
    for (int i = 0; i < 4; ++i)
        webp[21 + i] = std::uint8_t((bits >> (8 * i)) | (i == 3 ? webp[24] & 0xF0 : 0));
    return webp;
}

} // namespace

class TestImageFile : public QObject
{
    Q_OBJECT

private slots:
    void readsEachKind_data();
    void readsEachKind();
    void refusesEveryCutShortFile_data() { readsEachKind_data(); }
    void refusesEveryCutShortFile();
    void refusesHostileFiles_data();
    void refusesHostileFiles();
    void readsThePictureOfTheLargestSize();
    void turnsAJpegUprightAsItsExifSays_data();
    void turnsAJpegUprightAsItsExifSays();
};

void TestImageFile::readsEachKind_data()
{
    QTest::addColumn<Bytes>("file");
    QTest::addColumn<Pixels>("expected");
    // The largest difference allowed per sample: 0 for lossless files.
    QTest::addColumn<int>("tolerance");

    const Pixels rgba = Pattern(5, 3, 4);
    const Pixels rgb = Pattern(5, 3, 3);
    const Pixels gray = Pattern(5, 3, 1);
    const Pixels grayAlpha = Pattern(5, 3, 2);
    QTest::newRow("PNG RGBA") << Png(rgba) << rgba << 0;
    QTest::newRow("PNG RGB") << Png(rgb, {.colourType = 2}) << rgb << 0;
    QTest::newRow("PNG gray") << Png(gray, {.colourType = 0}) << gray << 0;
    QTest::newRow("PNG gray and alpha")
        << Png(grayAlpha, {.colourType = 4}) << grayAlphaAsRgba(grayAlpha) << 0;
    QTest::newRow("PNG 16-bit RGB") << Png(rgb, {.colourType = 2, .depth = 16}) << rgb << 0;
    QTest::newRow("PNG 16-bit gray") << Png(gray, {.colourType = 0, .depth = 16}) << gray << 0;
    const Pixels opaque = flat(3, 2, {10, 200, 30, 255});
    QTest::newRow("PNG 16-bit RGBA") << Png(opaque, {.colourType = 6, .depth = 16}) << opaque << 0;
    Pixels indices{4, 2, 1, {0, 1, 2, 3, 3, 2, 1, 0}};
    const Bytes palette{255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    Pixels paletted{4, 2, 3, {}};
    for (const std::uint8_t index : indices.samples)
        paletted.samples.insert(paletted.samples.end(), palette.begin() + index * 3,
                                palette.begin() + index * 3 + 3);
    QTest::newRow("PNG palette") << Png(indices, {.colourType = 3, .palette = palette}) << paletted
                                 << 0;
    const Pixels large = Pattern(11, 9, 4);
    QTest::newRow("PNG interlaced") << Png(large, {.interlaced = true}) << large << 0;

    const Pixels colour = flat(16, 8, {200, 120, 40});
    QTest::newRow("JPEG colour") << Jpeg(colour) << colour << 3;
    QTest::newRow("JPEG progressive") << Jpeg(colour, {.progressive = true}) << colour << 3;
    const Pixels grayJpeg = flat(16, 8, {90});
    QTest::newRow("JPEG gray") << Jpeg(grayJpeg, {.colours = JCS_GRAYSCALE}) << grayJpeg << 1;
    // Adobe's CMYK is stored inverted, so these samples are the colour's RGB and full black's
    // inversion.
    QTest::newRow("JPEG CMYK") << Jpeg(flat(16, 8, {200, 120, 40, 255}), {.colours = JCS_CMYK})
                               << colour << 3;

    QTest::newRow("WebP RGBA") << Webp(rgba) << rgba << 0;
    QTest::newRow("WebP RGB") << Webp(rgb) << rgb << 0;
}

void TestImageFile::readsEachKind()
{
    QFETCH(Bytes, file);
    QFETCH(Pixels, expected);
    QFETCH(int, tolerance);
    const DecodedImage image = DecodeImageFile(file);
    QCOMPARE(image.width, expected.width);
    QCOMPARE(image.height, expected.height);
    QCOMPARE(image.channels, expected.channels);
    QCOMPARE(image.pixels.size(), expected.samples.size());
    for (std::size_t i = 0; i < expected.samples.size(); ++i) {
        if (std::abs(int(image.pixels[i]) - int(expected.samples[i])) > tolerance)
            QFAIL(qPrintable(QStringLiteral("sample %1 is %2, not %3")
                                 .arg(i)
                                 .arg(image.pixels[i])
                                 .arg(expected.samples[i])));
    }
    const auto view = image.view();
    QCOMPARE(view.data, image.pixels.data());
    QCOMPARE(view.stride, std::size_t(expected.width * expected.channels));
}

void TestImageFile::refusesEveryCutShortFile()
{
    QFETCH(Bytes, file);
    // A PNG's pixels end before its closing chunk of 12 bytes, so a file cut there is whole.
    const bool png = file.size() > 8 && file[1] == 'P';
    const std::size_t whole = png ? file.size() - 12 : file.size();
    for (std::size_t length = 0; length < whole; ++length) {
        const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(length));
        const QString error = decodeError(cut);
        if (error == QStringLiteral("<decoded>"))
            QFAIL(qPrintable(QStringLiteral("the first %1 of %2 bytes were read as a picture")
                                 .arg(length)
                                 .arg(file.size())));
    }
}

void TestImageFile::refusesHostileFiles_data()
{
    QTest::addColumn<Bytes>("file");
    QTest::addColumn<QString>("message");

    const Pixels rgb = Pattern(16, 8, 3);
    QTest::newRow("empty") << Bytes{} << "the file is empty";
    QTest::newRow("text") << text("〡二〣\n") << "not a picture that can be read";
    QTest::newRow("GIF") << text("GIF89a\x01\0\x01\0") << "not a picture that can be read";
    QTest::newRow("BMP") << text("BM\x3a\0\0\0") << "not a picture that can be read";

    QTest::newRow("PNG signature alone") << PngSignature() << "the PNG picture cannot be read";
    QTest::newRow("PNG bad checksum")
        << Png(rgb, {.colourType = 2, .badCrc = true}) << "the PNG picture cannot be read";
    Bytes noPixels = PngSignature();
    PngChunk(noPixels, "IHDR", PngHeader(16, 8, 8, 2));
    PngChunk(noPixels, "IEND", {});
    QTest::newRow("PNG without pixel data") << noPixels << "the PNG picture cannot be read";
    Bytes zeroWidth = PngSignature();
    PngChunk(zeroWidth, "IHDR", PngHeader(0, 8, 8, 2));
    QTest::newRow("PNG zero width") << zeroWidth << "the picture has no pixels";
    Bytes tooLarge = PngSignature();
    PngChunk(tooLarge, "IHDR", PngHeader(8000, 5001, 8, 6));
    PngChunk(tooLarge, "IDAT", {0x78, 0x9C, 0x03, 0x00});
    QTest::newRow("PNG over 40 megapixels")
        << tooLarge << "the picture is 8000 × 5001 pixels, over the limit of 40,000,000 pixels";
    Bytes largest = PngSignature();
    PngChunk(largest, "IHDR", PngHeader(65535, 65535, 16, 6));
    PngChunk(largest, "IDAT", {0x78, 0x9C, 0x03, 0x00});
    QTest::newRow("PNG 65535 square")
        << largest << "the picture is 65535 × 65535 pixels, over the limit of 40,000,000 pixels";

    const Bytes jpeg = Jpeg(rgb);
    QTest::newRow("JPEG start alone")
        << Bytes{0xFF, 0xD8, 0xFF} << "the JPEG picture cannot be read";
    QTest::newRow("JPEG over 40 megapixels")
        << WithJpegSize(jpeg, 8000, 5001)
        << "the picture is 8000 × 5001 pixels, over the limit of 40,000,000 pixels";
    Bytes corrupt = jpeg;
    for (std::size_t i = corrupt.size() / 2; i < corrupt.size() - 2; ++i)
        corrupt[i] = 0xFF;
    // 40 megapixels declared and the data of 16 × 8: the decoder stops where the data ends
    // instead of painting the rest gray.
    QTest::newRow("JPEG declared large, cut short")
        << WithJpegSize(jpeg, 8000, 5000) << "the JPEG picture cannot be read";
    QTest::newRow("progressive JPEG declared large, cut short")
        << WithJpegSize(Jpeg(rgb, {.progressive = true}), 8000, 5000)
        << "the JPEG picture cannot be read";
    QTest::newRow("JPEG corrupt data") << corrupt << "the JPEG picture cannot be read";

    const Bytes webp = Webp(rgb);
    QTest::newRow("WebP header alone") << Bytes(webp.begin(), webp.begin() + 12)
                                       << "the WebP picture cannot be read: it is cut short";
    Bytes garbage = webp;
    for (std::size_t i = 20; i < garbage.size(); ++i)
        garbage[i] = std::uint8_t(i * 7);
    QTest::newRow("WebP garbage") << garbage << "the WebP picture cannot be read";
    QTest::newRow("WebP animated")
        << AnimatedWebpHeader(64, 32)
        << "the WebP picture cannot be read: animated pictures are not read";
    QTest::newRow("WebP over 40 megapixels")
        << withWebpSize(webp, 16384, 16384)
        << "the picture is 16384 × 16384 pixels, over the limit of 40,000,000 pixels";
}

void TestImageFile::refusesHostileFiles()
{
    QFETCH(Bytes, file);
    QFETCH(QString, message);
    const QString error = decodeError(file);
    QVERIFY2(error.startsWith(message), qPrintable(error));
}

void TestImageFile::readsThePictureOfTheLargestSize()
{
    // 8000 × 5000 is exactly MaxImagePixels; one row more is refused above.
    Pixels gray{8000, 5000, 1, Bytes(std::size_t(8000) * 5000, 0)};
    gray.samples.back() = 77;
    const DecodedImage image = DecodeImageFile(Png(gray, {.colourType = 0}));
    QCOMPARE(image.width, 8000);
    QCOMPARE(image.height, 5000);
    QCOMPARE(image.pixels.back(), std::uint8_t(77));
}

void TestImageFile::turnsAJpegUprightAsItsExifSays_data()
{
    QTest::addColumn<Bytes>("exif");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("quadrants"); // gray of the top left, top right, bottom left
                                               // and bottom right quarters, as shown

    // Stored: 32 × 16, quarters a = 0, b = 80 (top), c = 160, d = 240 (bottom).
    constexpr int a = 0, b = 80, c = 160, d = 240;
    using Q = QList<int>;
    QTest::newRow("no Exif") << Bytes{} << 32 << Q{a, b, c, d};
    QTest::newRow("1, as stored") << ExifOrientation(1) << 32 << Q{a, b, c, d};
    QTest::newRow("2, mirrored") << ExifOrientation(2) << 32 << Q{b, a, d, c};
    QTest::newRow("3, half a turn") << ExifOrientation(3) << 32 << Q{d, c, b, a};
    QTest::newRow("4, upside down mirrored") << ExifOrientation(4) << 32 << Q{c, d, a, b};
    QTest::newRow("5, transposed") << ExifOrientation(5) << 16 << Q{a, c, b, d};
    QTest::newRow("6, a quarter turn clockwise") << ExifOrientation(6) << 16 << Q{c, a, d, b};
    QTest::newRow("6, big-endian") << ExifOrientation(6, false) << 16 << Q{c, a, d, b};
    QTest::newRow("7, transversed") << ExifOrientation(7) << 16 << Q{d, b, c, a};
    QTest::newRow("8, a quarter turn anticlockwise") << ExifOrientation(8) << 16 << Q{b, d, a, c};
    QTest::newRow("0, no orientation") << ExifOrientation(0) << 32 << Q{a, b, c, d};
    QTest::newRow("9, no orientation") << ExifOrientation(9) << 32 << Q{a, b, c, d};
    Bytes cut = ExifOrientation(6);
    cut.resize(cut.size() - 12);
    QTest::newRow("cut short") << cut << 32 << Q{a, b, c, d};
    Bytes notExif = ExifOrientation(6);
    notExif[0] = 'X';
    QTest::newRow("another APP1 block") << notExif << 32 << Q{a, b, c, d};
}

void TestImageFile::turnsAJpegUprightAsItsExifSays()
{
    QFETCH(Bytes, exif);
    QFETCH(int, width);
    QFETCH(QList<int>, quadrants);
    Pixels stored{32, 16, 1, {}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            stored.samples.push_back(
                std::uint8_t(y < 8 ? (x < 16 ? 0 : 80) : (x < 16 ? 160 : 240)));
    const DecodedImage image =
        DecodeImageFile(Jpeg(stored, {.colours = JCS_GRAYSCALE, .exif = exif}));
    const int height = 32 * 16 / width;
    QCOMPARE(image.width, width);
    QCOMPARE(image.height, height);
    const int centres[4][2] = {{width / 4, height / 4},
                               {width * 3 / 4, height / 4},
                               {width / 4, height * 3 / 4},
                               {width * 3 / 4, height * 3 / 4}};
    for (int q = 0; q < 4; ++q) {
        const int shown = image.pixels[std::size_t(centres[q][1] * width + centres[q][0])];
        QVERIFY2(
            std::abs(shown - quadrants[q]) <= 2,
            qPrintable(
                QStringLiteral("quarter %1 is %2, not %3").arg(q).arg(shown).arg(quadrants[q])));
    }
}

QTEST_APPLESS_MAIN(TestImageFile)
#include "tst_imagefile.moc"

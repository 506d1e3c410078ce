// SPDX-License-Identifier: MIT
#include "picture/ImageFile.h"
#include "PictureFixtures.h"
#include "TiffFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

#include <span>

using namespace fixtures;
using quenzar::recognition::DecodedImage;
using quenzar::recognition::DecodeImageFile;
using quenzar::recognition::PictureFault;
using quenzar::recognition::RecognitionError;
namespace recognition = quenzar::recognition;

// Test data columns carry these two types, so Qt's meta-type system has to know them. The macro
// specialises a Qt template, so it stands outside every namespace.
Q_DECLARE_METATYPE(fixtures::Bytes)
Q_DECLARE_METATYPE(fixtures::Pixels)

namespace {

// The number of values in the colour sets the channel count: {90} makes a gray picture, {200, 120,
// 40} an RGB one, and a fourth value adds alpha or, for a CMYK JPEG, the black.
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
    // Expects two samples a pixel, since the loop steps by 2 and reads i + 1; an odd count would
    // read past the end. The pair (50, 128) becomes (50, 50, 50, 128).
    Pixels rgba{pixels.width, pixels.height, 4, {}};
    for (std::size_t i = 0; i < pixels.samples.size(); i += 2)
        rgba.samples.insert(rgba.samples.end(), {pixels.samples[i], pixels.samples[i],
                                                 pixels.samples[i], pixels.samples[i + 1]});
    return rgba;
}

// Turns the decoder's outcome into a string, so tests can compare refusals as text. A file that is
// read gives the marker "<decoded>", which matches no refusal message. Only RecognitionError is
// caught; another exception leaves the helper and fails the test.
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
    // The length comes from strlen, so the copy ends before the first zero byte and the literal's
    // terminator is left out.
    return Bytes(characters, characters + std::strlen(characters));
}

// A lossless WebP whose own header declares another size.
Bytes withWebpSize(Bytes webp, std::uint32_t width, std::uint32_t height)
{
    // RIFF, size, WEBP, VP8L, chunk size, then the signature byte and 14 bits each of width - 1
    // and height - 1.
    const std::uint32_t bits = ((width - 1) & 0x3FFF) | (((height - 1) & 0x3FFF) << 14);
    // The 12 bytes of the RIFF header, 8 of the chunk header and the signature byte put the size
    // field at bytes 21 to 24, lowest byte first. It takes 28 bits, so the top four bits of byte
    // 24 belong to other fields and are kept. For 16384 × 16384 both halves are 0x3FFF, and the
    // bytes become FF FF FF and F in the low half of the last.
    for (int i = 0; i < 4; ++i)
        webp[21 + i] = std::uint8_t((bits >> (8 * i)) | (i == 3 ? webp[24] & 0xF0 : 0));
    return webp;
}

// A progressive arithmetic-coded JPEG of @p components full-sized components whose DC scan over
// all of them comes @p scans times, each a few bytes: the arithmetic decoder reads zeros once it
// meets the next marker, so each scan costs a pass over every block.
Bytes scanBomb(std::uint16_t width, std::uint16_t height, int components, int scans)
{
    // The file is built by hand, marker by marker: start of image, quantization table, frame, the
    // repeated scans, end of image.
    Bytes out{0xFF, 0xD8};
    const auto segment = [&out](std::uint8_t code, const Bytes &body) {
        // A JPEG segment's length is big-endian and counts its own two bytes but not the marker.
        // The table of 65 bytes is therefore written with length 67, or 00 43.
        out.insert(out.end(), {0xFF, code, std::uint8_t((body.size() + 2) >> 8),
                               std::uint8_t(body.size() + 2)});
        out.insert(out.end(), body.begin(), body.end());
    };
    // One byte naming the table, then 64 divisors of 1. The zero in front means 8-bit values for
    // table 0, the one the frame's components refer to.
    Bytes table(65, 1);
    table[0] = 0;
    segment(0xDB, table);
    // The frame starts with 8 bits a sample, then gives the height before the width, each with its
    // high byte first.
    Bytes frame{8,
                std::uint8_t(height >> 8),
                std::uint8_t(height),
                std::uint8_t(width >> 8),
                std::uint8_t(width),
                std::uint8_t(components)};
    // The scan header names the same components as the frame, so both are filled in one loop and
    // their identifiers, counted from 1, cannot drift apart.
    Bytes scan{std::uint8_t(components)};
    for (int i = 1; i <= components; ++i) {
        // 0x11 is a sampling factor of one both ways, which makes the component full-sized; the 0
        // after it picks the quantization table written above.
        frame.insert(frame.end(), {std::uint8_t(i), 0x11, 0});
        scan.insert(scan.end(), {std::uint8_t(i), 0});
    }
    // Spectral selection from 0 to 0 with no successive approximation: the scan carries the DC
    // coefficients alone, as a progressive file's first scan does.
    scan.insert(scan.end(), {0, 0, 0});
    // 0xCA is the frame marker for progressive coding with arithmetic entropy coding, so no
    // Huffman tables have to be written.
    segment(0xCA, frame);
    for (int i = 0; i < scans; ++i) {
        // With four components the scan segment takes 16 bytes, and two bytes of data follow it.
        // 500 scans thus cost 9000 bytes of file, while each of them asks for a pass over the
        // whole picture.
        segment(0xDA, scan);
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// A pattern whose alpha is never below half: its colours come back exactly (within rounding)
// from libtiff's multiplied alpha.
Pixels halfOpaque(Pixels pixels)
{
    // Starts at the first pixel's last channel and steps by whole pixels, so only alpha changes:
    // samples 3, 7, 11 and so on for RGBA. Setting the top bit lifts 5 to 133 and leaves 200 as it
    // is. The pixels must have alpha as their last channel.
    for (std::size_t i = std::size_t(pixels.channels) - 1; i < pixels.samples.size();
         i += std::size_t(pixels.channels))
        pixels.samples[i] |= 0x80;
    return pixels;
}

// Black and white only, as a bilevel page holds.
Pixels bilevel(int width, int height)
{
    // The first row repeats 0, 255, 255, 0, 255, and the next one begins 255, 0, 255, 255, 0. Rows
    // therefore differ from their neighbours, so one that is shifted, repeated or inverted shows
    // up in the comparison.
    Pixels pixels{width, height, 1, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.samples.push_back((x * 7 + y * 3) % 5 < 2 ? 0 : 255);
    return pixels;
}

// A smooth picture that a JPEG stores nearly as it is.
Pixels smooth()
{
    return flat(16, 8, {200, 120, 40});
}

Bytes hostile(const char *name)
{
    // The folder is a string literal supplied by the build, which is why it can be joined to "/"
    // inside the macro.
    QFile file(QStringLiteral(QUENZAR_TEST_HOSTILE_PICTURES "/") + QLatin1String(name));
    // A missing fixture ends the whole run through qFatal. Returning empty bytes would let a test
    // go on with a different file from the one its row names.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", name);
    const QByteArray bytes = file.readAll();
    return Bytes(bytes.begin(), bytes.end());
}

} // namespace

// Qt Test finds the tests through the private slots and pairs each one with the slot of the same
// name ending in _data, which fills the rows it runs over. Renaming a test means renaming its data
// slot too, or QFETCH finds no columns.
class TestImageFile : public QObject
{
    Q_OBJECT

private slots:
    void readsEachKind_data();
    void readsEachKind();
    // Borrows the rows of readsEachKind, as checkAgreesWithTheDecoder does further down. A kind
    // added there is thus decoded, cut at each length and checked piece by piece, and it has to
    // satisfy all three tests.
    void refusesEveryCutShortFile_data() { readsEachKind_data(); }
    void refusesEveryCutShortFile();
    void refusesHostileFiles_data();
    void refusesHostileFiles();
    void readsThePictureOfTheLargestSize();
    void turnsAJpegUprightAsItsExifSays_data();
    void turnsAJpegUprightAsItsExifSays();
    void checkAgreesWithTheDecoder_data() { readsEachKind_data(); }
    void checkAgreesWithTheDecoder();
    void jpegScansWithinTheirBudget_data();
    void jpegScansWithinTheirBudget();
    void jpegDecodingEndsAtItsTime();
    void readsPictureFiles_data();
    void readsPictureFiles();
    void readsEveryPageInOrder_data();
    void readsEveryPageInOrder();
    void refusesHostilePages_data();
    void refusesHostilePages();
};

// Each row encodes known samples and names what the decoder must give back. Pictures here stay
// small because the cut-short test decodes a prefix of the file for nearly each of its bytes, so
// its cost grows quickly with the size of the file.
void TestImageFile::readsEachKind_data()
{
    QTest::addColumn<Bytes>("file");
    QTest::addColumn<Pixels>("expected");
    // The largest difference allowed per sample: 0 for lossless files.
    QTest::addColumn<int>("tolerance");

    // The channel count alone differs between these four, and it decides what the decoder must
    // report: gray stays at one channel, RGB at three, RGBA at four, while gray with alpha is
    // widened to four.
    const Pixels rgba = Pattern(5, 3, 4);
    const Pixels rgb = Pattern(5, 3, 3);
    const Pixels gray = Pattern(5, 3, 1);
    const Pixels grayAlpha = Pattern(5, 3, 2);
    QTest::newRow("PNG RGBA") << Png(rgba) << rgba << 0;
    QTest::newRow("PNG RGB") << Png(rgb, {.colourType = 2}) << rgb << 0;
    QTest::newRow("PNG gray") << Png(gray, {.colourType = 0}) << gray << 0;
    QTest::newRow("PNG gray and alpha")
        << Png(grayAlpha, {.colourType = 4}) << grayAlphaAsRgba(grayAlpha) << 0;
    // The file holds 16 bits a sample but the expected picture holds 8, so the decoder has to
    // bring the samples down without any rounding difference: the tolerance is 0.
    QTest::newRow("PNG 16-bit RGB") << Png(rgb, {.colourType = 2, .depth = 16}) << rgb << 0;
    QTest::newRow("PNG 16-bit gray") << Png(gray, {.colourType = 0, .depth = 16}) << gray << 0;
    const Pixels opaque = flat(3, 2, {10, 200, 30, 255});
    QTest::newRow("PNG 16-bit RGBA") << Png(opaque, {.colourType = 6, .depth = 16}) << opaque << 0;
    // Palette indices, one a pixel, using each of the four entries twice. The same indices serve
    // the TIFF palette row below.
    Pixels indices{4, 2, 1, {0, 1, 2, 3, 3, 2, 1, 0}};
    const Bytes palette{255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    Pixels paletted{4, 2, 3, {}};
    // The expected picture is the palette looked up by hand, three bytes an entry: index 2 takes
    // bytes 6 to 8, which are 0, 0, 255. The decoder must hand out RGB and not the indices.
    for (const std::uint8_t index : indices.samples)
        paletted.samples.insert(paletted.samples.end(), palette.begin() + index * 3,
                                palette.begin() + index * 3 + 3);
    QTest::newRow("PNG palette") << Png(indices, {.colourType = 3, .palette = palette}) << paletted
                                 << 0;
    // PNG interlacing works in tiles of 8 × 8 pixels. At 11 × 9 all seven passes hold pixels and
    // the picture runs beyond one tile; at 5 × 3 the pass that starts on the fifth row would be
    // empty.
    const Pixels large = Pattern(11, 9, 4);
    QTest::newRow("PNG interlaced") << Png(large, {.interlaced = true}) << large << 0;

    // A single colour leaves a JPEG no detail to lose, so the difference that remains comes from
    // rounding, chiefly in the colour conversion. Gray has no such conversion and is held to 1
    // instead of 3.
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

    // TIFF: each compression, sample layout and depth libtiff reads, and the file's kinds.
    const Pixels wide = Pattern(37, 21, 3);
    const Pixels rgbaHalf = halfOpaque(Pattern(5, 3, 4));
    const Pixels grayAlphaHalf = halfOpaque(Pattern(5, 3, 2));
    // 45 pixels at one bit each fill five bytes and five bits of a sixth, so each row ends in a
    // partly used byte whose spare bits must not appear as pixels.
    const Pixels marks = bilevel(45, 13);
    QTest::newRow("TIFF gray") << Tiff(gray) << gray << 0;
    QTest::newRow("TIFF RGB") << Tiff(rgb) << rgb << 0;
    QTest::newRow("TIFF RGBA, alpha straight")
        << Tiff(rgbaHalf, {.compression = COMPRESSION_ADOBE_DEFLATE}) << rgbaHalf << 1;
    QTest::newRow("TIFF gray and alpha")
        << Tiff(grayAlphaHalf) << grayAlphaAsRgba(grayAlphaHalf) << 1;
    QTest::newRow("TIFF LZW") << Tiff(wide, {.compression = COMPRESSION_LZW}) << wide << 0;
    QTest::newRow("TIFF Deflate") << Tiff(wide, {.compression = COMPRESSION_ADOBE_DEFLATE}) << wide
                                  << 0;
    QTest::newRow("TIFF PackBits")
        << Tiff(wide, {.compression = COMPRESSION_PACKBITS}) << wide << 0;
    QTest::newRow("TIFF JPEG") << Tiff(smooth(), {.compression = COMPRESSION_JPEG}) << smooth()
                               << 3;
    QTest::newRow("TIFF 16-bit gray") << Tiff(gray, {.bits = 16}) << gray << 0;
    QTest::newRow("TIFF 16-bit RGB, LZW")
        << Tiff(rgb, {.compression = COMPRESSION_LZW, .bits = 16}) << rgb << 0;
    QTest::newRow("TIFF bilevel, white is 0") << Tiff(marks, {.bits = 1}) << marks << 0;
    // The same marks stored with the opposite meaning of 0 and 1 must decode to the same samples
    // as the row above, which fails if the photometric tag is ignored.
    QTest::newRow("TIFF bilevel, black is 0")
        << Tiff(marks, {.bits = 1, .bilevel = PHOTOMETRIC_MINISBLACK}) << marks << 0;
    QTest::newRow("TIFF CCITT G3")
        << Tiff(marks, {.compression = COMPRESSION_CCITTFAX3, .bits = 1}) << marks << 0;
    QTest::newRow("TIFF CCITT G4")
        << Tiff(marks, {.compression = COMPRESSION_CCITTFAX4, .bits = 1}) << marks << 0;
    QTest::newRow("TIFF CCITT modified Huffman")
        << Tiff(marks, {.compression = COMPRESSION_CCITTRLE, .bits = 1}) << marks << 0;
    QTest::newRow("TIFF palette") << Tiff(indices, {.palette = palette}) << paletted << 0;
    // 21 rows in strips of 2 make ten full strips and a last one of a single row.
    QTest::newRow("TIFF strips of 2 rows") << Tiff(wide, {.rowsPerStrip = 2}) << wide << 0;
    // TIFF tiles have sides that are multiples of 16, and neither 37 nor 21 is one. The tiles at
    // the right and bottom edges therefore carry padding that has to be cut off.
    QTest::newRow("TIFF tiles") << Tiff(wide, {.compression = COMPRESSION_LZW, .tiled = true})
                                << wide << 0;
    // The colours lie in separate planes in the file, so the decoder has to weave them back into
    // RGB pixels to match the same expected samples.
    QTest::newRow("TIFF planes") << Tiff(wide, {.planes = true}) << wide << 0;
    QTest::newRow("TIFF tiled planes, 16-bit")
        << Tiff(wide, {.bits = 16, .tiled = true, .planes = true}) << wide << 0;
    QTest::newRow("TIFF big-endian, 16-bit")
        << Tiff(rgb, {.bits = 16, .bigEndian = true}) << rgb << 0;
    QTest::newRow("BigTIFF") << Tiff(wide, {.compression = COMPRESSION_LZW, .bigTiff = true})
                             << wide << 0;
    QTest::newRow("BigTIFF big-endian")
        << Tiff(gray, {.bigEndian = true, .bigTiff = true}) << gray << 0;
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
    // The loop below indexes the decoded pixels by the expected count, so the sizes are compared
    // first; a failed QCOMPARE leaves the test before anything is read out of range.
    QCOMPARE(image.pixels.size(), expected.samples.size());
    for (std::size_t i = 0; i < expected.samples.size(); ++i) {
        if (std::abs(int(image.pixels[i]) - int(expected.samples[i])) > tolerance)
            QFAIL(qPrintable(QStringLiteral("sample %1 is %2, not %3")
                                 .arg(i)
                                 .arg(image.pixels[i])
                                 .arg(expected.samples[i])));
    }
    // The view must point at the image's own pixels and describe rows without padding: 5 pixels of
    // RGBA give a stride of 20.
    const auto view = image.view();
    QCOMPARE(view.data, image.pixels.data());
    QCOMPARE(view.stride, std::size_t(expected.width * expected.channels));
}

void TestImageFile::refusesEveryCutShortFile()
{
    QFETCH(Bytes, file);
    // A PNG's pixels end before its closing chunk of 12 bytes, so a file cut there is whole.
    const bool png = file.size() > 8 && file[1] == 'P';
    // Lengths up to but not including this one are tried. A PNG of 100 bytes is cut at 0 to 87,
    // since its first 88 already hold all the pixels; for the other formats even the last byte
    // must be missed.
    const std::size_t whole = png ? file.size() - 12 : file.size();
    for (std::size_t length = 0; length < whole; ++length) {
        // The prefix is copied into a vector of its own, so a decoder that reads too far leaves
        // the allocation instead of quietly finding the rest of the file.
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
    // The beginning of the expected error. The test compares with startsWith, so a row may stop
    // where the message goes on with details it does not want to pin down.
    QTest::addColumn<QString>("message");

    const Pixels rgb = Pattern(16, 8, 3);
    QTest::newRow("empty") << Bytes{} << "the file is empty";
    QTest::newRow("text") << text("〡二〣\n") << "not a picture that can be read";
    QTest::newRow("GIF") << text("GIF89a\x01\0\x01\0") << "not a picture that can be read";
    QTest::newRow("BMP") << text("BM\x3a\0\0\0") << "not a picture that can be read";

    QTest::newRow("PNG signature alone") << PngSignature() << "the PNG picture cannot be read";
    QTest::newRow("PNG bad checksum")
        << Png(rgb, {.colourType = 2, .badCrc = true}) << "the PNG picture cannot be read";
    // Well-formed header and end chunks with no IDAT between them: the signature and the size are
    // fine, and the refusal has to come from the absent pixels.
    Bytes noPixels = PngSignature();
    PngChunk(noPixels, "IHDR", PngHeader(16, 8, 8, 2));
    PngChunk(noPixels, "IEND", {});
    QTest::newRow("PNG without pixel data") << noPixels << "the PNG picture cannot be read";
    Bytes zeroWidth = PngSignature();
    PngChunk(zeroWidth, "IHDR", PngHeader(0, 8, 8, 2));
    QTest::newRow("PNG zero width") << zeroWidth << "the picture has no pixels";
    // 8000 × 5001 is 40,008,000 pixels, one row over the limit. The IDAT holds four bytes, so the
    // expected message shows that the size is judged from the header before the pixel data is
    // found wanting.
    Bytes tooLarge = PngSignature();
    PngChunk(tooLarge, "IHDR", PngHeader(8000, 5001, 8, 6));
    PngChunk(tooLarge, "IDAT", {0x78, 0x9C, 0x03, 0x00});
    QTest::newRow("PNG over 40 megapixels")
        << tooLarge << "the picture is 8000 × 5001 pixels, over the limit of 40,000,000 pixels";
    // 65535 × 65535 is 4,294,836,225 pixels, more than a signed 32-bit integer holds, so the
    // product has to be formed in a wider type for the limit to catch it.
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
    // The second half is overwritten with 0xFF except for the last two bytes, so the end marker
    // stays and the file looks complete while its data is damaged.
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
    // These 12 bytes are the RIFF header alone: its tag, the file size and the WEBP tag, with no
    // chunk after them.
    QTest::newRow("WebP header alone") << Bytes(webp.begin(), webp.begin() + 12)
                                       << "the WebP picture cannot be read: it is cut short";
    // Overwriting starts at byte 20, after the RIFF and chunk headers, so the container still
    // looks right and the damage is in the picture data. Byte 20 becomes 140, and later values
    // wrap at 256.
    Bytes garbage = webp;
    for (std::size_t i = 20; i < garbage.size(); ++i)
        garbage[i] = std::uint8_t(i * 7);
    QTest::newRow("WebP garbage") << garbage << "the WebP picture cannot be read";
    QTest::newRow("WebP animated")
        << AnimatedWebpHeader(64, 32)
        << "the WebP picture cannot be read: animated pictures are not read";
    QTest::newRow("scan bomb")
        << hostile("scan-bomb.jpg")
        << "the JPEG picture cannot be read: its scans would take far more work";
    QTest::newRow("PNG header of 40 MP alone")
        << hostile("header-only.png") << "the PNG picture cannot be read";
    QTest::newRow("WebP header of 40 MP alone")
        << hostile("header-only.webp") << "the WebP picture cannot be read";
    // The start of the image is followed at once by a scan header, so there is no frame yet to say
    // how large the picture is or which components it has.
    QTest::newRow("JPEG scan before its frame")
        << Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0xFF, 0xD9}
        << "the JPEG picture cannot be read: a scan comes before its frame";
    // 16384 is the largest side that the header's 14 bits can declare, since they store the side
    // less one.
    QTest::newRow("WebP over 40 megapixels")
        << withWebpSize(webp, 16384, 16384)
        << "the picture is 16384 × 16384 pixels, over the limit of 40,000,000 pixels";

    // Four bytes hold the byte order and the version 42 but not the offset of the first directory,
    // which a classic TIFF keeps in the next four.
    QTest::newRow("TIFF byte order alone")
        << Bytes{'I', 'I', 42, 0} << "the TIFF picture cannot be read: it is cut short";
    // A complete big-endian header whose first directory is at offset 8, exactly where the file
    // ends.
    QTest::newRow("TIFF header alone")
        << Bytes{'M', 'M', 0, 42, 0, 0, 0, 8} << "the TIFF picture cannot be read: it is cut short";
    // Offset 0 is how TIFF ends its chain of directories, so here the chain ends before its first
    // page.
    QTest::newRow("TIFF without a page") << Bytes{'I', 'I', 42, 0, 0, 0, 0, 0}
                                         << "the TIFF picture cannot be read: it holds no page";
    // Offset 4 falls inside the 8-byte header, so the directory would be read from the header's
    // own bytes.
    QTest::newRow("TIFF directory in its header")
        << Bytes{'I', 'I', 42, 0, 4, 0, 0, 0}
        << "the TIFF picture cannot be read: its first directory overlaps its header";
    QTest::newRow("TIFF claiming 60000 × 60000")
        << hostile("tiff-60000x60000.tif")
        << "the picture is 60000 × 60000 pixels, over the limit of 40,000,000 pixels";
    QTest::newRow("TIFF one row over 40 megapixels")
        << RawTiff({{8000, 5001, {0}}})
        << "the picture is 8000 × 5001 pixels, over the limit of 40,000,000 pixels";
    QTest::newRow("TIFF strip cut short")
        << hostile("tiff-strip-cut-short.tif") << "the TIFF picture cannot be read";
    // 100 × 100 gray pixels need 10000 bytes, and the strip claims that many while 50 are there.
    QTest::newRow("TIFF strip claimed beyond its end")
        << RawTiff({{100, 100, Bytes(50, 0), 10000}}) << "the TIFF picture cannot be read";
    // The header's 8 bytes and the 16 pixels put the directory at byte 24. Its entry count takes
    // two bytes, so the first entry, the width, begins at byte 26.
    Bytes noSize = RawTiff({{4, 4, Bytes(16, 0)}});
    noSize[24 + 2] = 0xFF; // the width's tag, after the header and the pixels, becomes another
    QTest::newRow("TIFF without a width")
        << noSize << "the TIFF picture cannot be read: its first page has no size";
    QTest::newRow("TIFF of 6-bit samples") << [] {
        Bytes odd = RawTiff({{4, 4, Bytes(16, 0)}});
        // Directory entries are 12 bytes long and keep their value 8 bytes in. The third entry's
        // value is therefore at 24 + 2 + 24 + 8 = 58, and changing the layout that RawTiff writes
        // would move it.
        odd[24 + 2 + 2 * 12 + 8] = 6; // bits a sample
        return odd;
    }() << "the TIFF picture cannot be read";
}

void TestImageFile::refusesHostileFiles()
{
    QFETCH(Bytes, file);
    QFETCH(QString, message);
    // A file that is decoded after all gives "<decoded>", which begins with none of the expected
    // messages, so the check fails and prints it.
    const QString error = decodeError(file);
    QVERIFY2(error.startsWith(message), qPrintable(error));
}

void TestImageFile::readsThePictureOfTheLargestSize()
{
    // 8000 × 5000 is exactly MaxImagePixels; one row more is refused above.
    Pixels gray{8000, 5000, 1, Bytes(std::size_t(8000) * 5000, 0)};
    // The one sample that is not 0 is the very last, so finding it again shows that the decoder
    // reached the end of the largest picture.
    gray.samples.back() = 77;
    const DecodedImage image = DecodeImageFile(Png(gray, {.colourType = 0}));
    QCOMPARE(image.width, 8000);
    QCOMPARE(image.height, 5000);
    QCOMPARE(image.pixels.back(), std::uint8_t(77));
}

void TestImageFile::turnsAJpegUprightAsItsExifSays_data()
{
    // The Exif block to embed in the JPEG. Empty bytes stand for a file without one.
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
    // Orientations 5 to 8 exchange the sides, so the stored 32 × 16 is shown as 16 × 32 and the
    // expected width becomes 16.
    QTest::newRow("5, transposed") << ExifOrientation(5) << 16 << Q{a, c, b, d};
    // Stored as a b over c d, the picture turned clockwise brings the left column to the top, read
    // from the bottom up: c a over d b.
    QTest::newRow("6, a quarter turn clockwise") << ExifOrientation(6) << 16 << Q{c, a, d, b};
    QTest::newRow("6, big-endian") << ExifOrientation(6, false) << 16 << Q{c, a, d, b};
    QTest::newRow("7, transversed") << ExifOrientation(7) << 16 << Q{d, b, c, a};
    QTest::newRow("8, a quarter turn anticlockwise") << ExifOrientation(8) << 16 << Q{b, d, a, c};
    // Orientation values run from 1 to 8. The 0 here and the 9 below lie just outside, and such a
    // picture is shown as stored instead of being refused.
    QTest::newRow("0, no orientation") << ExifOrientation(0) << 32 << Q{a, b, c, d};
    QTest::newRow("9, no orientation") << ExifOrientation(9) << 32 << Q{a, b, c, d};
    // A block that lost its last 12 bytes no longer gives a usable orientation. The picture itself
    // is whole, so it is still read, as stored.
    Bytes cut = ExifOrientation(6);
    cut.resize(cut.size() - 12);
    QTest::newRow("cut short") << cut << 32 << Q{a, b, c, d};
    // Changing the first letter of the identifier makes this an APP1 block of another kind, whose
    // contents must not turn the picture although the orientation bytes are still in it.
    Bytes notExif = ExifOrientation(6);
    notExif[0] = 'X';
    QTest::newRow("another APP1 block") << notExif << 32 << Q{a, b, c, d};
}

void TestImageFile::turnsAJpegUprightAsItsExifSays()
{
    QFETCH(Bytes, exif);
    QFETCH(int, width);
    QFETCH(QList<int>, quadrants);
    // Each quarter is 16 × 8 pixels, a whole number of JPEG's 8 × 8 blocks, so no block straddles
    // two grays and compression does not blur the borders between them.
    Pixels stored{32, 16, 1, {}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            stored.samples.push_back(
                std::uint8_t(y < 8 ? (x < 16 ? 0 : 80) : (x < 16 ? 160 : 240)));
    const DecodedImage image =
        DecodeImageFile(Jpeg(stored, {.colours = JCS_GRAYSCALE, .exif = exif}));
    // Turning keeps the 512 pixels, so the height follows from the width: 16 for 32, and 32 for
    // 16.
    const int height = 32 * 16 / width;
    QCOMPARE(image.width, width);
    QCOMPARE(image.height, height);
    // One sample from the middle of each quarter, in the order of the quadrants column. For a
    // picture 16 wide the points are (4, 8), (12, 8), (4, 24) and (12, 24).
    const int centres[4][2] = {{width / 4, height / 4},
                               {width * 3 / 4, height / 4},
                               {width / 4, height * 3 / 4},
                               {width * 3 / 4, height * 3 / 4}};
    for (int q = 0; q < 4; ++q) {
        // One channel a pixel is assumed, so row times width plus column is the sample's index.
        const int shown = image.pixels[std::size_t(centres[q][1] * width + centres[q][0])];
        QVERIFY2(
            std::abs(shown - quadrants[q]) <= 2,
            qPrintable(
                QStringLiteral("quarter %1 is %2, not %3").arg(q).arg(shown).arg(quadrants[q])));
    }
}

void TestImageFile::checkAgreesWithTheDecoder()
{
    QFETCH(Bytes, file);
    QFETCH(Pixels, expected);
    // The check reports the size from the file's structure. Comparing it with the expected picture
    // ties it to what readsEachKind demands of the decoder for the same rows.
    const recognition::PictureHeader whole = recognition::CheckPictureFile(file);
    QCOMPARE(int(whole.width), expected.width);
    QCOMPARE(int(whole.height), expected.height);
    // The same answer whatever pieces the file comes in.
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(31)}) {
        // The check gathers state from one feed to the next, so each piece size starts with a new
        // one and calls finish after the last feed. Pieces of 1, 7 and 31 bytes split markers and
        // lengths at many different places; the last piece is shorter when the size does not
        // divide the file.
        recognition::PictureCheck check;
        for (std::size_t at = 0; at < file.size(); at += piece)
            check.feed(std::span(file).subspan(at, std::min(piece, file.size() - at)));
        const recognition::PictureHeader pieces = check.finish();
        QCOMPARE(int(pieces.format), int(whole.format));
        QCOMPARE(pieces.width, whole.width);
        QCOMPARE(pieces.height, whole.height);
    }
}

void TestImageFile::jpegScansWithinTheirBudget_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("components");
    QTest::addColumn<int>("scans");
    QTest::addColumn<bool>("refused");
    // Twelve passes over every block of a large picture; a small one may take 8 million blocks.
    QTest::newRow("40 MP CMYK, 12 passes") << 6320 << 6320 << 4 << 12 << false;
    // 6320 pixels are 790 blocks a side, or 624,100 blocks a component. Four components make
    // 2,496,400 blocks a pass, so twelve passes already come to about 30 million, and the
    // thirteenth is one pass too many.
    QTest::newRow("40 MP CMYK, 13 passes") << 6320 << 6320 << 4 << 13 << true;
    QTest::newRow("40 MP CMYK, 500 passes") << 6320 << 6320 << 4 << 500 << true;
    // In gray, twelve passes are 7,489,200 blocks and thirteen are 8,113,300, so the refusal below
    // lies just past both the twelve passes and the 8 million blocks.
    QTest::newRow("40 MP gray, 12 passes") << 6320 << 6320 << 1 << 12 << false;
    QTest::newRow("40 MP gray, 13 passes") << 6320 << 6320 << 1 << 13 << true;
    // 100 pixels need 13 blocks a side, so three components make 507 blocks a pass and 500 passes
    // about 254,000: many scans, but little work.
    QTest::newRow("small, 500 passes") << 100 << 100 << 3 << 500 << false;
    // 250 blocks a side and four components make 250,000 a pass, so 200 passes reach 50 million
    // blocks, although the picture has only a tenth of the pixels allowed.
    QTest::newRow("2000 square CMYK, 200 passes") << 2000 << 2000 << 4 << 200 << true;
}

void TestImageFile::jpegScansWithinTheirBudget()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, components);
    QFETCH(int, scans);
    QFETCH(bool, refused);
    const Bytes file = scanBomb(std::uint16_t(width), std::uint16_t(height), components, scans);
    // Runs the check and not the decoder: the verdict has to come from the headers and the count
    // of scans, without the cost of the passes themselves.
    try {
        recognition::CheckPictureFile(file);
        QVERIFY(!refused);
    } catch (const RecognitionError &error) {
        QVERIFY2(refused, error.what());
        // Both the fault and its code string are pinned, so a file refused for some other reason
        // does not pass for one over its budget.
        QCOMPARE(error.fault(), PictureFault::TooMuchWork);
        QCOMPARE(error.code(), "picture-too-much-work");
    }
}

// A JPEG dense with data costs in proportion to its bytes: its decoding ends once it has taken
// its processor time. With none to take, the first rows already end it.
void TestImageFile::jpegDecodingEndsAtItsTime()
{
    const Bytes jpeg = Jpeg(Pattern(64, 32, 3), {.progressive = true});
    // The same bytes decode under the default limits, so the refusal below can come only from the
    // time allowed.
    QCOMPARE(DecodeImageFile(jpeg).width, 64);
    try {
        // The last argument is the processor time in seconds. The pixel limit is given just to
        // reach it.
        DecodeImageFile(jpeg, recognition::MaxImagePixels, 0);
        QFAIL("decoded in no time");
    } catch (const RecognitionError &error) {
        QCOMPARE(error.fault(), PictureFault::TooMuchWork);
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("the JPEG picture cannot be read: its decoding takes more than 0 "
                                "seconds of processor time"));
    }
}

void TestImageFile::readsPictureFiles_data()
{
    QTest::addColumn<QString>("name");
    // Held as an int so that -1 can stand beside the values of PictureFault.
    QTest::addColumn<int>("fault"); // -1: read
    QTest::addColumn<QString>("message");
    QTest::newRow("a picture") << "line.png" << -1 << QString();
    // No file of this name is created. The message here and for the folder is the system's own
    // error text.
    QTest::newRow("missing") << "missing.png" << int(PictureFault::CannotOpen)
                             << "No such file or directory";
    QTest::newRow("a folder") << "folder" << int(PictureFault::CannotOpen) << "Is a directory";
    QTest::newRow("empty") << "empty.png" << int(PictureFault::Empty) << "the file is empty";
    QTest::newRow("300 MiB, never read")
        << "huge.png" << int(PictureFault::FileTooLarge)
        << "the file holds more than 256 MiB, more than any picture that is read";
}

void TestImageFile::readsPictureFiles()
{
    QFETCH(QString, name);
    QFETCH(int, fault);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const Bytes line = Png(Pattern(4, 3, 3), {.colourType = 2});
    {
        // The files are closed at the end of this block, which writes out what QFile still
        // buffers. Without that, line.png could be read back before its bytes are on disk.
        QFile out(dir.filePath("line.png"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char *>(line.data()), qint64(line.size()));
        // Opening for writing creates the file, and nothing is written to it.
        QFile empty(dir.filePath("empty.png"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        // A sparse file: its size is known at once, and reading it would take seconds.
        QFile huge(dir.filePath("huge.png"));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(300) << 20));
    }
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    try {
        const std::vector<std::uint8_t> bytes =
            recognition::ReadPictureFile(dir.filePath(name).toStdString());
        // Reached only when the file was read; a row that expects a fault fails here because its
        // value is not -1.
        QCOMPARE(fault, -1);
        QVERIFY(bytes == line);
    } catch (const RecognitionError &error) {
        QCOMPARE(int(error.fault()), fault);
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
}

void TestImageFile::readsEveryPageInOrder_data()
{
    QTest::addColumn<Bytes>("file");
    // Two entries a page, so page i has its width at 2i and its height at 2i + 1. Three pages of 3
    // × 2, 7 × 5 and 9 × 4 are written 3, 2, 7, 5, 9, 4.
    QTest::addColumn<QList<int>>("sizes");  // width and height of each page
    QTest::addColumn<QList<int>>("firsts"); // the first sample of each page

    // All samples are 9 except the first, which tells the pages apart, so a page out of order is
    // noticed by its first sample.
    const auto gray = [](int width, int height, std::uint8_t first) {
        Pixels pixels = flat(width, height, {9});
        pixels.samples.front() = first;
        return pixels;
    };
    using L = QList<int>;
    QTest::newRow("PNG, one page") << Png(gray(3, 2, 70), {.colourType = 0}) << L{3, 2} << L{70};
    QTest::newRow("JPEG, one page")
        << Jpeg(flat(16, 8, {90}), {.colours = JCS_GRAYSCALE}) << L{16, 8} << L{90};
    QTest::newRow("WebP, one page") << Webp(Pattern(4, 3, 3)) << L{4, 3} << L{11};
    QTest::newRow("TIFF, three pages of their own sizes and kinds")
        << Tiff({{gray(3, 2, 10), {}},
                 {Pattern(7, 5, 3), {.compression = COMPRESSION_LZW}},
                 {bilevel(9, 4), {.compression = COMPRESSION_CCITTFAX4, .bits = 1}}})
        << L{3, 2, 7, 5, 9, 4} << L{10, 11, 0};
    QTest::newRow("BigTIFF, two pages")
        << Tiff({{gray(2, 2, 200), {.bigTiff = true}}, {gray(5, 1, 100), {}}}) << L{2, 2, 5, 1}
        << L{200, 100};
    // Exactly as many pages as are allowed. The last one alone is given the sample 42, so reading
    // it back shows that the chain was followed to its end.
    std::vector<RawTiffPage> thousand(recognition::MaxPictureFilePages);
    thousand.back().data = {42};
    // Both lists are left empty, which tells the test to compare the page count and the last page
    // instead of 1000 separate entries.
    QTest::newRow("TIFF of 1000 pages") << RawTiff(thousand) << L{} << L{};
}

void TestImageFile::readsEveryPageInOrder()
{
    QFETCH(Bytes, file);
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, firsts);
    const std::vector<DecodedImage> pages = recognition::DecodeImagePages(file);
    if (sizes.isEmpty()) {
        QCOMPARE(pages.size(), std::size_t(recognition::MaxPictureFilePages));
        QCOMPARE(pages.back().pixels.front(), std::uint8_t(42));
        return;
    }
    // The count is compared before the loop, which takes its indexes into both lists from the
    // decoded pages.
    QCOMPARE(pages.size(), std::size_t(firsts.size()));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        QCOMPARE(pages[i].width, sizes[qsizetype(2 * i)]);
        QCOMPARE(pages[i].height, sizes[qsizetype(2 * i + 1)]);
        QCOMPARE(int(pages[i].pixels.front()), firsts[qsizetype(i)]);
    }
    // The file's first page alone, and the pages one at a time, agree.
    const DecodedImage first = DecodeImageFile(file);
    QCOMPARE(first.width, pages.front().width);
    QVERIFY(first.pixels == pages.front().pixels);
    // Reads the same file through the iterator, which must give the pages in the same order and
    // then an empty result once they run out.
    recognition::ImagePages oneByOne(file);
    for (const DecodedImage &page : pages) {
        const std::optional<DecodedImage> next = oneByOne.Next();
        QVERIFY(next && next->pixels == page.pixels);
    }
    QVERIFY(!oneByOne.Next());
}

// The first page of each row has to be readable, since the test ends by decoding it alone under
// the same pixel limit. What is wrong lies in the chain or in a later page.
void TestImageFile::refusesHostilePages_data()
{
    QTest::addColumn<Bytes>("file");
    // The limit for a single page, from which the limit for all pages together follows. In the
    // last row it is 100: five pages of 10 × 10 each just fit, but together they hold 500 pixels,
    // over four times the limit, 400.
    QTest::addColumn<qint64>("maxPixels");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");

    const qint64 limit = recognition::MaxImagePixels;
    // The previous test reads a file of 1000 pages whole, so the two together fix the limit from
    // both sides.
    QTest::newRow("100000 pages")
        << RawTiff(std::vector<RawTiffPage>(100000)) << limit << int(PictureFault::Unsupported)
        << "the TIFF picture cannot be read: it holds more than 1000 pages";
    QTest::newRow("pages in a loop")
        << hostile("tiff-loop.tif") << limit << int(PictureFault::Damaged)
        << "the TIFF picture cannot be read";
    QTest::newRow("a page in a loop of its own")
        << RawTiff({{}}, 0) << limit << int(PictureFault::Damaged)
        << "the TIFF picture cannot be read";
    // The first page, 2 × 2 with its four samples, is sound. The size of the second must be judged
    // as strictly as a first page's, or its single byte would stand for 3.6 billion pixels.
    QTest::newRow("second page claiming 60000 × 60000")
        << RawTiff({{2, 2, {1, 2, 3, 4}}, {60000, 60000, {0}}}) << limit
        << int(PictureFault::TooManyPixels)
        << "the picture is 60000 × 60000 pixels, over the limit of 40,000,000 pixels";
    QTest::newRow("second page cut short")
        << RawTiff({{2, 2, {1, 2, 3, 4}}, {100, 100, {0}, 10000}}) << limit
        << int(PictureFault::Damaged) << "the TIFF picture cannot be read";
    // Five pages of the largest size: more than are held at once.
    QTest::newRow("pages over their pixels together")
        << RawTiff(std::vector<RawTiffPage>(5, {10, 10, Bytes(100, 7)})) << qint64(100)
        << int(PictureFault::Unsupported)
        << "the TIFF picture cannot be read: its pages hold more than 400 pixels together";
}

// Each refused quickly and whole: nothing decoded is handed out.
void TestImageFile::refusesHostilePages()
{
    QFETCH(Bytes, file);
    QFETCH(qint64, maxPixels);
    QFETCH(int, fault);
    QFETCH(QString, message);
    try {
        recognition::DecodeImagePages(file, maxPixels);
        QFAIL("the pages were read");
    } catch (const RecognitionError &error) {
        QCOMPARE(int(error.fault()), fault);
        QVERIFY2(QString::fromUtf8(error.what()).startsWith(message), error.what());
    }
    // The first page alone is read: the pages after it are never reached.
    QVERIFY(DecodeImageFile(file, maxPixels).width > 0);
}

// Runs the tests without creating an application object, which they can do because they use files
// and plain data and need no event loop.
QTEST_APPLESS_MAIN(TestImageFile)
#include "tst_imagefile.moc"

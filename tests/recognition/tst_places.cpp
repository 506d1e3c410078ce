// SPDX-License-Identifier: MIT
#include "WrittenAmount.h"
#include "line/CtcScore.h"
#include "line/LinePreprocess.h"
#include "page/PlaceCalibration.h"
#include "page/PlaceChoice.h"
#include "page/PlaceRow.h"

#include <QFile>
#include <QImage>
#include <QTest>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace quenzar;
using namespace quenzar::recognition;

namespace {

// The build has to define these three macros as string literals. QStringLiteral builds its data at
// compile time, so a macro left undefined stops the compilation instead of failing a test later.
const QString PlacesDir = QStringLiteral(QUENZAR_PLACE_FIXTURES);
const QString ModelDir = QStringLiteral(QUENZAR_MODEL_DIR);
const QString DataDir = QStringLiteral(QUENZAR_RECOGNITION_DATA);

// Wraps a gray image without copying its pixels here, so the image has to outlive the view. Each
// pixel is taken as one byte, which is why callers convert to Format_Grayscale8 before they come
// here.
PixelView viewOf(const QImage &image)
{
    // QImage pads its scan lines to a multiple of four bytes: a gray image 10 pixels wide has 12
    // bytes a line. The stride therefore comes from bytesPerLine(), not from the width.
    return {image.constBits(), image.width(), image.height(), 1,
            static_cast<std::size_t>(image.bytesPerLine())};
}

// A gray picture drawn with filled rectangles: the stacks and rows of the layout's tests.
struct Drawing
{
    int width;
    int height;
    std::vector<std::uint8_t> pixels;

    // The paper is 240 and fill() draws ink at 20, far on either side of the 128 that inkGroups()
    // splits at. The width is cast before the multiplication so that the product is computed as
    // size_t.
    Drawing(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 240) {}

    // There is no clipping: the rectangle has to lie inside the picture, or the writes go past a
    // row or past the buffer.
    void fill(int x, int y, int w, int h)
    {
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col)
                pixels[static_cast<std::size_t>(row) * width + col] = 20;
    }

    // Rows are stored without padding, so the stride equals the width. The view points into pixels
    // and is good only while this Drawing lives.
    PixelView view() const
    {
        return {pixels.data(), width, height, 1, static_cast<std::size_t>(width)};
    }
};

// The widths of the runs of input columns holding ink, left to right.
QList<int> inkGroups(const line::PreparedLine &prepared)
{
    QList<int> widths;
    int run = 0;
    // The loop goes one column past the input. There the inner loop does not run and ink stays
    // false, which closes a run touching the right edge. Ink in columns 0, 1 and 4 gives the
    // widths 2 and 1.
    for (int x = 0; x <= line::InputWidth; ++x) {
        bool ink = false;
        for (int y = 0; x < line::InputWidth && y < line::InputHeight; ++y)
            ink = ink || prepared.input[static_cast<std::size_t>(y) * line::InputWidth + x] < 128;
        if (ink) {
            ++run;
        } else if (run > 0) {
            widths.append(run);
            run = 0;
        }
    }
    return widths;
}

// One line of places.csv: a picture's file name and the text it should be read as. The text may be
// empty, for a picture that should read as nothing.
struct Fixture
{
    QString name;
    QString text;
};

QList<Fixture> readFixtures()
{
    QFile file(PlacesDir + QStringLiteral("/places.csv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot open %s", qPrintable(file.fileName()));
    QList<Fixture> fixtures;
    // The first line holds the column names and is dropped.
    file.readLine();
    while (!file.atEnd()) {
        // trimmed() takes off the line break, which would otherwise stay on the text and spoil
        // each comparison. split() keeps empty parts, so a name followed by a bare comma still
        // gives two fields, the second empty.
        const QStringList fields = QString::fromUtf8(file.readLine()).trimmed().split(',');
        // A line with any other number of fields is skipped without a message. The tests that
        // compare their row counts with the recorded figures are what notice a lost row.
        if (fields.size() == 2)
            fixtures.append({fields[0], fields[1]});
    }
    return fixtures;
}

// A figure of the model's .txt, by its key.
double recordedFigure(const QString &key)
{
    QFile file(ModelDir + QStringLiteral("/suzhou-places.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot open %s", qPrintable(file.fileName()));
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // The colon and space belong to the prefix so that one key cannot match a longer one:
        // "fixture_rows" must not stop at the line of "fixture_rows_read_exactly".
        if (line.startsWith(key + QStringLiteral(": ")))
            return line.mid(key.size() + 2).toDouble();
    }
    // qFatal() ends the process, so no return value is needed after it, and a missing figure
    // cannot pass for a zero that any result would reach.
    qFatal("no %s in the place model's figures", qPrintable(key));
}

// Logits of a place model's output, class by class, every frame blank unless set.
struct Logits
{
    // Stored class after class: the logit of class c at frame t is at c * FrameCount + t. Class 0
    // is the blank and class i + 1 is Characters()[i].
    std::vector<float> values = std::vector<float>(place::ClassCount() * line::FrameCount, 0.0f);

    Logits()
    {
        for (int t = 0; t < line::FrameCount; ++t)
            set(t, u'\0', 8.0f);
    }

    // Frame @p t reads @p character (u'\0': the blank) with logit @p strength over the others'
    // zero (the blank's own zero is set back too).
    void set(int t, char16_t character, float strength)
    {
        // The frame's whole column is cleared first, so a second call for the same frame replaces
        // the first reading instead of competing with it.
        for (std::size_t c = 0; c < place::ClassCount(); ++c)
            values[c * line::FrameCount + t] = 0.0f;
        // The character has to be one of Characters(). For an absent one find() gives npos, and
        // npos + 1 wraps round to 0, the blank's class.
        const std::size_t index = character == u'\0' ? 0 : place::Characters().find(character) + 1;
        values[index * line::FrameCount + t] = strength;
    }

    // Frame @p t weakly reads @p character: its logit @p strength under the blank's @p blank.
    void setWeak(int t, char16_t character, float strength, float blank)
    {
        set(t, character, strength);
        // The blank is class 0, so its logit for frame t is simply at index t. This has to follow
        // set(), which puts the blank back to zero.
        values[static_cast<std::size_t>(t)] = blank;
    }

    // The place model's output spelt by @p strong (a character a frame, '_' blank, at logit
    // 6, a blank at 14) with @p weak's characters where it has them (logit 5.5 under the
    // blank's 6).
    static Logits spelt(const QString &strong, const QString &weak = {})
    {
        Logits logits;
        // Raises the constructor's blank from 8 to 14. Word scores add up alignments through all
        // the frames, so what each blank frame leaves to a character accumulates: about 3e-4 a
        // class and frame at 8, under 1e-6 at 14.
        for (int t = 0; t < line::FrameCount; ++t)
            logits.set(t, u'\0', 14.0f);
        for (int t = 0; t < strong.size(); ++t)
            if (strong[t] != u'_')
                logits.set(t, strong[t].unicode(), 6.0f);
        // Weak characters come after the strong ones and replace them where both name a frame. At
        // 5.5 under 6 the odds are e^-0.5, about 0.61 to 1: the blank gets some 0.62 of the frame
        // and the character 0.38.
        for (int t = 0; t < weak.size(); ++t)
            if (weak[t] != u'_')
                logits.setWeak(t, weak[t].unicode(), 5.5f, 6.0f);
        return logits;
    }

    place::PlaceScores scores() const
    {
        return place::ScorePlaceWords(values.data(), values.size());
    }

    // The probability softmax gives a frame set with @p strength.
    static float probability(float strength)
    {
        // Every class but the one set has logit zero, and so weighs e^0 = 1 in the softmax sum:
        // hence the ClassCount() - 1. This holds for frames made by set(), not for those of
        // setWeak().
        return std::exp(strength) /
               (std::exp(strength) + static_cast<float>(place::ClassCount() - 1));
    }
};

} // namespace

// Checks the reading of place rows from the text rules up to whole pictures. The rules for text,
// word scores and page regularity are tested on made-up input whose right answer can be worked out
// by hand; the layout is tested on drawn rectangles. The tests that read pictures share one
// network, loaded in initTestCase(), and compare its results with the figures recorded beside the
// model. Qt Test runs each private slot as a test, once for each row that the slot of the same
// name ending in _data adds.
class TestPlaces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void placeRowsReadAsAmounts_data();
    void placeRowsReadAsAmounts();
    void noPlaceRow_data();
    void noPlaceRow();

    void modelOutputRead_data();
    void modelOutputRead();
    void confidenceIsTheWeakestCharacters();

    void stackLaidOutAsRow_data();
    void stackLaidOutAsRow();
    void drawnStackLaidOutAsRow();

    void ctcScoreSumsEveryAlignment_data();
    void ctcScoreSumsEveryAlignment();
    void everyWordIsAPlaceRow();
    void eachPlaceOfTheVocabulary_data();
    void eachPlaceOfTheVocabulary();
    void wordScoringPicksTheWord_data();
    void wordScoringPicksTheWord();
    void posteriorIsTheWordsShare_data();
    void posteriorIsTheWordsShare();
    void regularityChecksThePlace_data();
    void regularityChecksThePlace();

    void shippedModelReadsTheFixtures();
    void realRowsReadAsWordsCalibrated();
    void rowsThatAreNoPlaceRowReadAsNothing_data();
    void rowsThatAreNoPlaceRowReadAsNothing();

private:
    // The three helpers share one path: runModel() prepares the picture and runs the network, then
    // one caller takes the greedy reading of its output and the other the scores of the
    // vocabulary's words. The image has to be gray already.
    place::PlaceText readWithModel(const QImage &image);
    place::PlaceScores scoreWithModel(const QImage &image);
    std::vector<float> runModel(const QImage &image);

    // Shared by all tests. Setting an input and running forward change its state, so the helpers
    // that use it are not const.
    cv::dnn::Net m_net;
};

// Qt Test calls this before the first test, and a failure here keeps the tests from running, so
// they can rely on a loaded network and on the class numbering checked below.
void TestPlaces::initTestCase()
{
    m_net =
        cv::dnn::readNetFromONNX((ModelDir + QStringLiteral("/suzhou-places.onnx")).toStdString());
    QVERIFY(!m_net.empty());
    // Every character has a class, once.
    const std::u16string_view characters = place::Characters();
    // The one class beyond the characters is the blank, at index 0.
    QCOMPARE(place::ClassCount(), characters.size() + 1);
    // find() gives the first position of a character, so it differs from i as soon as the
    // character already occurred. With a repeated character, Logits::set() could not reach the
    // later class.
    for (std::size_t i = 0; i < characters.size(); ++i)
        QCOMPARE(characters.find(characters[i]), i);
}

// Gives the network's raw logits, class after class, or an empty vector when the picture could not
// be prepared. The caller then hands a size of 0 to the readers, not the size of a model output.
std::vector<float> TestPlaces::runModel(const QImage &image)
{
    const line::PreparedLine prepared = place::Prepare(viewOf(image));
    if (prepared.status != line::Status::Ok)
        return {};
    std::vector<float> values = line::ModelInput(prepared.input);
    const int shape[] = {1, 1, line::InputHeight, line::InputWidth};
    // The Mat only wraps the memory of values, so values has to stay alive and unresized until the
    // forward pass is done. The shape is batch, channel, height and width.
    m_net.setInput(cv::Mat(4, shape, CV_32F, values.data()));
    // The Mat that forward() gives may share memory with the network, which the next run would
    // overwrite. The clone is a copy of its own in one continuous block, which the pointer range
    // below needs.
    const cv::Mat out = m_net.forward().clone();
    return std::vector<float>(out.ptr<float>(), out.ptr<float>() + out.total());
}

// The greedy path: the best class of each frame, repeats and blanks collapsed, and the result kept
// only if it is a place row.
place::PlaceText TestPlaces::readWithModel(const QImage &image)
{
    const std::vector<float> out = runModel(image);
    return place::ReadPlaceOutput(out.data(), out.size());
}

// The word path: a score for each word of the vocabulary and for nothing, which ChooseWord()
// weighs against each other.
place::PlaceScores TestPlaces::scoreWithModel(const QImage &image)
{
    const std::vector<float> out = runModel(image);
    return place::ScorePlaceWords(out.data(), out.size());
}

void TestPlaces::placeRowsReadAsAmounts_data()
{
    // The place names the power of ten of the first digit written, and the digits after it follow
    // downwards. 〤〇〢二 over 十 is 4 tens, 40.22; 〡〢 over 十萬 is 1.2 times 100000, 120000. With a unit
    // alone, or with 個位, the first digit is the ones: 1.2.
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("value");
    QTest::newRow("place and unit") << "十元"
                                    << "十"
                                    << "元"
                                    << "〤〇〢二"
                                    << "40.22";
    QTest::newRow("two-character place") << "十萬元"
                                         << "十萬"
                                         << "元"
                                         << "〡〢"
                                         << "120000";
    QTest::newRow("place alone") << "千"
                                 << "千"
                                 << ""
                                 << "〧"
                                 << "7000";
    QTest::newRow("unit alone") << "兩"
                                << ""
                                << "兩"
                                << "〡〢"
                                << "1.2";
    // The formal numerals come out as the plain ones in the place, 拾 as 十, while the text keeps
    // the row as written. The test therefore compares text with the row and place with a column of
    // its own.
    QTest::newRow("formal ten") << "拾萬元"
                                << "十萬"
                                << "元"
                                << "〡"
                                << "100000";
    QTest::newRow("formal hundred") << "佰兩"
                                    << "百"
                                    << "兩"
                                    << "〥"
                                    << "500";
    QTest::newRow("formal thousand") << "仟"
                                     << "千"
                                     << ""
                                     << "〣"
                                     << "3000";
    // Simplified characters, unlike the formal numerals, are kept in the place and the unit as
    // they stand: 万 is not turned into 萬, nor 两 into 兩.
    QTest::newRow("simplified group") << "十万两"
                                      << "十万"
                                      << "两"
                                      << "〡"
                                      << "100000";
    QTest::newRow("hundred millions") << "亿"
                                      << "亿"
                                      << ""
                                      << "〡"
                                      << "100000000";
    QTest::newRow("units place") << "個位"
                                 << "個位"
                                 << ""
                                 << "〡〢"
                                 << "1.2";
    QTest::newRow("units place, unit") << "个位元"
                                       << "个位"
                                       << "元"
                                       << "〡〢"
                                       << "1.2";
}

// What the reader splits off a place row is what the amount rule reads under the digits.
void TestPlaces::placeRowsReadAsAmounts()
{
    QFETCH(QString, row);
    QFETCH(QString, place);
    QFETCH(QString, unit);
    QFETCH(QString, digits);
    QFETCH(QString, value);
    const place::PlaceText parsed = place::ParsePlaceRow(row.toStdU16String());
    QCOMPARE(QString::fromStdU16String(parsed.text), row);
    QCOMPARE(QString::fromStdU16String(parsed.place), place);
    QCOMPARE(QString::fromStdU16String(parsed.unit), unit);
    // The amount rule gets the parsed place and unit, not the row as written, on the line below
    // the digits. This ties the two together: whatever form the parser gives a place, ReadAmount()
    // has to understand it.
    const ReadResult read =
        ReadAmount(digits.toStdU16String() + u'\n' + parsed.place + parsed.unit);
    QCOMPARE(QString::fromStdString(read.value), value);
    QCOMPARE(QString::fromStdU16String(read.unit), unit);
}

void TestPlaces::noPlaceRow_data()
{
    // A row has to match as a whole. 十, 百 or 千 comes before the group such as 萬, neither may occur
    // twice, and a single unit ends the row. 個位 takes no 十 before it. One foreign character spoils
    // the row even after a good start, as in 元收.
    QTest::addColumn<QString>("row");
    QTest::newRow("empty") << "";
    QTest::newRow("group before ten") << "萬十";
    QTest::newRow("place twice") << "十十";
    QTest::newRow("group twice") << "十萬萬";
    QTest::newRow("two units") << "元兩";
    QTest::newRow("unit before place") << "元十";
    QTest::newRow("half the units place") << "位";
    QTest::newRow("ten before the units place") << "十個位";
    QTest::newRow("a digit") << "〡";
    QTest::newRow("other writing") << "收";
    QTest::newRow("unit then other writing") << "元收";
}

void TestPlaces::noPlaceRow()
{
    QFETCH(QString, row);
    const place::PlaceText parsed = place::ParsePlaceRow(row.toStdU16String());
    // A rejected row leaves all three fields empty. A place or unit left over from the part that
    // did match would otherwise be taken for a reading.
    QVERIFY(parsed.text.empty());
    QVERIFY(parsed.place.empty());
    QVERIFY(parsed.unit.empty());
}

void TestPlaces::modelOutputRead_data()
{
    QTest::addColumn<QString>("frames"); // a character a frame from the first, '_' for blank
    // How far the length handed to the reader differs from that of a true output. Any difference
    // at all has to give nothing.
    QTest::addColumn<int>("sizeChange");
    QTest::addColumn<QString>("text");
    QTest::newRow("blank only") << "" << 0 << "";
    QTest::newRow("one character") << "__元元_" << 0 << "元";
    QTest::newRow("a class repeated is one character") << "十十十萬萬_元" << 0 << "十萬元";
    // The blank separates the two frames, so this collapses to 十十, a place written twice, which is
    // no place row. Without the blank, as in the row above, the repeats are one character.
    QTest::newRow("blank between repeats: two") << "十_十" << 0 << "";
    QTest::newRow("no place row") << "元_十" << 0 << "";
    // The last character sits in the very last frame, with no blank after it: the reader has to
    // finish a character that is still open when the frames run out.
    QTest::newRow("place row at the end")
        << QString(line::FrameCount - 2, u'_') + "千兩" << 0 << "千兩";
    QTest::newRow("output one short") << "元" << -1 << "";
    QTest::newRow("output one long") << "元" << 1 << "";
    // The difference of the two sizes, so that the length handed over is exactly that of the line
    // model's output.
    QTest::newRow("line model's size")
        << "元"
        << int(line::ClassCount * line::FrameCount) - int(place::ClassCount() * line::FrameCount)
        << "";
}

void TestPlaces::modelOutputRead()
{
    QFETCH(QString, frames);
    QFETCH(int, sizeChange);
    QFETCH(QString, text);
    Logits logits;
    for (int t = 0; t < frames.size(); ++t)
        if (frames[t] != u'_')
            logits.set(t, frames[t].unicode(), 6.0f);
    // The buffer grows for a positive change but is not shrunk for a negative one, where just the
    // length passed gets smaller. The reader is thus never told of more values than the buffer
    // holds.
    logits.values.resize(logits.values.size() + std::max(sizeChange, 0));
    const place::PlaceText read = place::ReadPlaceOutput(
        logits.values.data(), logits.values.size() - std::max(-sizeChange, 0));
    QCOMPARE(QString::fromStdU16String(read.text), text);
    // Nothing read means a confidence of exactly 0. Otherwise each character's frames have logit
    // 6, about 403 against 1 for each other class, so the bound of 0.9 holds for up to 44 other
    // classes; a larger character set would need a stronger logit.
    if (text.isEmpty())
        QCOMPARE(read.confidence, 0.0f);
    else
        QVERIFY(read.confidence > 0.9f);
    // A null pointer with the right size has to be caught as well, before the frames are looked
    // at.
    QCOMPARE(place::ReadPlaceOutput(nullptr, logits.values.size()).text, std::u16string());
}

// The confidence is the lowest of the characters' means over their frames, not of one frame.
void TestPlaces::confidenceIsTheWeakestCharacters()
{
    Logits logits;
    // 十 has one strong and one weak frame, and the weak one still wins its frame as the others are
    // at zero. Frames 5 and 7 stay blank. The lowest single frame, the mean over all frames and
    // the lowest mean of a character then all differ, so the test can tell them apart.
    logits.set(3, u'十', 6.0f);
    logits.set(4, u'十', 2.0f);
    logits.set(6, u'萬', 4.0f);
    logits.set(8, u'元', 5.0f);
    logits.set(9, u'元', 5.0f);
    const place::PlaceText read =
        place::ReadPlaceOutput(logits.values.data(), logits.values.size());
    QCOMPARE(QString::fromStdU16String(read.text), QStringLiteral("十萬元"));
    const float ten = (Logits::probability(6.0f) + Logits::probability(2.0f)) / 2;
    const float tenThousand = Logits::probability(4.0f);
    // Checks the test's own numbers: should 萬 turn out the weaker character, the comparison below
    // would be against the wrong one. This depends on ClassCount(), so it can change when
    // characters are added.
    QVERIFY(ten < tenThousand);
    QVERIFY2(std::abs(read.confidence - ten) < 1e-5f, qPrintable(QString::number(read.confidence)));
}

void TestPlaces::stackLaidOutAsRow_data()
{
    QTest::addColumn<QList<QRect>>("ink");
    // An empty list stands for a drawing that is no stack, which has to come out just as the line
    // preparation makes it.
    QTest::addColumn<QList<int>>("groups"); // widths of the characters laid out, in the input
    const int w = 40;
    // The characters end at rows 50 and 102 and the next begin at 62 and 114, so 12 blank rows
    // part them. Their widths differ so that a wrong order or an uneven scale shows.
    QTest::newRow("three characters, one under another")
        << QList<QRect>{{10, 10, w, w}, {18, 62, 24, w}, {14, 114, 32, w}} << QList<int>{w, 24, 32};
    // 元 or 百: a stroke over the rest of the character, with a thin blank between them.
    QTest::newRow("a character with a blank inside")
        << QList<QRect>{{10, 10, w, 6}, {10, 20, w, 30}, {10, 62, w, w}} << QList<int>{w, w};
    // Cursive characters touching through a thin stroke.
    QTest::newRow("characters touching")
        << QList<QRect>{{10, 10, w, w}, {29, 50, 2, 4}, {10, 54, w, w}} << QList<int>{w, w};
    // Each character starts 14 pixels right of the one above, so their columns overlap only in
    // part, yet they are still one stack.
    QTest::newRow("drifting sideways")
        << QList<QRect>{{10, 10, w, w}, {24, 60, w, w}, {38, 110, w, w}} << QList<int>{w, w, w};
    // No stack: the line preparation's own result.
    QTest::newRow("a row") << QList<QRect>{{10, 10, w, w}, {60, 10, w, w}} << QList<int>{};
    // Two parts with three blank rows between them, 40 wide and 60 high together. That is one
    // character such as 元, and cutting it would lay its halves side by side.
    QTest::newRow("a tall character")
        << QList<QRect>{{10, 10, w, 28}, {10, 41, w, 29}} << QList<int>{};
}

void TestPlaces::stackLaidOutAsRow()
{
    QFETCH(QList<QRect>, ink);
    QFETCH(QList<int>, groups);
    // Large enough for all the rectangles of the data rows, since fill() does not clip.
    Drawing drawing(120, 180);
    for (const QRect &r : ink)
        drawing.fill(r.x(), r.y(), r.width(), r.height());
    const line::PreparedLine laidOut = place::Prepare(drawing.view());
    QCOMPARE(laidOut.status, line::Status::Ok);
    // The same drawing through the line preparation alone, without the step that turns a stack
    // into a row: the baseline for both outcomes below.
    const line::PreparedLine asIs =
        line::Prepare(drawing.pixels.data(), drawing.width, drawing.height, 1,
                      static_cast<std::size_t>(drawing.width), 1'000'000, line::Layout::PlaceRow);
    if (groups.isEmpty()) {
        QVERIFY(laidOut.input == asIs.input);
        return;
    }
    QVERIFY(laidOut.input != asIs.input);
    const QList<int> found = inkGroups(laidOut);
    // This has to come before found[0] is used: QCOMPARE leaves the test on a mismatch, so after
    // it both lists hold at least one entry.
    QCOMPARE(found.size(), groups.size());
    // The groups' widths in the input keep the proportions of the characters' (one scale).
    const double scale = double(found[0]) / groups[0];
    // Two columns of slack cover the rounding of edges when the drawing is scaled. If the first
    // character, 40 wide, took 20 columns, the one 24 wide should take 12, give or take 2.
    for (int i = 0; i < groups.size(); ++i)
        QVERIFY2(std::abs(found[i] - groups[i] * scale) <= 2.0,
                 qPrintable(QStringLiteral("character %1: %2 columns").arg(i).arg(found[i])));
}

// A stack drawn as a writer would, in a face, laid out in three characters.
void TestPlaces::drawnStackLaidOutAsRow()
{
    QImage stack(PlacesDir + QStringLiteral("/stack-clean.png"));
    QVERIFY(!stack.isNull());
    stack = stack.convertToFormat(QImage::Format_Grayscale8);
    // Makes sure the picture is a tall stack to begin with. Together with the check below, that
    // the result is more than twice as wide as high, it shows that the layout was really turned
    // and not just kept.
    QVERIFY(stack.height() > 2 * stack.width());
    const line::PreparedLine laidOut = place::Prepare(viewOf(stack));
    QCOMPARE(laidOut.status, line::Status::Ok);
    QVERIFY(laidOut.width > 2 * laidOut.height);
    QCOMPARE(QString::fromStdU16String(readWithModel(stack).text), QStringLiteral("十萬元"));
}

// A CTC output of a few frames over three classes, and every path through it enumerated: the
// forward pass sums the same alignments as the brute force.
void TestPlaces::ctcScoreSumsEveryAlignment_data()
{
    // Labels are class numbers and 0 is the blank. Two equal labels in a row need a blank between
    // them: 1, 1 takes three frames at least, and 1, 1, 2, 2 takes six where there are four, so no
    // path spells it. The label 3 and the blank as a label have no path either.
    QTest::addColumn<QList<int>>("labels");
    QTest::newRow("nothing") << QList<int>{};
    QTest::newRow("one label") << QList<int>{1};
    QTest::newRow("two labels") << QList<int>{2, 1};
    QTest::newRow("a label repeated") << QList<int>{1, 1};
    QTest::newRow("three labels") << QList<int>{1, 2, 1};
    QTest::newRow("as many labels as frames") << QList<int>{1, 2, 1, 2};
    QTest::newRow("a repeat needing more frames") << QList<int>{1, 1, 2, 2};
    QTest::newRow("a label out of range") << QList<int>{3};
    QTest::newRow("the blank as a label") << QList<int>{0};
}

void TestPlaces::ctcScoreSumsEveryAlignment()
{
    QFETCH(QList<int>, labels);
    constexpr int Frames = 4;
    constexpr int Classes = 3;
    // Frame by frame (frame stride Classes, class stride 1).
    const float logits[Frames * Classes] = {0.2f,  1.5f, -0.3f, 1.0f, 0.1f,  0.7f,
                                            -0.5f, 0.4f, 1.2f,  0.9f, -1.0f, 0.3f};
    // This table runs frame by frame, the opposite of the model's layout in Logits, so the two
    // strides are put to use: a mix-up of them would not go unnoticed here.
    const line::CtcFrames frames(logits, Frames, Classes, Classes, 1);
    double brute = 0;
    // Three classes over four frames make 3^4 = 81 paths, few enough to go through them all.
    int paths = 1;
    for (int f = 0; f < Frames; ++f)
        paths *= Classes;
    for (int path = 0; path < paths; ++path) {
        QList<int> collapsed;
        double probability = 1;
        int previous = 0;
        // The path number is read as four digits in base 3, the lowest for frame 0. Path 5 is 2 +
        // 1 * 3, the classes 2, 1, 0, 0, which collapse to the labels 2, 1.
        for (int t = 0, rest = path; t < Frames; ++t, rest /= Classes) {
            const int c = rest % Classes;
            double sum = 0;
            for (int k = 0; k < Classes; ++k)
                sum += std::exp(double(logits[t * Classes + k]));
            probability *= std::exp(double(logits[t * Classes + c])) / sum;
            // A label counts when it is no blank and differs from the frame before. previous is
            // updated on blanks too, so 1, 0, 1 gives two labels and 1, 1 gives one.
            if (c != 0 && c != previous)
                collapsed.append(c);
            previous = c;
        }
        if (collapsed == labels)
            brute += probability;
    }
    const std::vector<int> sequence(labels.begin(), labels.end());
    const double score = frames.LogProbability(sequence);
    // Each path has a probability above zero, so the sum is exactly 0 only if no path spells the
    // labels. The logarithm would be minus infinity then, and the score has to be the agreed value
    // for the impossible.
    if (brute == 0) {
        QCOMPARE(score, line::CtcFrames::Unlikely());
        return;
    }
    QVERIFY2(std::abs(score - std::log(brute)) < 1e-6,
             qPrintable(QStringLiteral("%1 against %2").arg(score).arg(std::log(brute))));
}

// The vocabulary is the place rows the amount rule reads: each word is one, once.
void TestPlaces::everyWordIsAPlaceRow()
{
    const std::vector<std::u16string> &words = place::Words();
    QVERIFY(!words.empty());
    for (const std::u16string &word : words) {
        // The parser gives an empty text for a row it rejects, so getting the word back unchanged
        // shows that it was accepted whole.
        const place::PlaceText parsed = place::ParsePlaceRow(word);
        QCOMPARE(QString::fromStdU16String(parsed.text), QString::fromStdU16String(word));
        QCOMPARE(std::count(words.begin(), words.end(), word), std::ptrdiff_t(1));
        // Zero is allowed: a word that is a unit alone has an empty place, whose exponent is 0.
        QVERIFY(place::PlaceExponent(parsed.place) >= 0);
    }
}

void TestPlaces::eachPlaceOfTheVocabulary_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("unit");
    // The power of ten of the first digit: that of 十, 百 or 千 plus that of the group. 十萬 is 1 + 4 =
    // 5 and 千萬 is 3 + 4 = 7. 拾, 佰 and 仟 count as their plain forms.
    QTest::addColumn<int>("exponent");
    QTest::newRow("十") << "十元"
                        << "十"
                        << "元" << 1;
    QTest::newRow("百") << "百元"
                        << "百"
                        << "元" << 2;
    QTest::newRow("千") << "千元"
                        << "千"
                        << "元" << 3;
    QTest::newRow("萬") << "萬元"
                        << "萬"
                        << "元" << 4;
    QTest::newRow("十萬") << "十萬元"
                          << "十萬"
                          << "元" << 5;
    QTest::newRow("百萬") << "百萬兩"
                          << "百萬"
                          << "兩" << 6;
    QTest::newRow("千萬") << "千萬元"
                          << "千萬"
                          << "元" << 7;
    QTest::newRow("億") << "億元"
                        << "億"
                        << "元" << 8;
    QTest::newRow("拾") << "拾元"
                        << "十"
                        << "元" << 1;
    QTest::newRow("佰") << "佰兩"
                        << "百"
                        << "兩" << 2;
    QTest::newRow("仟") << "仟元"
                        << "千"
                        << "元" << 3;
    QTest::newRow("千 alone") << "千"
                              << "千"
                              << "" << 3;
    QTest::newRow("a unit alone") << "錢"
                                  << ""
                                  << "錢" << 0;
    QTest::newRow("角") << "千角"
                        << "千"
                        << "角" << 3;
    QTest::newRow("分") << "萬分"
                        << "萬"
                        << "分" << 4;
    QTest::newRow("釐") << "百釐"
                        << "百"
                        << "釐" << 2;
}

// Each word spelt in the model's output, a character over two frames, is the word chosen, split
// into its place and unit, the place's power of ten that of the amount rule.
void TestPlaces::eachPlaceOfTheVocabulary()
{
    QFETCH(QString, word);
    QFETCH(QString, place);
    QFETCH(QString, unit);
    QFETCH(int, exponent);
    // 十元 becomes "___十十__元元__". The blanks keep the characters apart, and the two frames for each
    // have to collapse into one.
    QString frames = QStringLiteral("___");
    for (const QChar c : word)
        frames += QString(2, c) + QStringLiteral("__");
    const place::PlaceWord chosen = place::ChooseWord(Logits::spelt(frames).scores());
    // Has to be checked first, since a choice of nothing has a negative index and Words() is
    // indexed with it next.
    QVERIFY(chosen.word >= 0);
    QCOMPARE(QString::fromStdU16String(place::Words()[chosen.word]), word);
    QCOMPARE(QString::fromStdU16String(chosen.row.text), word);
    QCOMPARE(QString::fromStdU16String(chosen.row.place), place);
    QCOMPARE(QString::fromStdU16String(chosen.row.unit), unit);
    QCOMPARE(place::PlaceExponent(chosen.row.place), exponent);
    QVERIFY2(chosen.posterior > 0.9, qPrintable(QString::number(chosen.posterior)));
    // For a chosen word the row's confidence is the posterior itself, not the mean of frame
    // probabilities that the greedy reading gives.
    QCOMPARE(chosen.row.confidence, float(chosen.posterior));
}

void TestPlaces::wordScoringPicksTheWord_data()
{
    QTest::addColumn<QString>("strong");
    QTest::addColumn<QString>("weak");
    QTest::addColumn<QString>("greedy"); // what the greedy reading gives
    QTest::addColumn<QString>("word");   // the word chosen, empty for nothing
    // When nothing is chosen, the bounds are for the posterior of nothing, so a blank output is
    // expected near 1 and not near 0.
    QTest::addColumn<double>("least");   // the bounds of its posterior
    QTest::addColumn<double>("most");
    // 萬 a little under the blank over three frames: the greedy reading drops it, the
    // alignments that read it outweigh the one that does not.
    QTest::newRow("a character the greedy reading drops") << "___千千_____元元"
                                                          << "_______萬萬萬"
                                                          << "千元"
                                                          << "千萬元" << 0.5 << 1.0;
    QTest::newRow("read plainly") << "__千千__元元"
                                  << ""
                                  << "千元"
                                  << "千元" << 0.95 << 1.0;
    QTest::newRow("nothing written") << ""
                                     << ""
                                     << ""
                                     << "" << 0.95 << 1.0;
    // 十十 is no word: its own reading takes most of the probability, so the word is doubted.
    QTest::newRow("no word of the vocabulary") << "__十__十"
                                               << ""
                                               << ""
                                               << "十" << 0.0 << 0.1;
    // Over two weak frames both are blank with 0.62^2, about 0.39, so 兩 is read with about 0.61:
    // more likely than nothing, but not sure.
    QTest::newRow("a unit, faint") << ""
                                   << "___兩兩"
                                   << ""
                                   << "兩" << 0.5 << 0.9;
}

void TestPlaces::wordScoringPicksTheWord()
{
    QFETCH(QString, strong);
    QFETCH(QString, weak);
    QFETCH(QString, greedy);
    QFETCH(QString, word);
    QFETCH(double, least);
    QFETCH(double, most);
    const Logits logits = Logits::spelt(strong, weak);
    QCOMPARE(QString::fromStdU16String(
                 place::ReadPlaceOutput(logits.values.data(), logits.values.size()).text),
             greedy);
    const place::PlaceWord chosen = place::ChooseWord(logits.scores());
    QCOMPARE(QString::fromStdU16String(chosen.row.text), word);
    // The index is negative exactly when no word is chosen, so callers may test either the index
    // or the text.
    QCOMPARE(chosen.word < 0, word.isEmpty());
    QVERIFY2(chosen.posterior >= least && chosen.posterior <= most,
             qPrintable(QString::number(chosen.posterior)));
}

void TestPlaces::posteriorIsTheWordsShare_data()
{
    QTest::addColumn<double>("odds"); // of 千 against the blank at the one frame
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("weight"); // 千's weight
    QTest::addColumn<QString>("word");
    QTest::addColumn<double>("posterior");
    // On a tie nothing wins: a word has to be likelier than nothing to be chosen.
    QTest::newRow("even") << 1.0 << 1.0 << 1.0 << "" << 0.5;
    QTest::newRow("three to one") << 3.0 << 1.0 << 1.0 << "千" << 0.75;
    QTest::newRow("nine to one") << 9.0 << 1.0 << 1.0 << "千" << 0.9;
    QTest::newRow("ninety-nine to one") << 99.0 << 1.0 << 1.0 << "千" << 0.99;
    // Here nothing is chosen, and the posterior is its own share, 1 / (1 + 1/3) = 0.75.
    QTest::newRow("one to three") << 1.0 / 3 << 1.0 << 1.0 << "" << 0.75;
    // The temperature divides the logarithms, so odds of 9 at temperature 2 become 9^(1/2) = 3,
    // and the share is 3 / 4.
    QTest::newRow("tempered") << 9.0 << 2.0 << 1.0 << "千" << 0.75;
    // A weight multiplies the word's odds: 9 * 1/3 = 3 gives 0.75 for 千. In the next row 3 * 0.25
    // = 0.75 falls below the 1 of nothing, which then wins with 1 / 1.75 = 4/7.
    QTest::newRow("weighed down") << 9.0 << 1.0 << 1.0 / 3 << "千" << 0.75;
    QTest::newRow("weighed below nothing") << 3.0 << 1.0 << 0.25 << "" << 4.0 / 7;
}

// One frame holds 千 against the blank at the odds given, every other frame a sure blank: the
// word's posterior is its share against nothing alone.
void TestPlaces::posteriorIsTheWordsShare()
{
    QFETCH(double, odds);
    QFETCH(double, temperature);
    QFETCH(double, weight);
    QFETCH(QString, word);
    QFETCH(double, posterior);
    Logits logits;
    // The constructor's blank of 8 would leave about 3e-4 to each character in each frame, far
    // above the tolerance of 1e-6. At 40 that falls to about 4e-18.
    for (int t = 0; t < line::FrameCount; ++t)
        logits.set(t, u'\0', 40.0f);
    // With the blank's logit at 0, a logit of log(odds) gives 千 exactly those odds in the softmax.
    // This has to follow the loop above, which sets frame 5 blank as well.
    logits.set(5, u'千', float(std::log(odds)));
    logits.values[5] = 0.0f; // the blank's logit there
    // set() leaves the other characters at zero, where each would weigh as much as the blank and
    // take a share of its own. At -40 the frame is between 千 and the blank alone.
    for (std::size_t c = 1; c < place::ClassCount(); ++c)
        if (place::Characters()[c - 1] != u'千')
            logits.values[c * line::FrameCount + 5] = -40.0f;
    const place::PlaceScores scores = logits.scores();
    // One weight for each word, in the order of Words(). All stay at 1 but that of 千.
    std::vector<double> weights(place::Words().size(), 1.0);
    const auto thousand = std::find(place::Words().begin(), place::Words().end(), u"千");
    weights[thousand - place::Words().begin()] = weight;
    const place::PlaceWord chosen = place::ChooseWord(scores, temperature, weights);
    QCOMPARE(QString::fromStdU16String(chosen.row.text), word);
    QVERIFY2(std::abs(chosen.posterior - posterior) < 1e-6,
             qPrintable(QString::number(chosen.posterior, 'f', 8)));
}

namespace {

// The scores of a place row that reads @p words with the probabilities given (the rest of the
// probability on nothing, every other word all but impossible).
place::PlaceScores rowReading(const QList<QPair<QString, double>> &words)
{
    place::PlaceScores scores;
    // The scores are logarithms of probabilities, so a word that is not named gets a tiny
    // probability instead of zero, whose logarithm would be infinite.
    scores.words.assign(place::Words().size(), std::log(1e-12));
    double rest = 1;
    for (const auto &[word, p] : words) {
        const auto at =
            std::find(place::Words().begin(), place::Words().end(), word.toStdU16String());
        // A word misspelt in the data table stops the run here, before its missing position could
        // be used as an index.
        if (at == place::Words().end())
            qFatal("no word %s", qPrintable(word));
        scores.words[at - place::Words().begin()] = std::log(p);
        rest -= p;
    }
    // With 千元 at 0.9 and 百元 at 0.05, nothing gets the 0.05 left. The lower limit keeps the
    // logarithm finite when the probabilities add up to 1 or, by rounding, a little more.
    scores.nothing = std::log(std::max(rest, 1e-12));
    return scores;
}

} // namespace

void TestPlaces::regularityChecksThePlace_data()
{
    QTest::addColumn<QStringList>("others"); // "digits:word" of the page's other amounts
    QTest::addColumn<int>("digits");         // the amount's digits
    QTest::addColumn<QString>("first");      // its row's likeliest word and second, with their
    QTest::addColumn<double>("firstP");      // probabilities
    QTest::addColumn<QString>("second");
    QTest::addColumn<double>("secondP");
    // The numbers of decimals that the page's amounts regularly have: digits - 1 less the place's
    // exponent. Six digits over 萬 give 5 - 4 = 1, seven give 2. Empty if the page shows no
    // regularity.
    QTest::addColumn<QList<int>>("regular");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("agrees");
    // The last digit for 角 or 分: six digits are over 千 or 萬, five over 千 or 百.
    const QStringList tenths = {"6:萬元", "7:萬元", "6:千元", "5:千元", "7:萬元"};
    QTest::newRow("a place the page agrees with")
        << tenths << 6 << "千元" << 0.9 << "百元" << 0.05 << QList<int>{1, 2} << "千元" << true;
    // Six digits over 百 would mean 5 - 2 = 3 decimals, which this page does not write. 萬 gives 1,
    // which it does, and at 0.25 it is likely enough to take over. agrees is false as the
    // likeliest word did not fit.
    QTest::newRow("a place the page does not write, the page's second")
        << tenths << 6 << "百元" << 0.7 << "萬元" << 0.25 << QList<int>{1, 2} << "萬元" << false;
    // The same misfit, but the row is sure of 百 and 萬 has only 0.001, so the reading stands. It is
    // still marked as not agreeing.
    QTest::newRow("a place the page does not write, sure")
        << tenths << 6 << "百元" << 0.95 << "萬元" << 0.001 << QList<int>{1, 2} << "百元" << false;
    // Learnt from the page, not known beforehand: a page of whole 元 holds 千 over four digits.
    const QStringList whole = {"5:萬元", "5:萬元", "4:千元", "6:十萬元"};
    // Five digits over 千 give 4 - 3 = 1 decimal, against the 0 of this page, so 萬 with 4 - 4 = 0
    // is taken. On the page of tenths in the next row the same 千 fits and stays.
    QTest::newRow("a page of whole units")
        << whole << 5 << "千元" << 0.6 << "萬元" << 0.35 << QList<int>{0} << "萬元" << false;
    QTest::newRow("the same row on a page of tenths")
        << tenths << 5 << "千元" << 0.6 << "萬元" << 0.35 << QList<int>{1, 2} << "千元" << true;
    // One other amount makes no rule. The list stays empty, and the row is kept as read and counts
    // as agreeing because there is nothing to disagree with.
    QTest::newRow("too little to learn from") << QStringList{"6:萬元"} << 6 << "百元" << 0.9
                                              << "萬元" << 0.05 << QList<int>{} << "百元" << true;
    // The two words have 0.1 each, which leaves 0.8 for nothing. The page may choose between words
    // but must not turn an unread row into one.
    QTest::newRow("a row that reads as nothing stays nothing")
        << tenths << 6 << "千元" << 0.1 << "萬元" << 0.1 << QList<int>{1, 2} << "" << true;
}

void TestPlaces::regularityChecksThePlace()
{
    QFETCH(QStringList, others);
    QFETCH(int, digits);
    QFETCH(QString, first);
    QFETCH(double, firstP);
    QFETCH(QString, second);
    QFETCH(double, secondP);
    QFETCH(QList<int>, regular);
    QFETCH(QString, word);
    QFETCH(bool, agrees);
    std::vector<page::PlaceEvidence> evidence;
    for (const QString &other : others) {
        const QStringList parts = other.split(u':');
        // Each other amount is read almost surely, with 0.03 left for nothing, so that it can
        // serve as evidence for the page's habit.
        evidence.push_back({std::size_t(parts[0].toInt()), rowReading({{parts[1], 0.97}})});
    }
    // Comes right after the others, so its index is others.size(), which is how its choice is
    // found below. Choices are in the order of the evidence, one for each.
    evidence.push_back({std::size_t(digits), rowReading({{first, firstP}, {second, secondP}})});
    // An amount with no place row teaches nothing.
    evidence.push_back({7, {}});
    const std::vector<page::PlaceChoice> choices = page::ChoosePlaces(evidence);
    QCOMPARE(choices.size(), evidence.size());
    const page::PlaceChoice &choice = choices[others.size()];
    QCOMPARE(QList<int>(choice.regular.begin(), choice.regular.end()), regular);
    QCOMPARE(QString::fromStdU16String(choice.word.row.text), word);
    QCOMPARE(choice.agrees, agrees);
    // The amount without a row gets no word from the page, and it counts as agreeing, so it is not
    // marked as doubtful.
    QCOMPARE(choices.back().word.word, -1);
    QVERIFY(choices.back().agrees);
}

// The model shipped reads the rows drawn for the tests (in part in a face it was not trained
// on, some stacked) as well as its training recorded.
void TestPlaces::shippedModelReadsTheFixtures()
{
    const double recorded = recordedFigure(QStringLiteral("fixture_rows_read_exactly"));
    int rows = 0;
    int exact = 0;
    for (const Fixture &fixture : readFixtures()) {
        // The list also holds rows for other tests, such as those named ledger-. Just the drawn
        // rows belong to the figures compared here.
        if (!fixture.name.startsWith(QStringLiteral("place-")))
            continue;
        QImage image(PlacesDir + u'/' + fixture.name);
        QVERIFY2(!image.isNull(), qPrintable(fixture.name));
        const place::PlaceText read =
            readWithModel(image.convertToFormat(QImage::Format_Grayscale8));
        ++rows;
        if (QString::fromStdU16String(read.text) == fixture.text) {
            ++exact;
            // Nothing read has a confidence of 0, so this also asks that the drawn rows have a
            // text: an empty one, rightly read, would fail here.
            QVERIFY(read.confidence > 0 && read.confidence <= 1);
        } else {
            qInfo("%s: %s read as %s", qPrintable(fixture.name), qPrintable(fixture.text),
                  qPrintable(QString::fromStdU16String(read.text)));
        }
    }
    // Guards the comparison below: if rows were added or lost without the figures being recorded
    // anew, the two counts of exact rows would not be about the same set.
    QCOMPARE(rows, int(recordedFigure(QStringLiteral("fixture_rows"))));
    // One row of tolerance: OpenCV's arithmetic is not the training's to the last bit.
    QVERIFY2(exact >= recorded - 1, qPrintable(QStringLiteral("%1 of %2").arg(exact).arg(rows)));
}

// The real page's place rows (cut from the ledger page under each amount's first digits, at half
// size) and the drawn ones, read as words: as many right as the training recorded, and the
// words' posteriors calibrated: over five bins of confidence, the rows' share right is near
// their mean confidence, and the sure ones are right about as often as they say.
void TestPlaces::realRowsReadAsWordsCalibrated()
{
    // One row's outcome, kept so that the calibration can be worked out after all rows are read.
    struct Judged
    {
        double confidence;
        bool right;
    };
    std::vector<Judged> judged;
    int ledgerRows = 0;
    int ledgerRight = 0;
    for (const Fixture &fixture : readFixtures()) {
        const bool ledger = fixture.name.startsWith(QStringLiteral("ledger-"));
        if (!ledger && !fixture.name.startsWith(QStringLiteral("place-")))
            continue;
        QImage image(PlacesDir + u'/' + fixture.name);
        QVERIFY2(!image.isNull(), qPrintable(fixture.name));
        // Uses the temperature that the page code is calibrated with, because the posteriors it
        // gives are what this test judges.
        const place::PlaceWord word = place::ChooseWord(
            scoreWithModel(image.convertToFormat(QImage::Format_Grayscale8)),
            page::calibration::Temperature);
        // A fixture with an empty text is right when nothing is chosen, and the posterior of
        // nothing then counts as its confidence like any other.
        const bool right = QString::fromStdU16String(word.row.text) == fixture.text;
        QVERIFY(word.posterior > 0 && word.posterior <= 1);
        judged.push_back({word.posterior, right});
        if (ledger) {
            ++ledgerRows;
            ledgerRight += right;
        }
    }
    QCOMPARE(ledgerRows, int(recordedFigure(QStringLiteral("fixture_ledger_rows"))));
    QVERIFY2(ledgerRight >= recordedFigure(QStringLiteral("fixture_ledger_words_right")) - 1,
             qPrintable(QStringLiteral("%1 of %2").arg(ledgerRight).arg(ledgerRows)));
    constexpr int Bins = 5;
    double error = 0;
    int sure = 0;
    int sureRight = 0;
    // Sums over the bins the distance between the share right and the mean confidence, each
    // weighted by its part of all rows. A bin with 10 of 50 rows, 7 of them right at a mean
    // confidence of 0.9, adds 0.2 * 10 / 50 = 0.04.
    for (int b = 0; b < Bins; ++b) {
        double confidence = 0;
        int rows = 0;
        int right = 0;
        // Each bin takes its lower bound and leaves out its upper one, so no row is counted twice.
        // The last bin is open upwards, or a confidence of exactly 1 would be in none.
        for (const Judged &j : judged)
            if (j.confidence >= double(b) / Bins && (j.confidence < double(b + 1) / Bins ||
                                                     b == Bins - 1)) {
                confidence += j.confidence;
                ++rows;
                right += j.right;
            }
        // An empty bin has no mean, and 0 / 0 would make the whole sum NaN.
        if (rows > 0)
            error += std::abs(double(right) / rows - confidence / rows) * rows / judged.size();
    }
    for (const Judged &j : judged)
        if (j.confidence >= 0.9) {
            ++sure;
            sureRight += j.right;
        }
    const double recorded = recordedFigure(QStringLiteral("fixture_calibration_error"));
    // Two limits for two purposes: this one notices a drift from the recorded figure in either
    // direction, and the next one holds even if a worse figure were recorded.
    QVERIFY2(std::abs(error - recorded) < 0.03,
             qPrintable(QStringLiteral("%1 against %2").arg(error).arg(recorded)));
    QVERIFY2(error < 0.15, qPrintable(QString::number(error)));
    // Has to come before the division: it rules out a zero and keeps the share from resting on a
    // handful of rows.
    QVERIFY(sure >= 10);
    QVERIFY2(double(sureRight) / sure >= 0.8,
             qPrintable(QStringLiteral("%1 of %2").arg(sureRight).arg(sure)));
}

void TestPlaces::rowsThatAreNoPlaceRowReadAsNothing_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("other writing") << PlacesDir + QStringLiteral("/other-writing.png");
    // Ledger lines the place model's training never saw (the line data's validation split).
    for (const char *name : {"542.png", "543.png", "544.png", "545.png", "546.png"})
        QTest::newRow(name) << DataDir + QStringLiteral("/images/") + QLatin1String(name);
}

void TestPlaces::rowsThatAreNoPlaceRowReadAsNothing()
{
    QFETCH(QString, path);
    QImage image(path);
    // Without this check a missing file could pass: a picture that cannot be prepared reads as
    // nothing too, which is just what the test expects.
    QVERIFY(!image.isNull());
    const place::PlaceText read = readWithModel(image.convertToFormat(QImage::Format_Grayscale8));
    QCOMPARE(QString::fromStdU16String(read.text), QString());
    QCOMPARE(read.confidence, 0.0f);
}

// Starts the tests with a QCoreApplication, so no display is needed; QImage works without one. The
// .moc include has to follow because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestPlaces)
#include "tst_places.moc"

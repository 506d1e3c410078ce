// SPDX-License-Identifier: MIT
#include "hand/Hand.h"
#include "model/PageReader.h"
#include "page/PlaceRow.h"
#include "picture/ImageFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstdio>
#include <memory>
#include <optional>

using namespace quenzar::recognition;
using quenzar::recognition::hand::Hand;
using quenzar::recognition::hand::HandError;

namespace {

// The folder of the test pages, set by the build. Each page is a pair: NAME.jpg with the picture
// and NAME.json with the amounts on it.
const QString PagesDir = QStringLiteral(QUENZAR_TEST_PAGES);

// Reads [x, y, width, height]. A value that is no array, or a missing entry, counts as 0, so an
// absent box would come out as an empty one at the corner and not as an error.
Box boxOf(const QJsonValue &value)
{
    const QJsonArray a = value.toArray();
    return {a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt()};
}

// A synthetic page: its pixels and the amounts written on it, as a person's correction.
struct TruePage
{
    DecodedImage image;
    std::vector<PageAmount> amounts;
};

// Joins the decoded picture and the amounts of its JSON file. Only what a person would give is
// filled in: boxes, digits, place, unit and value; no glyphs and no confidences.
TruePage truePage(const QString &name)
{
    TruePage page;
    page.image = DecodeImageFile(ReadPictureFile((PagesDir + '/' + name + ".jpg").toStdString()));
    QFile file(PagesDir + '/' + name + ".json");
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(file.fileName()));
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue &value : o.value("amounts").toArray()) {
        const QJsonObject a = value.toObject();
        PageAmount amount;
        amount.box = boxOf(a.value("box"));
        // Checked first, because boxOf would turn a missing box into one of zeros; without the key
        // placeBox stays unset.
        if (a.value("place_box").isArray())
            amount.placeBox = boxOf(a.value("place_box"));
        amount.reading.digits = a.value("digits").toString().toStdString();
        // The file holds the place row as one string, such as 十元, which is split here into the
        // place 十 and the unit 元.
        const place::PlaceText row =
            place::ParsePlaceRow(a.value("place").toString().toStdU16String());
        amount.place = row.place;
        amount.unit = row.unit;
        amount.value = a.value("value").toString().toStdString();
        page.amounts.push_back(std::move(amount));
    }
    return page;
}

// The amounts of @p truth whose value @p reading gives right, matched by their digit rows.
int valuesRight(const std::vector<PageAmount> &truth, const PageReading &reading)
{
    int right = 0;
    for (const PageAmount &known : truth)
        for (const PageAmount &read : reading.amounts) {
            const Box both = Intersection(known.box, read.box);
            // Two boxes are the same row when they share more than half of the smaller one. Boxes
            // of 800 and 600 that share 500 match, since 1000 is more than 600.
            if (2 * both.area() > std::min(known.box.area(), read.box.area())) {
                // The first match decides, so a known amount counts once at most, and one with no
                // match counts as wrong. Two empty values are equal: an amount without a value is
                // right when none is read.
                right += read.value == known.value;
                break;
            }
        }
    return right;
}

// The models are built at the first call and then shared by the tests, for as long as the program
// runs.
PageReader &reader()
{
    static PageReader models;
    return models;
}

// A white picture of @p width x @p height, for what needs no ink.
struct Paper
{
    // The view points into these bytes, so the Paper must outlive it. A copied Paper would have a
    // view of the first one's bytes.
    std::vector<std::uint8_t> bytes;
    PixelView view;
    Paper(int width, int height) : bytes(std::size_t(width) * height, 255)
    {
        // One byte a pixel and no padding, so a row is as many bytes long as it is wide.
        view = {bytes.data(), width, height, 1, std::size_t(width)};
    }
};

// An amount as sure as can be: with each confidence at 1, any doubt a test finds must come from
// something else. Glyphs and the place row's box are left unset.
PageAmount amount(Box box, const std::string &digits, std::u16string place, std::u16string unit,
                  std::string value = {})
{
    PageAmount a;
    a.box = box;
    a.reading.digits = digits;
    a.place = std::move(place);
    a.unit = std::move(unit);
    a.value = std::move(value);
    a.digitsConfidence = a.placeConfidence = a.confidence = 1;
    a.reading.lineConfidence = 1;
    return a;
}

// @p image with every sample @p levels grey levels darker.
DecodedImage darker(DecodedImage image, int levels)
{
    // The image was passed by value, so the caller's stays as it was. Stopping at 0 keeps dark
    // samples dark: 1 less 2 would otherwise wrap round to 255.
    for (auto &byte : image.pixels)
        byte = std::uint8_t(std::max(0, byte - levels));
    return image;
}

} // namespace

// Lets boxes, and boxes that may be missing, be columns of a test's data.
Q_DECLARE_METATYPE(Box)
Q_DECLARE_METATYPE(std::optional<Box>)

class TestHand : public QObject
{
    Q_OBJECT

private slots:
    // Each test below builds its own Hand, so none depends on what another has learned; what they
    // share is the models in reader().
    void learnedPagesReadOthers_data();
    void learnedPagesReadOthers();
    void placeRowsReadAsLearned();
    void pictureLearnedComesBackWhole();
    void savedAndLoaded();
    void badHandFiles_data();
    void badHandFiles();
    void refusedCorrections_data();
    void refusedCorrections();
    void regularitiesMakeDoubt_data();
    void regularitiesMakeDoubt();
};

void TestHand::learnedPagesReadOthers_data()
{
    QTest::addColumn<QStringList>("learned");
    QTest::addColumn<QStringList>("read");
    // The least number of values the models alone must get right on the pages read, before the
    // hand is asked.
    QTest::addColumn<int>("leastRight");
    // Their place rows are drawn each in a font and with words of its own: no hand is shared, and
    // the models' readings stand.
    QTest::newRow("three pages, then the other three")
        << QStringList{"page-41-000", "page-41-001", "page-41-002"}
        << QStringList{"page-41-003", "page-41-004", "page-41-005"} << 2;
    QTest::newRow("the other three, then the first three")
        << QStringList{"page-41-003", "page-41-004", "page-41-005"}
        << QStringList{"page-41-000", "page-41-001", "page-41-002"} << 3;
}

void TestHand::learnedPagesReadOthers()
{
    QFETCH(QStringList, learned);
    QFETCH(QStringList, read);
    QFETCH(int, leastRight);
    Hand hand;
    for (const QString &name : learned) {
        const TruePage page = truePage(name);
        // With false the hand keeps exemplars from the page but not the picture itself, as the two
        // checks after the loop confirm.
        hand.Learn(page.image.view(), page.amounts, false);
    }
    QVERIFY(hand.Pictures().empty());
    QVERIFY(!hand.Exemplars().empty());
    int before = 0, after = 0, total = 0;
    for (const QString &name : read) {
        const TruePage page = truePage(name);
        const PageReading reading = reader().Read(page.image.view());
        before += valuesRight(page.amounts, reading);
        // The hand starts from the models' reading and returns a new one, so both counts rest on
        // the same reading of the page.
        after += valuesRight(page.amounts, hand.Read(page.image.view(), reading));
        total += int(page.amounts.size());
    }
    qInfo("values right %d before, %d after, of %d; threshold %.3f precision %.3f", before, after,
          total, hand.Threshold(), hand.Precision());
    // As many right as the models alone read right (the models' figure moves as they are
    // retrained): the hand changes nothing it does not know.
    QVERIFY(before >= leastRight);
    QCOMPARE(after, before);
}

void TestHand::placeRowsReadAsLearned()
{
    // Each page learned twice, as two photographs of it: the place rows have near twins, and
    // leave-one-out trusts what lies as near as they do. A third photograph, between the two,
    // is read with the place rows' exemplars and the ledger's regularities, not known whole.
    Hand hand;
    std::vector<TruePage> pages;
    for (int i = 0; i < 6; ++i) {
        // Pads the number to three digits, which gives page-41-000 to page-41-005.
        pages.push_back(truePage(QString("page-41-%1").arg(i, 3, 10, QChar('0'))));
        // Corrected as the window corrects: the place rows where the reader found them.
        std::vector<PageAmount> corrected = pages.back().amounts;
        const PageReading models = reader().Read(pages.back().image.view());
        // An amount takes the place row's box of the reading that covers more than half of its own
        // box. Where no reading does, the box from the page's file stays.
        for (PageAmount &amount : corrected)
            for (const PageAmount &read : models.amounts)
                if (2 * Intersection(amount.box, read.box).area() > amount.box.area())
                    amount.placeBox = read.placeBox;
        hand.Learn(pages.back().image.view(), corrected, false);
        // Two levels darker leaves room for the third photograph between the pair: a sample of 200
        // is learned as 200 and 198, and read below as 199.
        hand.Learn(darker(pages.back().image, 2).view(), corrected, false);
    }
    // The twins must have given the hand a distance it trusts before any change can be expected
    // below.
    QVERIFY(hand.Threshold() > 0);
    int before = 0, after = 0, total = 0, doubtfulBefore = 0, doubtfulAfter = 0, changed = 0;
    for (const TruePage &page : pages) {
        const DecodedImage third = darker(page.image, 1);
        const PageReading models = reader().Read(third.view());
        const PageReading read = hand.Read(third.view(), models);
        // The hand neither adds nor drops amounts here, which the loop below needs: it pairs both
        // readings by index.
        QCOMPARE(read.amounts.size(), models.amounts.size());
        before += valuesRight(page.amounts, models);
        after += valuesRight(page.amounts, read);
        total += int(page.amounts.size());
        for (std::size_t i = 0; i < read.amounts.size(); ++i) {
            doubtfulBefore += models.amounts[i].doubtful();
            doubtfulAfter += read.amounts[i].doubtful();
            // A place row read as an exemplar is read right, and no surer than leave-one-out
            // found the exemplars.
            if (read.amounts[i].place != models.amounts[i].place ||
                read.amounts[i].unit != models.amounts[i].unit) {
                ++changed;
                QCOMPARE(read.amounts[i].placeConfidence, float(hand.Precision()));
                // Looks for a known amount at the same box, or one more than half covered, that
                // has the very place and unit the hand gave. The value is left to the counts after
                // the loop.
                bool right = false;
                for (const PageAmount &known : page.amounts)
                    right = right || ((known.box == read.amounts[i].box ||
                                       2 * Intersection(known.box, read.amounts[i].box).area() >
                                           known.box.area()) &&
                                      known.place == read.amounts[i].place &&
                                      known.unit == read.amounts[i].unit);
                QVERIFY(right);
            }
        }
    }
    qInfo("values right %d before, %d after, of %d; doubtful %d before, %d after; %d place rows "
          "read as learned; threshold %.3f precision %.3f",
          before, after, total, doubtfulBefore, doubtfulAfter, changed, hand.Threshold(),
          hand.Precision());
    // The six pages hold 18 amounts in all; another number means that the test pages have changed.
    QCOMPARE(total, 18);
    // Measured: 6 of 18 right before, 10 after; 15 doubtful before, 7 after (the models' figures
    // move as they are retrained, so the test holds the gain rather than the figures).
    QVERIFY(changed >= 3);
    // Each place row the hand changed must have turned a wrong value into a right one, with
    // nothing lost elsewhere. With 6 right before and 4 changed, that makes 10.
    QCOMPARE(after, before + changed);
    QVERIFY(doubtfulAfter < doubtfulBefore);
    // Below 1 as well, so that a row read from an exemplar is never given as certain.
    QVERIFY(hand.Precision() > 0.9 && hand.Precision() < 1);
}

void TestHand::pictureLearnedComesBackWhole()
{
    const TruePage page = truePage("page-41-003");
    const PageReading models = reader().Read(page.image.view());
    const int modelsRight = valuesRight(page.amounts, models);
    Hand hand;
    // Without the third argument the picture is kept too, and the hand can know it again.
    hand.Learn(page.image.view(), page.amounts);
    QCOMPARE(hand.Pictures().size(), std::size_t(1));
    const PageReading again = hand.Read(page.image.view(), models);
    QCOMPARE(again.amounts.size(), page.amounts.size());
    // The models must miss some value on this page. Otherwise their reading, handed through
    // unchanged, could pass the next check.
    QVERIFY(modelsRight < int(page.amounts.size()));
    QCOMPARE(valuesRight(page.amounts, again), int(page.amounts.size()));
    // The amounts must come back in the order they were learned, as they are compared by index.
    for (std::size_t i = 0; i < again.amounts.size(); ++i) {
        const PageAmount &a = again.amounts[i];
        QCOMPARE(a.reading.digits, page.amounts[i].reading.digits);
        QCOMPARE(a.value, page.amounts[i].value);
        QCOMPARE(a.box, page.amounts[i].box);
        // truePage gives no glyphs, so the hand has to supply one for each digit itself.
        QCOMPARE(a.reading.glyphs.size(), a.reading.digits.size());
        // An amount with no place row has no value, and so stays doubtful as the person left it.
        QCOMPARE(a.doubtful(), page.amounts[i].value.empty());
        QCOMPARE(a.confidence, 1.f);
    }

    // A copy a grey level darker is another picture: the models' reading, read with the hand.
    const DecodedImage copy = darker(page.image, 1);
    // Read afresh from the darker copy, so the hand gets the reading that belongs to the pixels it
    // is shown.
    const PageReading other = hand.Read(copy.view(), reader().Read(copy.view()));
    QCOMPARE(other.amounts.size(), models.amounts.size());
}

void TestHand::savedAndLoaded()
{
    Hand hand;
    for (const char *name : {"page-41-000", "page-41-002", "page-41-004"}) {
        const TruePage page = truePage(name);
        // The picture is kept for the first two pages but not for page-41-004, so two pictures and
        // the exemplars of three pages go into the file.
        hand.Learn(page.image.view(), page.amounts, std::string_view(name) != "page-41-004");
    }
    const std::string bytes = hand.Save();
    const Hand loaded = Hand::Load(bytes);
    // Saving what was loaded must give the same bytes, so nothing is lost, reordered or rounded on
    // the way through.
    QCOMPARE(loaded.Save(), bytes);
    QCOMPARE(loaded.Pictures().size(), std::size_t(2));
    QCOMPARE(loaded.Exemplars().size(), hand.Exemplars().size());
    QCOMPARE(loaded.Threshold(), hand.Threshold());
    // One of the two pages kept as pictures, so the loaded hand must give each of its values
    // right, whatever the models read.
    const TruePage page = truePage("page-41-002");
    const PageReading models = reader().Read(page.image.view());
    QCOMPARE(valuesRight(page.amounts, loaded.Read(page.image.view(), models)),
             int(page.amounts.size()));
    // Three pages of amounts and their place rows stay small: well under a few MB for a hundred.
    QVERIFY2(bytes.size() < 20000, qPrintable(QString::number(bytes.size())));
}

// The first column names the damage that badHandFiles does to a good file, the second a part of
// the message it must cause. A new row needs a branch of its own there.
void TestHand::badHandFiles_data()
{
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QByteArray("empty") << "the file is empty";
    QTest::newRow("cut") << QByteArray("cut") << "the file is cut or is no hand file";
    QTest::newRow("no JSON") << QByteArray("text") << "it is not JSON";
    QTest::newRow("other format") << QByteArray("format") << "is no hand file";
    QTest::newRow("other version")
        << QByteArray("version") << "is of version 2, and this Quenzar reads version 1";
    QTest::newRow("a digit changed")
        << QByteArray("digit") << "corrupted: its checksum does not match";
    QTest::newRow("a field of the wrong type, checksum made to match")
        << QByteArray("type") << "corrupted: a field is missing or of the wrong type";
}

void TestHand::badHandFiles()
{
    QFETCH(QByteArray, change);
    QFETCH(QString, reason);
    Paper paper(200, 100);
    Hand hand;
    hand.Learn(paper.view, {amount({10, 10, 60, 20}, "123", u"十", u"元", "12.3")});
    std::string bytes = hand.Save();
    // Changes the first place where the text stands. It must be found: otherwise the file would
    // stay good and the row would test nothing. A failed check leaves only this lambda.
    const auto replace = [&](std::string_view from, std::string_view to) {
        const std::size_t at = bytes.find(from);
        QVERIFY(at != std::string::npos);
        bytes.replace(at, from.size(), to);
    };
    if (change == "empty")
        bytes = " \n";
    else if (change == "cut")
        bytes.resize(bytes.size() / 2);
    else if (change == "text")
        bytes = "digits,value\n123,12.3\n";
    else if (change == "format")
        replace("\"quenzar-hand\"", "\"quenzar-page\"");
    else if (change == "version")
        replace("\"version\":1", "\"version\":2");
    else if (change == "digit")
        replace("\"123\"", "\"124\"");
    else if (change == "type") {
        // Turns the digits from a string into a number. The checksum would catch this first, so it
        // is worked out anew below to let the file reach the check of its fields.
        replace("\"digits\":\"123\"", "\"digits\":123");
        // The sum covers the value of "hand" alone: from just after the key, which is 7 characters
        // with its colon, up to the comma before "version".
        const std::size_t body = bytes.find("\"hand\":") + 7;
        const std::string hand = bytes.substr(body, bytes.find(",\"version\"") - body);
        std::uint64_t sum = 1469598103934665603ull;
        // Taken as unsigned, so that bytes above 127, as in 十, are not widened to negative
        // numbers. Each byte is mixed in by exclusive or and a multiplication that wraps at 64
        // bits; the steps must match the loader's, or the file fails on its checksum instead.
        for (const unsigned char c : hand)
            sum = (sum ^ c) * 1099511628211ull;
        // Room for 16 hexadecimal digits and the closing zero. Padding with zeros keeps the length
        // fixed, so the new sum fits exactly over the old one.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(sum));
        const std::size_t at = bytes.find("\"checksum\":\"") + 12;
        bytes.replace(at, 16, text);
    }
    try {
        Hand::Load(bytes);
        // Reached only when Load throws nothing; an exception of another type is not caught here
        // and fails the test too.
        QFAIL("a bad hand file was taken");
    } catch (const HandError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(reason), error.what());
    }
}

// The boxes are judged against a picture of 200 x 100. The first ends at 180 + 40 = 220, past 200;
// the second starts at -5; and the place row of the third ends at 85 + 20 = 105, past 100, though
// its digits lie inside.
void TestHand::refusedCorrections_data()
{
    QTest::addColumn<Box>("box");
    QTest::addColumn<std::optional<Box>>("placeBox");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("placeRow");
    QTest::addColumn<QString>("reason");
    QTest::newRow("box past the right edge") << Box{180, 10, 40, 20} << std::optional<Box>() << "12"
                                             << "十元"
                                             << "its box lies outside";
    QTest::newRow("box above the top") << Box{10, -5, 40, 20} << std::optional<Box>() << "12"
                                       << "十元"
                                       << "its box lies outside";
    QTest::newRow("place row below the bottom")
        << Box{10, 60, 40, 20} << std::optional<Box>(Box{10, 85, 30, 20}) << "12"
        << "十元"
        << "its place row's box lies outside";
    QTest::newRow("no digit") << Box{10, 10, 40, 20} << std::optional<Box>() << ""
                              << "十元"
                              << "no row of digits";
    QTest::newRow("no place row") << Box{10, 10, 40, 20} << std::optional<Box>() << "12"
                                  << "萬萬"
                                  << "萬萬 is no place row";
}

void TestHand::refusedCorrections()
{
    QFETCH(Box, box);
    QFETCH(std::optional<Box>, placeBox);
    QFETCH(QString, digits);
    QFETCH(QString, placeRow);
    QFETCH(QString, reason);
    Paper paper(200, 100);
    Hand hand;
    // Something is learned first, so that the comparison at the end is with a hand that has
    // content to lose.
    hand.Learn(paper.view, {amount({10, 10, 60, 20}, "123", u"十", u"元", "12.3")});
    const std::string before = hand.Save();
    // The first character becomes the place and the rest the unit: 十元 gives 十 and 元, and 萬萬 gives
    // 萬 twice. Each of these characters is a single UTF-16 unit, so cutting after one is right.
    PageAmount bad = amount(box, digits.toStdString(), placeRow.toStdU16String().substr(0, 1),
                            placeRow.toStdU16String().substr(1));
    bad.placeBox = placeBox;
    try {
        // A good amount goes before the bad one, so that a hand which learned amounts as it
        // checked them would be caught. The message counts from one, hence "amount 2".
        hand.Learn(paper.view, {amount({10, 40, 60, 20}, "45", u"", u"元", "45"), bad});
        QFAIL("a refused correction was learned");
    } catch (const HandError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).startsWith("amount 2: "), error.what());
        QVERIFY2(QString::fromUtf8(error.what()).contains(reason), error.what());
    }
    // A correction is learned as a whole or not at all.
    QCOMPARE(hand.Save(), before);
}

// The place names the first digit, which settles the last: 123456 over 千元 is 1234.56 and over 萬元
// 12345.6, both as in the ledger.
void TestHand::regularitiesMakeDoubt_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("irregular");
    QTest::newRow("as the ledger writes it") << "123456"
                                             << "千"
                                             << "元" << false;
    QTest::newRow("the other place of six digits") << "123456"
                                                   << "萬"
                                                   << "元" << false;
    QTest::newRow("a unit never used") << "123456"
                                       << "千"
                                       << "兩" << true;
    // Over 千元 these digits would be 1234.567, with a third decimal, below 分.
    QTest::newRow("seven digits a place too low") << "1234567"
                                                  << "千"
                                                  << "元" << true;
    // Over 千萬元 this is 12345678.9, whose last digit is 角 as in some of the ledger's rows, but nine
    // digits are more than its longest row of seven.
    QTest::newRow("longer than any") << "123456789"
                                     << "千萬"
                                     << "元" << true;
    QTest::newRow("shorter than any") << "12"
                                      << "十"
                                      << "元" << true;
}

void TestHand::regularitiesMakeDoubt()
{
    QFETCH(QString, digits);
    QFETCH(QString, place);
    QFETCH(QString, unit);
    QFETCH(bool, irregular);
    Paper paper(400, 400);
    std::vector<PageAmount> ledger;
    // Six digits over 千元 or 萬元, seven over 萬元: the last digit stands for 分 or 角.
    for (int i = 0; i < 9; ++i)
        ledger.push_back(amount({10, 10 + 40 * i, 80, 30}, i < 6 ? "123456" : "1234567",
                                i < 6 ? (i % 2 ? u"萬" : u"千") : u"萬", u"元"));
    Hand hand;
    hand.Learn(paper.view, ledger, false);
    PageReading reading;
    reading.width = reading.height = 400;
    // The value "1" fits none of the digit rows on purpose: finding it again at the end shows that
    // the hand marks doubt but does not work the value out anew.
    PageAmount read = amount({10, 10, 80, 30}, digits.toStdString(), place.toStdU16String(),
                             unit.toStdU16String(), "1");
    reading.amounts.push_back(read);
    const PageReading withHand = hand.Read(paper.view, reading);
    QCOMPARE(withHand.amounts.at(0).placeIrregular, irregular);
    // With each confidence at 1, the irregular place is what makes the amount doubtful.
    QCOMPARE(withHand.amounts.at(0).doubtful(), irregular);
    QCOMPARE(withHand.amounts.at(0).value, std::string("1"));
}

QTEST_GUILESS_MAIN(TestHand)
#include "tst_hand.moc"

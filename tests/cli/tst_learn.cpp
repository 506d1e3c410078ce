// SPDX-License-Identifier: MIT
// quenzar-cli learn and recognize --page --hand: a ledger's hand learned from corrected pages, in
// each format a person's corrections are saved in, added to, and refused with a reason.
#include "CliProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using clitest::Result;
using clitest::run;

namespace {

const QString PagesDir = QStringLiteral(QUENZAR_TEST_PAGES);
// A place row ends in one of these characters when it carries its unit. corrected() tests only the
// last character of a row against them.
const QString Units = QStringLiteral("元圓兩錢分釐厘角毫石斗升斤擔文");

// A file that cannot be opened gives empty bytes rather than a failure here, so it shows up later
// as a parse that yields nothing or a comparison that does not match.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper alone: a failed write marks the running test as
// failed, but the caller goes on to its next line.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The truth files hold a box as an array in the order x, y, width, height, while a corrections
// document names the four members.
QJsonObject box(const QJsonArray &a)
{
    return {{"x", a[0]}, {"y", a[1]}, {"width", a[2]}, {"height", a[3]}};
}

// The amount @p known of a synthetic page's truth as a person's correction sets it: its digits,
// its place row split into place and unit, its value and boxes.
QJsonObject corrected(const QJsonObject &known)
{
    const QString row = known.value("place").toString();
    // The check for an empty row comes first because back() needs at least one character. A row 十元
    // is split into place 十 and unit 元; a row 十 keeps 十 as its place and gets an empty unit.
    const bool unit = !row.isEmpty() && Units.contains(row.back());
    QJsonObject amount{{"digits", known.value("digits")},
                       {"place", unit ? row.chopped(1) : row},
                       {"unit", unit ? QString(row.back()) : QString()},
                       {"place_row", row},
                       {"value", known.value("value")},
                       {"corrected", true},
                       {"box", box(known.value("box").toArray())}};
    // An amount without a place box gets no such member at all, rather than a null one.
    if (known.value("place_box").isArray())
        amount.insert("place_box", box(known.value("place_box").toArray()));
    return amount;
}

// The values of the amounts of a page of recognize --page --json, in order, and how many are
// doubtful.
struct Values
{
    QStringList values;
    int doubtful = 0;
};

// Bytes that are not a JSON object parse to an empty one, so a failed run gives no values and no
// doubtful amounts instead of an error.
Values valuesOf(const QByteArray &line)
{
    Values result;
    for (const QJsonValue &amount :
         QJsonDocument::fromJson(line).object().value("amounts").toArray()) {
        // An amount with no value still adds an empty string, so the length of the list is the
        // number of amounts.
        result.values.append(amount.toObject().value("value").toString());
        result.doubtful += amount.toObject().value("doubtful").toBool();
    }
    return result;
}

} // namespace

class TestLearn : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the other tests, and leaves them page.jpg and corrected.json in m_dir
    // along with the members below. If it fails, Qt Test runs none of the others.
    void initTestCase();
    void learnedPageReadWhole_data();
    void learnedPageReadWhole();
    void addedToAHand();
    void badInput_data();
    void badInput();

private:
    // One folder serves all the tests and is removed with the object. Files stay from test to test
    // and from row to row, so a new test must use names of its own or write its files afresh.
    QTemporaryDir m_dir;
    QString m_picture;
    // The page as read, and as corrected: the synthetic page's own amounts set right.
    QByteArray m_read;
    // The bytes of corrected.json, which later tests edit in copies to make a document with an
    // absolute picture path or a damaged one.
    QByteArray m_corrected;
    // The values of the truth in the order of the page, which a run with the learned hand must
    // give back.
    QStringList m_values;
};

void TestLearn::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_picture = m_dir.filePath("page.jpg");
    QVERIFY(QFile::copy(PagesDir + "/page-41-003.jpg", m_picture));
    const Result read =
        run({"recognize", "--page", "--json", "--output", m_dir.filePath("read.json"), m_picture});
    QCOMPARE(read.status, 0);
    m_read = readAll(m_dir.filePath("read.json"));
    // The page starts as recognize wrote it, and just its file name and its amounts are replaced,
    // so the other members stay in the form the program itself writes.
    QJsonObject page = QJsonDocument::fromJson(m_read).object();
    // The picture named relative to the document, found beside it.
    page.insert("file", "page.jpg");

    const QJsonObject truth =
        QJsonDocument::fromJson(readAll(PagesDir + "/page-41-003.json")).object();
    QJsonArray amounts;
    for (const QJsonValue &value : truth.value("amounts").toArray()) {
        amounts.append(corrected(value.toObject()));
        m_values.append(value.toObject().value("value").toString());
    }
    page.insert("amounts", amounts);
    m_corrected = QJsonDocument(page).toJson(QJsonDocument::Compact) + '\n';
    writeAll(m_dir.filePath("corrected.json"), m_corrected);

    // The models alone misread some of the page, so that what the hand gives back shows.
    const Values before = valuesOf(m_read);
    // Counts the true values found anywhere among those read, whatever their position. With two
    // amounts on the page, at most one may be right before learning, or the test with the hand
    // would prove nothing.
    int right = 0;
    for (int i = 0; i < m_values.size(); ++i)
        right += before.values.contains(m_values[i]);
    QCOMPARE(m_values.size(), 2);
    QVERIFY(right < m_values.size());
}

void TestLearn::learnedPageReadWhole_data()
{
    // The format chooses how the corrections are stored and also goes into the name of the learned
    // hand, so that neither row reads the hand of the other.
    QTest::addColumn<QString>("format");
    QTest::newRow("JSON lines of recognize --page --json") << "json";
    QTest::newRow("PAGE XML, as the window and the web page save it") << "page";
}

void TestLearn::learnedPageReadWhole()
{
    QFETCH(QString, format);
    QString corrected = m_dir.filePath("corrected.json");
    if (format == "page") {
        corrected = m_dir.filePath("corrected.xml");
        // convert names the picture relative to the PAGE XML, from where it is found.
        QByteArray absolute = m_corrected;
        // The JSON goes to convert with the full path of the picture. The member is found by its
        // exact compact text; if that were not there, replace() would change nothing.
        absolute.replace("\"file\":\"page.jpg\"", "\"file\":\"" + m_picture.toUtf8() + "\"");
        writeAll(m_dir.filePath("absolute.json"), absolute);
        const Result converted = run({"convert", "--format", "page", "--output", corrected,
                                      m_dir.filePath("absolute.json")});
        QCOMPARE(converted.status, 0);
    }
    const QString hand = m_dir.filePath("hand-" + format + ".json");
    // Both formats are given to learn in the same way, with no option that says which one it is.
    const Result learned = run({"learn", "--output", hand, corrected});
    QVERIFY2(learned.status == 0, learned.err.constData());
    QVERIFY(readAll(hand).startsWith("{\"checksum\":"));

    // The same picture is read as in initTestCase(), this time with the hand. The values must now
    // match the truth one by one and in order, with none left doubtful.
    const Result again = run({"recognize", "--page", "--json", "--hand", hand, m_picture});
    QVERIFY2(again.status == 0, again.err.constData());
    const Values after = valuesOf(again.out);
    QCOMPARE(after.values, m_values);
    QCOMPARE(after.doubtful, 0);
}

void TestLearn::addedToAHand()
{
    // A second page of the same ledger, corrected.
    QVERIFY(QFile::copy(PagesDir + "/page-41-004.jpg", m_dir.filePath("second.jpg")));
    const QJsonObject truth =
        QJsonDocument::fromJson(readAll(PagesDir + "/page-41-004.json")).object();
    QJsonArray amounts;
    // Only the digits, place, unit and box: no value, no place row's box.
    for (const QJsonValue &value : truth.value("amounts").toArray()) {
        QJsonObject amount = corrected(value.toObject());
        amount.remove("value");
        amount.remove("place_box");
        amounts.append(amount);
    }
    // This document is put together from the truth alone, with no recognize run before it, so it
    // shows how little a corrections document has to hold.
    const QJsonObject second{{"file", "second.jpg"},
                             {"width", truth.value("width")},
                             {"height", truth.value("height")},
                             {"amounts", amounts}};
    writeAll(m_dir.filePath("second.json"),
             QJsonDocument(second).toJson(QJsonDocument::Compact) + '\n');

    const QString one = m_dir.filePath("one.json");
    const QString two = m_dir.filePath("two.json");
    QCOMPARE(run({"learn", "--output", one, m_dir.filePath("corrected.json")}).status, 0);
    // Kept before the file is used again, since a later step writes its output over it.
    const QByteArray oneBytes = readAll(one);
    // The same picture learned from again teaches nothing twice.
    QCOMPARE(
        run({"learn", "--hand", one, "--output", two, m_dir.filePath("corrected.json")}).status, 0);
    // Comparing bytes asks for more than equal content: learning must also write the same hand in
    // the same order each time.
    QCOMPARE(readAll(two), oneBytes);
    // Another CORRECTED document adds to the hand, and the old hand's page still comes back.
    const Result added =
        run({"learn", "--hand", one, "--output", one, m_dir.filePath("second.json")});
    QVERIFY2(added.status == 0, added.err.constData());
    // One entry with a hash is expected for each of the two pictures. A count of 1 would mean that
    // the new page had replaced the old one or had not been added.
    QCOMPARE(readAll(one).count("\"hash\""), 2);
    // An empty list of values stands for a picture whose amounts are only counted. The first page
    // must still give its exact values, the second as many amounts as its truth holds.
    for (const auto &[picture, values] :
         {std::pair{m_picture, m_values}, std::pair{m_dir.filePath("second.jpg"), QStringList()}}) {
        const Result read = run({"recognize", "--page", "--json", "--hand", one, picture});
        QCOMPARE(read.status, 0);
        if (!values.isEmpty())
            QCOMPARE(valuesOf(read.out).values, values);
        else
            QCOMPARE(valuesOf(read.out).values.size(), amounts.size());
    }
}

// The kind selects the damage that badInput() does, the file is the one that the message must
// name, and the reason is a part of the text that must follow.
void TestLearn::badInput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << "empty"
                           << "bad.json"
                           << "the file is empty";
    QTest::newRow("cut") << "cut"
                         << "bad.json"
                         << "line 1 is no JSON object";
    QTest::newRow("a line that is not JSON") << "text"
                                             << "bad.json"
                                             << "line 2 is no JSON object";
    // Amounts are counted from 1 in messages: amount 2 is index 1 of the array, the one whose box
    // badInput() moves.
    QTest::newRow("a box outside its picture") << "outside"
                                               << "bad.json"
                                               << "amount 2: its box lies outside its picture";
    // The expected text stops after the colon, which leaves the wording of the cause open.
    QTest::newRow("a picture not found") << "missing"
                                         << "bad.json"
                                         << "its picture nowhere.jpg: ";
    QTest::newRow("a picture that cannot be read") << "unreadable"
                                                   << "bad.json"
                                                   << "text.jpg: not a picture that can be read";
    QTest::newRow("a picture of another size than its page")
        << "size"
        << "bad.json"
        << "page.jpg is 1400x1042, the document's page 1400x999";
    QTest::newRow("no such CORRECTED file") << "absent"
                                            << "absent.json"
                                            << "No such file or directory";
    QTest::newRow("old hand of another version")
        << "version"
        << "old.json"
        << "is of version 2, and this Quenzar reads version 1";
    QTest::newRow("old hand corrupted") << "corrupted"
                                        << "old.json"
                                        << "corrupted: its checksum does not match";
    QTest::newRow("old hand cut") << "oldcut"
                                  << "old.json"
                                  << "the file is cut";
}

// Each row makes a good old hand, damages either it or the corrections, and then checks that learn
// fails, names the file and the reason, and leaves the old hand as it was.
void TestLearn::badInput()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(QString, reason);
    const QString old = m_dir.filePath("old.json");
    // An earlier row may have left a damaged hand here, so each row starts from one newly learned.
    QFile::remove(old);
    QCOMPARE(run({"learn", "--output", old, m_dir.filePath("corrected.json")}).status, 0);
    QByteArray oldBytes = readAll(old);
    QByteArray bad = m_corrected;
    if (kind == "empty")
        bad.clear();
    else if (kind == "cut")
        bad.truncate(bad.size() / 2);
    else if (kind == "text")
        bad += "digits,value\n";
    else if (kind == "outside") {
        const QJsonObject truth =
            QJsonDocument::fromJson(readAll(PagesDir + "/page-41-003.json")).object();
        const int x =
            truth.value("amounts").toArray()[1].toObject().value("box").toArray()[0].toInt();
        // Makes sure that the replacement below finds something. Otherwise the document would stay
        // valid and the row would fail for a misleading reason.
        QVERIFY(bad.contains(QByteArray("\"x\":") + QByteArray::number(x)));
        // The picture is 1400 pixels wide, so a box that starts at 1390 runs past the right edge
        // as soon as it is wider than 10 pixels.
        bad.replace(QByteArray("\"x\":") + QByteArray::number(x), "\"x\":1390");
    } else if (kind == "size") {
        QVERIFY(bad.contains("\"height\":1042,"));
        bad.replace("\"height\":1042,", "\"height\":999,");
    } else if (kind == "missing")
        bad.replace("\"file\":\"page.jpg\"", "\"file\":\"nowhere.jpg\"");
    else if (kind == "unreadable") {
        writeAll(m_dir.filePath("text.jpg"), "no picture\n");
        bad.replace("\"file\":\"page.jpg\"", "\"file\":\"text.jpg\"");
    } else if (kind == "version" || kind == "corrupted" || kind == "oldcut") {
        // These three kinds damage the hand and leave the corrections intact, so the hand is the
        // only cause for learn to fail. The extra 9, which turns digits "12" into "912", keeps the
        // JSON well formed, so that the checksum has to catch it.
        if (kind == "version")
            oldBytes.replace("\"version\":1", "\"version\":2");
        else if (kind == "corrupted")
            oldBytes.replace("\"digits\":\"", "\"digits\":\"9");
        else
            oldBytes.truncate(oldBytes.size() - 10);
        writeAll(old, oldBytes);
    }
    if (kind != "absent")
        writeAll(m_dir.filePath("bad.json"), bad);
    // For the absent kind nothing is written, and the path names a file that no test creates.
    const QString corrected = m_dir.filePath(kind == "absent" ? "absent.json" : "bad.json");
    // The old hand is also the output, so a run that opened its output too early would destroy it.
    // The comparison of bytes below would show that.
    const Result learned = run({"learn", "--hand", old, "--output", old, corrected});
    QCOMPARE(learned.status, 1);
    const QString message = QString::fromUtf8(learned.err);
    QVERIFY2(message.contains(m_dir.filePath(file) + ": "), learned.err.constData());
    QVERIFY2(message.contains(reason), learned.err.constData());
    QCOMPARE(readAll(old), oldBytes);
    // The pattern and the hidden flag also catch a temporary file left beside the hand under a
    // name that begins with old.json.
    QCOMPARE(QDir(m_dir.path()).entryList({"old.json*"}, QDir::Files | QDir::Hidden),
             QStringList{"old.json"});

    // A hand that cannot be read reads no picture.
    if (file == "old.json") {
        // Reading with the damaged hand must fail for the same reason that learn gives, and must
        // not fall back to reading without it.
        const Result read = run({"recognize", "--page", "--hand", old, m_picture});
        QCOMPARE(read.status, 1);
        QVERIFY(read.out.isEmpty());
        QVERIFY2(QString::fromUtf8(read.err).contains(reason), read.err.constData());
    }
}

// The tests need an event-driven core application but no window system, so this main makes a
// QCoreApplication.
QTEST_GUILESS_MAIN(TestLearn)
#include "tst_learn.moc"

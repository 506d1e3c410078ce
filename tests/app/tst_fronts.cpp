// SPDX-License-Identifier: MIT
// One picture, one answer: the window and quenzar-cli read the same amounts (digits, value,
// doubt) and give the same kind of answer (a cut line or a page) for the same picture, both with
// the models shipped.
#include "Main.h"
#include "PictureReading.h"
#include "WindowFixture.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using quenzar::recognition::PageAmount;
using quenzar::recognition::PageReading;
using quenzar::recognition::Reading;

namespace {

// Both paths come from macros set by the build. QUENZAR_RECOGNITION_DATA has to be a plain string
// literal, because "/images" is joined to it at compile time.
const QString Pages = QStringLiteral(QUENZAR_TEST_PAGES);
const QString Lines = QStringLiteral(QUENZAR_RECOGNITION_DATA "/images");

/// What one front-end answered: a line's digits, or a page's amounts, and each one's doubt.
struct Answer
{
    QString kind;        // "line", "page" or "refused"
    QStringList amounts; // "digits value doubtful" each
};

// Both front-ends' answers are put into this one form, so comparing them is comparing strings. A
// doubtful line of digits 1123 with no value gives "1123  ?", the two blanks standing around the
// empty value.
QString amountText(const QString &digits, const QString &value, bool doubtful)
{
    return digits + u' ' + value + u' ' + (doubtful ? u'?' : u'.');
}

} // namespace

// QObject has to stay the first base: moc takes the first one as the QObject class.
class TestFronts : public QObject, public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void samePictureSameAnswer_data();
    void samePictureSameAnswer();

private:
    Answer inWindow(const QString &path);
    Answer cli(const QString &path);
    QString picture(const QString &name, const QImage &image);

    // Holds the pictures that the data function writes. It lives as long as the test object, so
    // the files are still there when the rows run.
    QTemporaryDir m_dir;
};

void TestFronts::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestFronts::picture(const QString &name, const QImage &image)
{
    // The suffix of the name picks the format. With .png the pixels are stored without loss, so
    // both front-ends get the page exactly as it was cut.
    const QString path = m_dir.filePath(name);
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestFronts::samePictureSameAnswer_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("kind"); // empty: whichever, the same for both
    const QImage left(Pages + QStringLiteral("/page-41-002.jpg"));
    const QImage right(Pages + QStringLiteral("/page-41-004.jpg"));
    // The spread is as wide as both pages together and as high as the higher one. The fill below
    // is needed because a new QImage holds undefined pixels, and a lower page leaves a strip
    // uncovered.
    QImage spread(left.width() + right.width(), std::max(left.height(), right.height()),
                  QImage::Format_RGB888);
    spread.fill(Qt::white);
    {
        // The block ends the painter before the spread is saved.
        QPainter painter(&spread);
        painter.drawImage(0, 0, left);
        painter.drawImage(left.width(), 0, right);
    }
    QTest::newRow("a cut line") << Lines + QStringLiteral("/552.png") << QStringLiteral("line");
    // 3684969 over its place row 萬元, cut from a page.
    QTest::newRow("one amount with its place row")
        << picture(QStringLiteral("amount.png"), right.copy(485, 647, 220, 153)) << QString();
    // This cut, x 290 to 710 and y 40 to 800, contains the single amount cut above, x 485 to 705
    // and y 647 to 800. Among other amounts it has to be answered as a page.
    QTest::newRow("a column of amounts")
        << picture(QStringLiteral("column.png"), right.copy(290, 40, 420, 760))
        << QStringLiteral("page");
    QTest::newRow("a page") << Pages + QStringLiteral("/page-41-002.jpg") << QStringLiteral("page");
    QTest::newRow("a spread") << picture(QStringLiteral("spread.png"), spread)
                              << QStringLiteral("page");
}

Answer TestFronts::inWindow(const QString &path)
{
    // Stays "refused" with no amounts unless one of the two signals below overwrites it, so a
    // refusal and a timeout look alike here.
    Answer answer{QStringLiteral("refused"), {}};
    const PictureReading &reading = window->pictureReading();
    const QMetaObject::Connection line =
        connect(&reading, &PictureReading::pictureRead, this, [&](const Reading &read) {
            answer.kind = QStringLiteral("line");
            answer.amounts = {amountText(QString::fromStdString(read.digits), {}, read.doubtful())};
        });
    const QMetaObject::Connection page =
        connect(&reading, &PictureReading::pageRead, this,
                [&](const QString &, const QString &, const QImage &, const PageReading &read) {
                    answer.kind = QStringLiteral("page");
                    for (const PageAmount &amount : read.amounts)
                        answer.amounts.append(
                            amountText(QString::fromStdString(amount.reading.digits),
                                       QString::fromStdString(amount.value), amount.doubtful()));
                });
    // wait() counts only signals emitted while it runs, so it relies on the reading ending after
    // the call below has returned.
    QSignalSpy ended(&reading, &PictureReading::readingEnded);
    window->QuenzarToNumber_EitPictureFile(path);
    if (!ended.wait(120000))
        qWarning("the window read nothing in two minutes");
    // The lambdas write to the local answer, so they must be gone before it is.
    disconnect(line);
    disconnect(page);
    return answer;
}

Answer TestFronts::cli(const QString &path)
{
    QProcess run;
    run.start(QStringLiteral(QUENZAR_CLI),
              {QStringLiteral("recognize"), QStringLiteral("--json"), path});
    if (!run.waitForFinished(120000))
        qWarning("quenzar-cli read nothing in two minutes");
    // One picture is asked for, so only the first line of output is parsed. With no output at all,
    // split() still gives one empty piece, and the object is empty.
    const QJsonObject object =
        QJsonDocument::fromJson(run.readAllStandardOutput().split('\n').first()).object();
    if (object.contains(QStringLiteral("error")))
        return {QStringLiteral("refused"), {}};
    // A line carries no value; passing an empty one here gives the same text as inWindow() does
    // for a line.
    if (!object.contains(QStringLiteral("amounts")))
        return {QStringLiteral("line"),
                {amountText(object.value(QStringLiteral("digits")).toString(), {},
                            object.value(QStringLiteral("doubtful")).toBool())}};
    Answer answer{QStringLiteral("page"), {}};
    for (const QJsonValue &value : object.value(QStringLiteral("amounts")).toArray()) {
        const QJsonObject amount = value.toObject();
        answer.amounts.append(amountText(amount.value(QStringLiteral("digits")).toString(),
                                         amount.value(QStringLiteral("value")).toString(),
                                         amount.value(QStringLiteral("doubtful")).toBool()));
    }
    return answer;
}

void TestFronts::samePictureSameAnswer()
{
    QFETCH(QString, path);
    QFETCH(QString, kind);
    // This local hides the fixture's window of the same name for the rest of the method.
    const Answer window = inWindow(path);
    const Answer onCommandLine = cli(path);
    qInfo("%s: %s", qPrintable(window.kind), qPrintable(window.amounts.join(u", ")));
    QCOMPARE(window.kind, onCommandLine.kind);
    QCOMPARE(window.amounts, onCommandLine.amounts);
    // Two refusals would agree with each other, so the comparisons above are not enough: some
    // amount must have been read.
    QVERIFY(!window.amounts.isEmpty());
    if (!kind.isEmpty())
        QCOMPARE(window.kind, kind);
}

QTEST_MAIN(TestFronts)
#include "tst_fronts.moc"

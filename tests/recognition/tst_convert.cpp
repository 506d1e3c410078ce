// SPDX-License-Identifier: MIT
// quenzar-cli convert, run as a user runs it: documents read back and written in other formats.
#include "document/DocumentReader.h"
#include "document/PageDocuments.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace recognition = quenzar::recognition;
using recognition::PageAmount;
using recognition::PageResult;

namespace {

// Builds the one reading the tests expect back: a 300 x 200 page with a single amount. The digits
// 4022 stand under 十元, so the first digit counts tens, which makes 40.22. The file name is the
// caller's, since the tests differ in how they name the picture.
PageResult page(const std::string &file)
{
    PageResult result;
    result.file = file;
    result.reading.width = 300;
    result.reading.height = 200;
    PageAmount amount;
    amount.reading.digits = "4022";
    // Each digit gets a box 9 wide at x = 10, 20, 30 and 40, so the last ends at 49, within the
    // amount's box, which ends at 50.
    for (int i = 0; i < 4; ++i)
        amount.reading.glyphs.push_back({"4022"[i] - '0', 0.99f, {10 + i * 10, 5, 9, 20}});
    amount.reading.lineConfidence = 0.99f;
    amount.box = {10, 5, 40, 20};
    amount.placeBox = recognition::Box{10, 27, 20, 12};
    amount.placeRow = u"十元";
    amount.place = u"十";
    amount.unit = u"元";
    amount.value = "40.22";
    amount.digitsConfidence = 0.99f;
    amount.placeConfidence = 0.95f;
    // The amount is as sure as its weaker part: the smaller of 0.99 for the digits and 0.95 for
    // the place.
    amount.confidence = 0.95f;
    result.reading.amounts.push_back(amount);
    result.corrected = {true};
    return result;
}

// QVERIFY leaves only this helper when the file can't be opened: the test is marked failed, but
// its caller runs on.
void save(const QString &path, const std::string &bytes)
{
    // QFile creates a file but not the folders above it, so they are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), qint64(bytes.size()));
}

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray load(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What one run of the program left behind. A status of -1 means that it did not start, did not end
// in time or crashed; otherwise it is the program's own exit code.
struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program with the given folder as its working directory, so that relative names in the
// arguments are found there. The arguments go as a list, with no shell to split or expand them.
Run convert(const QString &folder, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(QUENZAR_CLI_PATH), QStringList{"convert"} + arguments);
    process.write(input);
    // Closing standard input lets a program that reads "-" see the end of its input; left open, it
    // would wait until the time limit.
    process.closeWriteChannel();
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    // The exit code means something only after a normal exit, so a crash is kept apart as -1.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QString attribute(const QByteArray &xml, const QString &element, const QString &name)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            return reader.attributes().value(name).toString();
    }
    return QStringLiteral("<none>");
}

} // namespace

class TestConvert : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void namesThePictureFromTheNewFolder();
    void wrongCalls_data();
    void wrongCalls();
    void aDocumentNotReadLeavesTheOthers();
    void neverOverItself();

private:
    // Made with the test object and removed with its contents when that object goes.
    QTemporaryDir m_folder;
};

void TestConvert::initTestCase()
{
    // A failure here stops the run before the other tests, which need the folder.
    QVERIFY(m_folder.isValid());
    // A PAGE document beside its picture, named by its bare name, as recognize --page writes it.
    recognition::DocumentOptions options;
    options.outputPath = m_folder.filePath("scans/ledger.xml").toStdString();
    options.created = "2026-01-02T03:04:05Z";
    save(m_folder.filePath("scans/ledger.xml"),
         recognition::PageXmlDocument(page(m_folder.filePath("scans/ledger.png").toStdString()),
                                      options));
}

void TestConvert::formats_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");

    const PageResult relative = page("scans/ledger.png");
    std::string json;
    recognition::AppendPageJson(json, relative);
    std::string text;
    recognition::AppendPageText(text, relative);
    QTest::newRow("csv") << QStringList{"scans/ledger.xml", "--format", "csv"}
                         << QByteArray::fromStdString(recognition::PageCsvDocument({&relative, 1}));
    // Puts the option first and joins its value with "=", where the csv row has the document first
    // and the value apart.
    QTest::newRow("json") << QStringList{"--format=json", "scans/ledger.xml"}
                          << QByteArray::fromStdString(json);
    QTest::newRow("text, the default")
        << QStringList{"scans/ledger.xml"} << QByteArray::fromStdString(text);
}

// The record read back gives what the picture's own reading gives.
void TestConvert::formats()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);
    const Run run = convert(m_folder.path(), arguments);
    // Compared before the status, so that a failed run shows the message it printed.
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, expected);
}

// A picture's name in a document is relative to that document. Written into alto/, the name must
// therefore climb out and go down into scans/ again.
void TestConvert::namesThePictureFromTheNewFolder()
{
    const Run run = convert(m_folder.path(), {"scans/ledger.xml", "--format", "alto",
                                              "--alto-version", "3", "--output", "alto/"});
    QCOMPARE(run.status, 0);
    const QByteArray alto = load(m_folder.filePath("alto/ledger.xml"));
    QVERIFY(alto.contains("ns-v3#"));
    QVERIFY2(alto.contains("<fileName>../scans/ledger.png</fileName>"), alto.constData());
    // And back, from standard input: the name as given, from where the program runs.
    const Run back =
        convert(m_folder.path(), {"-", "--format", "page", "--page-version", "2013"}, alto);
    QCOMPARE(back.status, 0);
    // Standard input has no folder to resolve against. Had the name been taken from alto/, it
    // would have become scans/ledger.png.
    QCOMPARE(attribute(back.out, "Page", "imageFilename"), QStringLiteral("../scans/ledger.png"));
    QVERIFY(back.out.contains("pagecontent/2013-07-15"));
}

// Neither a.xml nor b.xml is ever written: these calls must be refused for their arguments, before
// a missing file can be reported.
void TestConvert::wrongCalls_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("no document") << QStringList{}
                                 << QByteArray("convert takes at least one DOCUMENT");
    QTest::newRow("unknown format") << QStringList{"a.xml", "--format", "docx"}
                                    << QByteArray("--format takes text, json, csv, page");
    QTest::newRow("unknown option")
        << QStringList{"a.xml", "--frmat"} << QByteArray("unknown option '--frmat' of convert");
    QTest::newRow("bad version") << QStringList{"a.xml", "--page-version", "2016"}
                                 << QByteArray("--page-version takes 2019 or 2013");
    // Two XML documents can't follow each other on one output, so a folder is asked for.
    QTest::newRow("several XML documents into one")
        << QStringList{"a.xml", "b.xml", "--format", "page"} << QByteArray("give --output DIR/");
}

void TestConvert::wrongCalls()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    const Run run = convert(m_folder.path(), arguments);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(message), run.err.constData());
    QVERIFY(run.err.contains("Usage: quenzar-cli convert"));
    QCOMPARE(run.out, QByteArray());
    // Asking for help wins over the same wrong arguments: the usage then goes to standard output,
    // with status 0.
    const Run help = convert(m_folder.path(), arguments + QStringList{"--help"});
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.startsWith("Usage: quenzar-cli convert"));
}

void TestConvert::aDocumentNotReadLeavesTheOthers()
{
    save(m_folder.filePath("broken.xml"), "<PcGts><Page>");
    // The readable document comes last, so stopping at either bad one would leave the output
    // empty. Status 1 still tells that something failed.
    const Run run = convert(m_folder.path(),
                            {"missing.json", "broken.xml", "scans/ledger.xml", "--format", "csv"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("quenzar-cli: missing.json: No such file or directory"),
             run.err.constData());
    QVERIFY2(run.err.contains("quenzar-cli: broken.xml: not a PAGE XML, ALTO or JSON document"),
             run.err.constData());
    const PageResult relative = page("scans/ledger.png");
    QCOMPARE(run.out, QByteArray::fromStdString(recognition::PageCsvDocument({&relative, 1})));
}

void TestConvert::neverOverItself()
{
    const QByteArray before = load(m_folder.filePath("scans/ledger.xml"));
    // The output folder and the document's name together give scans/ledger.xml, the input itself.
    // The arguments are well formed, hence status 1 and not 2.
    const Run run = convert(m_folder.path(), {"scans/ledger.xml", "--format", "page",
                                              "--page-version", "2013", "--output", "scans/"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("would be written over it"), run.err.constData());
    QCOMPARE(load(m_folder.filePath("scans/ledger.xml")), before);
}

QTEST_GUILESS_MAIN(TestConvert)
#include "tst_convert.moc"

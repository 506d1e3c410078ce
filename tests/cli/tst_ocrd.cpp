// SPDX-License-Identifier: MIT
// The OCR-D processor, ocrd-quenzar-recognize: its command line, and a run on a small workspace
// whose METS file and PAGE documents are checked as OCR-D takes them.
#include "CliProcess.h"
#include "RawFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using testing::ReadRaw;
using testing::WriteRaw;

namespace {

// The processor is looked for beside the command line program, under its own name.
const QString Processor =
    QFileInfo(QStringLiteral(QUENZAR_CLI_PATH)).dir().filePath("ocrd-quenzar-recognize");
const QString LinePicture = QStringLiteral(QUENZAR_TEST_LINE_PICTURE);
const QString SyntheticPage = QStringLiteral(QUENZAR_TEST_PAGES "/page-41-002.jpg");
const QString PageMime = QStringLiteral("application/vnd.prima.page+xml");

// The arguments of most tests name no folder, so the working directory decides which workspace is
// used. Relative paths such as mets.xml are resolved there.
Result process(const QString &folder, const QStringList &arguments)
{
    QProcess run;
    run.setProgram(Processor);
    run.setArguments(arguments);
    run.setWorkingDirectory(folder);
    run.start();
    return finish(run);
}

// A workspace of four pages in OCR-D-IMG: a line, a synthetic ledger page, a white page and a
// picture that is not there.
void workspace(const QTemporaryDir &dir)
{
    // The folder has to exist first, since neither QFile::copy() nor QImage::save() creates one.
    QDir(dir.path()).mkdir("OCR-D-IMG");
    QFile::copy(LinePicture, dir.filePath("OCR-D-IMG/OCR-D-IMG_0001.png"));
    QFile::copy(SyntheticPage, dir.filePath("OCR-D-IMG/OCR-D-IMG_0002.jpg"));
    // A page without any ink, which must give a valid document with no amounts rather than an
    // error.
    QImage white(300, 200, QImage::Format_Grayscale8);
    white.fill(255);
    white.save(dir.filePath("OCR-D-IMG/OCR-D-IMG_0003.png"));
    QByteArray files, pages;
    // The fourth name is listed in the METS but no such file is made. A run over all pages
    // therefore ends with status 1, and a run that leaves out PHYS_0004 can end with 0.
    const char *names[] = {"0001.png", "0002.jpg", "0003.png", "0004.png"};
    for (int i = 0; i < 4; ++i) {
        // Pads the number to four digits, so that page 1 becomes 0001 and its file and page IDs
        // are OCR-D-IMG_0001 and PHYS_0001.
        const QByteArray number = QByteArray::number(i + 1).rightJustified(4, '0');
        const QByteArray type = QByteArray(names[i]).endsWith("jpg") ? "image/jpeg" : "image/png";
        files += "      <mets:file ID=\"OCR-D-IMG_" + number + "\" MIMETYPE=\"" + type +
                 "\">\n        <mets:FLocat LOCTYPE=\"OTHER\" OTHERLOCTYPE=\"FILE\" "
                 "xlink:href=\"OCR-D-IMG/OCR-D-IMG_" +
                 names[i] + "\"/>\n      </mets:file>\n";
        pages += "      <mets:div TYPE=\"page\" ID=\"PHYS_" + number +
                 "\"><mets:fptr FILEID=\"OCR-D-IMG_" + number + "\"/></mets:div>\n";
    }
    // The header holds an altRecordID and no agent, which lets workspaceRun() check where the
    // processor puts its own agent.
    WriteRaw(dir.filePath("mets.xml").toUtf8(),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<mets:mets xmlns:mets=\"http://www.loc.gov/METS/\" "
             "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
             "  <mets:metsHdr><mets:altRecordID>ledger-41</mets:altRecordID></mets:metsHdr>\n"
             "  <mets:fileSec>\n    <mets:fileGrp USE=\"OCR-D-IMG\">\n" +
                 files +
                 "    </mets:fileGrp>\n  </mets:fileSec>\n"
                 "  <mets:structMap TYPE=\"PHYSICAL\">\n    <mets:div TYPE=\"physSequence\">\n" +
                 pages + "    </mets:div>\n  </mets:structMap>\n</mets:mets>\n");
}

// One file entry, filled in two steps by readMets(): the ID and type from the file element, the
// location from the FLocat inside it.
struct MetsFile
{
    QString id;
    QString mimeType;
    QString locationType;
    QString otherLocationType;
    QString href;
};

// What a METS file says: each group's files, each page's pointers, its agents' names.
struct Mets
{
    // Keyed by the USE of the group, with the files in document order. The pages below are keyed
    // by their physical ID in the same manner.
    QMap<QString, QList<MetsFile>> groups;
    QMap<QString, QStringList> pages;
    QStringList agents;
    // Empty when the whole METS file was well formed.
    QString error;
};

// Walks the start elements once, remembering the last group and the last page seen, and files each
// entry under them. Elements are compared by local name, so the prefix that a writer chose does
// not matter.
Mets readMets(const QByteArray &bytes)
{
    Mets mets;
    QXmlStreamReader reader(bytes);
    QString group, page;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const auto attribute = [&](const char *name) {
            return reader.attributes().value(QLatin1String(name)).toString();
        };
        const QStringView name = reader.name();
        if (name == QLatin1String("fileGrp")) {
            group = attribute("USE");
            // Looking the group up creates its entry, so a group without files is still listed.
            mets.groups[group];
        } else if (name == QLatin1String("file")) {
            mets.groups[group].append({attribute("ID"), attribute("MIMETYPE"), {}, {}, {}});
        } else if (name == QLatin1String("FLocat")) {
            // Relies on a FLocat coming after the start of its file element, which makes that file
            // the last one in the group.
            MetsFile &file = mets.groups[group].last();
            file.locationType = attribute("LOCTYPE");
            file.otherLocationType = attribute("OTHERLOCTYPE");
            // The href belongs to the XLink namespace, so it has to be asked for by that namespace
            // and not by its name alone.
            file.href =
                reader.attributes()
                    .value(QLatin1String("http://www.w3.org/1999/xlink"), QLatin1String("href"))
                    .toString();
        } else if (name == QLatin1String("div") && attribute("TYPE") == "page") {
            page = attribute("ID");
        } else if (name == QLatin1String("fptr")) {
            mets.pages[page].append(attribute("FILEID"));
        } else if (name == QLatin1String("agent")) {
            // Steps from the agent to its first child element, whose text is taken as the name.
            reader.readNextStartElement();
            mets.agents.append(reader.readElementText());
        }
    }
    // A syntax error also ends the loop above, so what was gathered until then is returned
    // together with the error.
    if (reader.hasError())
        mets.error = reader.errorString();
    return mets;
}

// Takes the first element of that name and looks no further. When there is none, the result is a
// text such as <no Page>, so a failed comparison says what was missing; an element without the
// attribute gives an empty string.
QString attributeOf(const QByteArray &xml, const QString &element, const QString &name)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            return reader.attributes().value(name).toString();
    }
    return QStringLiteral("<no %1>").arg(element);
}

// Counts at any depth and by local name. A document that breaks off gives the count up to that
// point, and empty input gives 0.
int countOf(const QByteArray &xml, const QString &element)
{
    QXmlStreamReader reader(xml);
    int count = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            ++count;
    }
    return count;
}

// xmllint's complaints about @p path against the PAGE 2019 schema; empty when it is valid or
// when xmllint is missing.
QString schemaErrors(const QString &path)
{
    const QString xmllint = QStandardPaths::findExecutable("xmllint");
    if (xmllint.isEmpty())
        return {};
    QProcess check;
    // With --nonet, xmllint fetches nothing from the network, so what the schema needs has to be
    // on this machine.
    check.start(xmllint, {"--noout", "--nonet", "--schema",
                          QStringLiteral(QUENZAR_SCHEMAS "/pagecontent-2019-07-15.xsd"), path});
    // A check that does not finish within a minute is reported as an error, unlike a missing
    // xmllint.
    if (!check.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    return check.exitCode() == 0 ? QString() : QString::fromUtf8(check.readAllStandardError());
}

// Every line of standard error as OCR-D processors log: TIME LEVEL LOGGER - MESSAGE.
bool loggedAsOcrd(const QByteArray &err)
{
    // A line such as "12:34:56.789 ERROR ocrd.quenzar.recognize - page" matches. The final \S asks
    // for some message after the dash.
    static const QRegularExpression line(QStringLiteral(
        "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (ERROR|WARN|INFO|DEBUG) ocrd\\.quenzar\\.recognize - \\S"));
    for (const QByteArray &text : err.split('\n')) {
        // Blank pieces are passed over, among them the one after the last newline, so empty output
        // counts as well logged.
        if (!text.isEmpty() && !line.match(QString::fromUtf8(text)).hasMatch())
            return false;
    }
    return true;
}

// The amounts that recognize --page finds on @p picture.
int amountsOn(const QString &picture)
{
    // A run of the command line program gives the number to compare a PAGE document with. If it
    // printed no JSON the result would be 0.
    const Result json = run({"recognize", "--page", "--json", picture});
    return int(QJsonDocument::fromJson(json.out).object().value("amounts").toArray().size());
}

} // namespace

class TestOcrd : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void workspaceRun();
    void runAgain();
    void chosenPages();
    void fromPageDocuments();
    void withoutThePlaceModel();
    void workspaceElsewhere_data();
    void workspaceElsewhere();
};

// Each row gives the exact status, the start of the standard output, and a piece that standard
// error must contain. Rows with status 2 must also show the usage after their message.
void TestOcrd::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // The one failure whose whole message is the usage, so commandLine() does not ask it for log
    // lines.
    QTest::newRow("no arguments: the usage, and a failure")
        << QStringList{} << 1 << QByteArray() << QByteArray("Usage: ocrd-quenzar-recognize ");
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QByteArray("Version 1.0.0, quenzar-cli 1.0\n") << QByteArray();
    QTest::newRow("-J") << QStringList{"-J"} << 0 << QByteArray("{") << QByteArray();
    QTest::newRow("--dump-json with empty parameters")
        << QStringList{"--dump-json", "-p", "{ }"} << 0 << QByteArray("{") << QByteArray();
    // commandLine() writes params.json into the workspace for each row. Its comment lines and
    // empty object must count as no parameters.
    QTest::newRow("a parameter file of comments and an empty object")
        << QStringList{"-p", "params.json", "-J"} << 0 << QByteArray("{") << QByteArray();
    QTest::newRow("parameters it does not take")
        << QStringList{"-I", "OCR-D-IMG", "-p", "{\"level\": 2}"} << 2 << QByteArray()
        << QByteArray(
               "ocrd-quenzar-recognize takes no parameters, and '{\"level\": 2}' gives some");
    QTest::newRow("a parameter override")
        << QStringList{"-I", "OCR-D-IMG", "-P", "level", "2"} << 2 << QByteArray()
        << QByteArray("ocrd-quenzar-recognize takes no parameter 'level'");
    QTest::newRow("no input group") << QStringList{"-O", "OCR-D-OCR"} << 2 << QByteArray()
                                    << QByteArray("--input-file-grp (-I) names the file group");
    QTest::newRow("an unknown option")
        << QStringList{"-I", "A", "--frobnicate"} << 2 << QByteArray()
        << QByteArray("unknown option '--frobnicate'");
    QTest::newRow("an unknown log level") << QStringList{"-I", "A", "-l", "LOUD"} << 2
                                          << QByteArray() << QByteArray("unknown log level 'LOUD'");
    // Command lines in good order whose METS or group cannot be found end with 1, where a mistake
    // in the options ends with 2.
    QTest::newRow("a METS file that is not there")
        << QStringList{"-m", "nothing.xml", "-I", "OCR-D-IMG"} << 1 << QByteArray()
        << QByteArray("cannot read the METS file 'nothing.xml'");
    QTest::newRow("a group that is not in the METS")
        << QStringList{"-I", "OCR-D-NOTHING", "-O", "OCR-D-OCR"} << 1 << QByteArray()
        << QByteArray("the METS file has no file group 'OCR-D-NOTHING'");
    QTest::newRow("the input group as output")
        << QStringList{"-I", "OCR-D-IMG", "-O", "OCR-D-IMG"} << 2 << QByteArray()
        << QByteArray("the output file group cannot be the input file group");
}

void TestOcrd::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    // Each row gets a new workspace, so no row can depend on what an earlier one did.
    workspace(dir);
    WriteRaw(dir.filePath("params.json").toUtf8(), "# no parameters\n  # none at all\n{\n}\n");
    // Kept to show that none of these command lines, refused or merely informative, changes the
    // METS file.
    const QByteArray mets = ReadRaw(dir.filePath("mets.xml").toUtf8());
    const Result result = process(dir.path(), arguments);
    QCOMPARE(result.status, status);
    QVERIFY2(result.out.startsWith(out), result.out.constData());
    QVERIFY2(result.err.contains(err), result.err.constData());
    // A row that expects no message asks for an entirely empty standard error, since the check
    // above holds for any text then.
    if (err.isEmpty())
        QCOMPARE(result.err, QByteArray());
    if (status == 2)
        QVERIFY(result.err.contains("\nUsage: ocrd-quenzar-recognize "));
    // The usage that follows a message is not in log form, so it is cut off before the lines are
    // checked.
    if (status != 0 && !err.startsWith("Usage"))
        QVERIFY(loggedAsOcrd(result.err.left(result.err.indexOf("\nUsage"))));
    // Nothing but a run writes to the workspace.
    QCOMPARE(ReadRaw(dir.filePath("mets.xml").toUtf8()), mets);
    // An output that starts with a brace marks the rows that dump the description, which is then
    // parsed and checked in full.
    if (out == "{") {
        // The processor's ocrd-tool.json description, as the OCR-D tools schema asks.
        QJsonParseError error;
        const QJsonObject tool = QJsonDocument::fromJson(result.out, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(tool.value("executable").toString(), QStringLiteral("ocrd-quenzar-recognize"));
        QVERIFY(!tool.value("description").toString().isEmpty());
        QCOMPARE(tool.value("categories").toArray(),
                 QJsonArray{QStringLiteral("Text recognition and optimization")});
        QVERIFY(
            tool.value("steps").toArray().contains(QStringLiteral("recognition/text-recognition")));
        QCOMPARE(tool.value("input_file_grp").toArray(), QJsonArray{QStringLiteral("OCR-D-IMG")});
        QVERIFY(tool.value("parameters").isObject());
    }
}

// Each picture of the group gives a PAGE document in the output group's folder, listed in the
// METS under its page; a picture that cannot be read fails the run and is left out.
void TestOcrd::workspaceRun()
{
    QTemporaryDir dir;
    workspace(dir);
    // All four pages are asked for, and the missing fourth picture alone makes the status 1. The
    // other three must be written and listed all the same.
    const Result result =
        process(dir.path(), {"-m", "mets.xml", "-I", "OCR-D-IMG", "-O", "OCR-D-OCR-QUENZAR"});
    QCOMPARE(result.status, 1);
    QVERIFY2(loggedAsOcrd(result.err), result.err.constData());
    QVERIFY2(result.err.contains(" ERROR ocrd.quenzar.recognize - page PHYS_0004: "
                                 "OCR-D-IMG/OCR-D-IMG_0004.png: No such file or directory"),
             result.err.constData());
    const Mets mets = readMets(ReadRaw(dir.filePath("mets.xml").toUtf8()));
    QVERIFY2(mets.error.isEmpty(), qPrintable(mets.error));
    // The input group keeps its four entries, even the one whose picture could not be read.
    QCOMPARE(mets.groups.value("OCR-D-IMG").size(), 4);
    const QList<MetsFile> written = mets.groups.value("OCR-D-OCR-QUENZAR");
    QCOMPARE(written.size(), 3);
    const QStringList pictures{"OCR-D-IMG/OCR-D-IMG_0001.png", "OCR-D-IMG/OCR-D-IMG_0002.jpg",
                               "OCR-D-IMG/OCR-D-IMG_0003.png"};
    for (int i = 0; i < 3; ++i) {
        const MetsFile &file = written[i];
        // Gives the same four digits as workspace() does: i = 0 becomes 0001.
        const QString number = QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'));
        // The ID of a document is the output group followed by the number of its picture, and its
        // file name is that ID with .xml.
        QCOMPARE(file.id, "OCR-D-OCR-QUENZAR_" + number);
        QCOMPARE(file.mimeType, PageMime);
        QCOMPARE(file.locationType, QStringLiteral("OTHER"));
        QCOMPARE(file.otherLocationType, QStringLiteral("FILE"));
        QCOMPARE(file.href, "OCR-D-OCR-QUENZAR/" + file.id + ".xml");
        // The new pointer comes after that of the picture, so the page leads to both.
        QCOMPARE(mets.pages.value("PHYS_" + number), (QStringList{"OCR-D-IMG_" + number, file.id}));
        // The document: its ID the file's, its picture named as the METS names it, of the
        // picture's size, an amount a region, and valid PAGE.
        const QByteArray page = ReadRaw(dir.filePath(file.href).toUtf8());
        QCOMPARE(attributeOf(page, "PcGts", "pcGtsId"), file.id);
        QCOMPARE(attributeOf(page, "Page", "imageFilename"), pictures[i]);
        const QImage picture(dir.filePath(pictures[i]));
        QCOMPARE(attributeOf(page, "Page", "imageWidth").toInt(), picture.width());
        QCOMPARE(attributeOf(page, "Page", "imageHeight").toInt(), picture.height());
        // The picture is read a second time by the command line program, and the document must
        // hold one region for each amount found there.
        QCOMPARE(countOf(page, "TextRegion"), amountsOn(dir.filePath(pictures[i])));
        const QString errors = schemaErrors(dir.filePath(file.href));
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }
    // The ledger page holds amounts, the white page none.
    QVERIFY(countOf(ReadRaw(dir.filePath(written[1].href).toUtf8()), "TextRegion") > 0);
    // Along with the check before it, this keeps the comparison of counts in the loop from passing
    // merely because both sides were 0.
    QCOMPARE(countOf(ReadRaw(dir.filePath(written[2].href).toUtf8()), "TextRegion"), 0);
    // The page that failed points to its picture alone, with no pointer to a document that was
    // never written.
    QCOMPARE(mets.pages.value("PHYS_0004"), QStringList{"OCR-D-IMG_0004"});
    QCOMPARE(mets.agents, QStringList{"ocrd-quenzar-recognize v1.0.0"});
    // The agent before the header's altRecordID, as METS orders them.
    const QByteArray bytes = ReadRaw(dir.filePath("mets.xml").toUtf8());
    QVERIFY(bytes.indexOf("<mets:agent ") < bytes.indexOf("<mets:altRecordID>"));
    // The exact list of names also shows that no temporary file stays in the folder.
    QCOMPARE(namesIn(dir.filePath("OCR-D-OCR-QUENZAR")),
             (QList<QByteArray>{"OCR-D-OCR-QUENZAR_0001.xml", "OCR-D-OCR-QUENZAR_0002.xml",
                                "OCR-D-OCR-QUENZAR_0003.xml"}));
}

// A second run into the same group is refused and changes nothing; with --overwrite it replaces
// the documents, and the METS lists each once.
void TestOcrd::runAgain()
{
    QTemporaryDir dir;
    workspace(dir);
    const QStringList arguments{"-I", "OCR-D-IMG", "-O", "OCR-D-OCR"};
    // The status is 1 although three documents are written, because the workspace lacks the fourth
    // picture.
    QCOMPARE(process(dir.path(), arguments).status, 1);
    const QByteArray first = ReadRaw(dir.filePath("mets.xml").toUtf8());
    const Result again = process(dir.path(), arguments);
    // The first run ended with 1 as well, so the status alone cannot tell a refusal. The message
    // and the unchanged METS file do.
    QCOMPARE(again.status, 1);
    QVERIFY2(again.err.contains("the METS file holds 'OCR-D-OCR_0001' already: give --overwrite"),
             again.err.constData());
    QCOMPARE(ReadRaw(dir.filePath("mets.xml").toUtf8()), first);
    const Result overwritten = process(dir.path(), arguments + QStringList{"--overwrite"});
    // Overwriting works here too, and the 1 again comes from the missing picture.
    QCOMPARE(overwritten.status, 1);
    const Mets mets = readMets(ReadRaw(dir.filePath("mets.xml").toUtf8()));
    // Three entries and not six: each one is replaced, not added again.
    QCOMPARE(mets.groups.value("OCR-D-OCR").size(), 3);
    QCOMPARE(mets.pages.value("PHYS_0002"), (QStringList{"OCR-D-IMG_0002", "OCR-D-OCR_0002"}));
    // One agent for the first run and one for the overwriting run. The refused run leaves none.
    QCOMPARE(mets.agents.size(), 2);
}

// -g takes the pages named, by their physical IDs.
void TestOcrd::chosenPages()
{
    QTemporaryDir dir;
    workspace(dir);
    // The pages are named in reverse order, yet the documents are expected in the order of the
    // METS, 0001 before 0003.
    const Result result = process(dir.path(), {"-I", "OCR-D-IMG", "-O", "OCR-D-PART", "-g",
                                               "PHYS_0003,PHYS_0001", "-l", "ERROR"});
    // PHYS_0004 is not among the pages chosen, so its missing picture does not fail this run.
    QCOMPARE(result.status, 0);
    // At level ERROR a run without errors must log nothing at all.
    QCOMPARE(result.err, QByteArray());
    const Mets mets = readMets(ReadRaw(dir.filePath("mets.xml").toUtf8()));
    const QList<MetsFile> written = mets.groups.value("OCR-D-PART");
    QCOMPARE(written.size(), 2);
    QCOMPARE(written[0].id, QStringLiteral("OCR-D-PART_0001"));
    QCOMPARE(written[1].id, QStringLiteral("OCR-D-PART_0003"));
    // A page that was not chosen gains no pointer.
    QCOMPARE(mets.pages.value("PHYS_0002"), QStringList{"OCR-D-IMG_0002"});
}

// A group of PAGE documents, as an earlier processor leaves: the pictures they name are read.
void TestOcrd::fromPageDocuments()
{
    QTemporaryDir dir;
    workspace(dir);
    // The first run makes the group of PAGE documents that the second takes as its input. It is
    // limited to one page with a picture that exists, so both runs can end with 0.
    QCOMPARE(
        process(dir.path(), {"-I", "OCR-D-IMG", "-O", "OCR-D-FIRST", "-g", "PHYS_0002"}).status, 0);
    const Result result = process(dir.path(), {"-I", "OCR-D-FIRST", "-O", "OCR-D-SECOND"});
    QCOMPARE(result.status, 0);
    const Mets mets = readMets(ReadRaw(dir.filePath("mets.xml").toUtf8()));
    const QList<MetsFile> written = mets.groups.value("OCR-D-SECOND");
    QCOMPARE(written.size(), 1);
    // The number is carried over from the input file: it stays 0002, though this is the only file
    // of its group.
    QCOMPARE(written[0].id, QStringLiteral("OCR-D-SECOND_0002"));
    const QByteArray page = ReadRaw(dir.filePath(written[0].href).toUtf8());
    // The new document names the original picture, not the PAGE document through which it was
    // found.
    QCOMPARE(attributeOf(page, "Page", "imageFilename"),
             QStringLiteral("OCR-D-IMG/OCR-D-IMG_0002.jpg"));
    QCOMPARE(countOf(page, "TextRegion"), amountsOn(dir.filePath("OCR-D-IMG/OCR-D-IMG_0002.jpg")));
    // The pointers stand in the order of the runs: the picture, the first document, the second.
    QCOMPARE(mets.pages.value("PHYS_0002"),
             (QStringList{"OCR-D-IMG_0002", "OCR-D-FIRST_0002", "OCR-D-SECOND_0002"}));
}

// The line model alone: each page's document is written with its digits, and the run fails
// with a message that says why the values are missing.
void TestOcrd::withoutThePlaceModel()
{
    QTemporaryDir dir;
    workspace(dir);
    // The program is copied to a folder of its own, and the line model goes into a subfolder that
    // holds no other model.
    QTemporaryDir alone;
    const QString program = alone.filePath("quenzar-cli");
    QVERIFY(QFile::copy(QStringLiteral(QUENZAR_CLI_PATH), program));
    QVERIFY(QDir(alone.path()).mkdir("lines"));
    QVERIFY(QFile::copy(QStringLiteral(QUENZAR_MODELS "/suzhou-lines.onnx"),
                        alone.filePath("lines/suzhou-lines.onnx")));
    QProcess run;
    // Starts from the environment of the test and adds one variable, so that the program still
    // finds what else it needs there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUENZAR_MODEL_DIR", alone.filePath("lines"));
    run.setProcessEnvironment(environment);
    run.setWorkingDirectory(dir.path());
    run.setProgram(program);
    // Here the processor is started as the ocrd command of quenzar-cli, with the same options and
    // the same log lines as under its own name.
    run.setArguments({"ocrd", "-I", "OCR-D-IMG", "-O", "OCR-D-OCR", "-g", "PHYS_0002"});
    run.start();
    const Result result = finish(run);
    // Status 0 means that a place model was found elsewhere after all, so the case cannot be set
    // up here and is skipped instead of failing.
    if (result.status == 0)
        QSKIP("the place model is installed on this machine, where the program looks last");
    QCOMPARE(result.status, 1);
    QVERIFY(loggedAsOcrd(result.err));
    QVERIFY2(result.err.contains(" ERROR ocrd.quenzar.recognize - the place model cannot be "
                                 "loaded: suzhou-places.onnx is in none of the folders"),
             result.err.constData());
    // Read although the run failed: the document must be there with its regions, only without
    // values.
    const QByteArray page = ReadRaw(dir.filePath("OCR-D-OCR/OCR-D-OCR_0002.xml").toUtf8());
    QVERIFY(countOf(page, "TextRegion") > 0);
    // A value would be marked with this type, so its absence shows that none was written.
    QVERIFY(!page.contains("xsd:decimal"));
    // The document is also listed in the METS, so the missing model does not cost the run its
    // work.
    QCOMPARE(readMets(ReadRaw(dir.filePath("mets.xml").toUtf8())).groups.value("OCR-D-OCR").size(),
             1);
}

void TestOcrd::workspaceElsewhere_data()
{
    // The two columns choose one of three ways to name the workspace. The form of the path matters
    // only when no -w is given.
    QTest::addColumn<bool>("workingDirectory");
    QTest::addColumn<bool>("url");

    // The METS file's folder is the workspace, or the one -w names.
    QTest::newRow("-m PATH") << false << false;
    QTest::newRow("-m file://URL") << false << true;
    QTest::newRow("-w DIR -m mets.xml") << true << false;
}

// Run from another folder, the processor reads and writes in the workspace.
void TestOcrd::workspaceElsewhere()
{
    QFETCH(bool, workingDirectory);
    QFETCH(bool, url);
    QTemporaryDir dir;
    workspace(dir);
    // An empty folder to start from, which makes it visible if anything is written relative to the
    // wrong place.
    QTemporaryDir elsewhere;
    const QString mets = dir.filePath("mets.xml");
    const QStringList where = workingDirectory ? QStringList{"-w", dir.path(), "-m", "mets.xml"}
                                               : QStringList{"-m", url ? "file://" + mets : mets};
    const Result result =
        process(elsewhere.path(),
                where + QStringList{"-I", "OCR-D-IMG", "-O", "OCR-D-X", "-g", "PHYS_0001"});
    QCOMPARE(result.status, 0);
    QCOMPARE(namesIn(dir.filePath("OCR-D-X")), QList<QByteArray>{"OCR-D-X_0001.xml"});
    QCOMPARE(readMets(ReadRaw(mets.toUtf8())).groups.value("OCR-D-X").size(), 1);
    // The folder that the processor was started from must still be empty, so all output went to
    // the workspace.
    QCOMPARE(namesIn(elsewhere.path()), QList<QByteArray>());
}

// Makes no application object: the tests start processes and wait for them, which needs no event
// loop.
QTEST_APPLESS_MAIN(TestOcrd)
#include "tst_ocrd.moc"

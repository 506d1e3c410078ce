// SPDX-License-Identifier: MIT
// The command line's conventions: each command's --help, the exit status, output flushed a
// picture at a time and left whole by an interrupt, --output DIR/ or FILE replaced whole under
// a full disk, --files-from, the searchable PDF's text, and a missing place model.
#include "CliProcess.h"
#include "RawFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRectF>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using testing::ReadRaw;
using testing::WriteRaw;

namespace {

// Runs the built command-line program as a child process and checks what a caller sees of it:
// standard output, standard error, exit status and the files left behind. Each function ending in
// _data fills a table of rows, and QtTest runs the test of the same name once a row, which takes
// its columns with QFETCH. The tests work in temporary folders of their own and share nothing but
// the constants and helpers here, so they do not depend on their order. Where an expected output
// is not spelled out, a second run supplies it: operands against a list, standard output against a
// file, JSON against a PDF.
const QString LinePicture = QStringLiteral(QUENZAR_TEST_LINE_PICTURE);
const QByteArray LineDigits = QUENZAR_TEST_LINE_DIGITS;
const QString SyntheticPage = QStringLiteral(QUENZAR_TEST_PAGES "/page-41-002.jpg");

// The line picture as line.png and a.png, a white picture with no numeral as white.png.
QString fixture(const QTemporaryDir &dir)
{
    // The same bytes under two names: the digits are equal, so the name in the output is what
    // tells which of the two pictures a line belongs to.
    QFile::copy(LinePicture, dir.filePath("line.png"));
    QFile::copy(LinePicture, dir.filePath("a.png"));
    // All samples are 255. A run that includes this picture still writes output for it but ends
    // with status 1, which the tables below rely on.
    QImage white(120, 40, QImage::Format_Grayscale8);
    white.fill(255);
    white.save(dir.filePath("white.png"));
    return dir.path();
}

QByteArray read(const QString &path)
{
    return ReadRaw(path.toUtf8());
}

// A FIFO at @p path: a picture that comes only once something writes to it.
bool makeFifo(const QString &path)
{
    // mkfifo fails if the name is taken, so the tests use slow.png, which fixture() does not
    // create. Mode 0600 is enough, since the test and the program run as the same user.
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs the program with @p folder as its working directory, so that the arguments can be bare
// names and the messages that quote them can be compared literally. QProcess buffers the input
// written here and sends it during a later wait; an empty @p input sends nothing.
Result runIn(const QString &folder, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    start(process, arguments);
    process.write(input);
    return finish(process);
}

// The names in @p folder that an interrupted or failed replacement would leave.
QList<QByteArray> temporaries(const QString &folder)
{
    QList<QByteArray> left;
    for (const QByteArray &name : namesIn(folder)) {
        // The prefix has to be the one the program gives its temporary files. With another one
        // this list would stay empty and the comparisons with an empty list would hold whatever
        // was left; interruptLeavesWholeLines(), which waits for such a name to appear, is the
        // test that would then time out.
        if (name.startsWith(".quenzar-"))
            left.append(name);
    }
    return left;
}

// Waits up to @p seconds for @p ready, polling.
template <class Ready> bool waitFor(Ready ready, int seconds = 60)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so it is called at least once and a condition that
    // already holds returns without a sleep. With the default of 60 seconds the loop gives up once
    // more than 60,000 ms have passed.
    while (!ready()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        // Sleeping runs no event loop, so a QProcess does not update its state or its buffers
        // meanwhile. The condition has to look at something outside, such as a file's size.
        QThread::msleep(20);
    }
    return true;
}

// One word with its place. Pages count from 1, and the box is in points from the page's top left
// corner with y growing downwards, the same sense as the pixel boxes in the program's JSON, so
// that a scale alone converts between them.
struct PdfWord
{
    int page;
    QRectF box;
    QString text;
};

// The words of a PDF and its pages' sizes, as pdftotext -bbox reads them.
bool pdfWords(const QString &pdf, QList<QSizeF> &pages, QList<PdfWord> &words, QString &failure)
{
    QProcess process;
    // The last argument, a hyphen, sends the result to standard output, where QProcess gathers it
    // while waiting.
    process.start(QStringLiteral("pdftotext"), {"-bbox", pdf, "-"});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        failure = QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    QXmlStreamReader reader(process.readAllStandardOutput());
    while (!reader.atEnd()) {
        // A parse error ends this loop as the end of the document does, because atEnd() is true
        // after both; that is why hasError() is asked afterwards. The output is XHTML, and name()
        // gives the local name, so its namespace needs no handling.
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Reads an attribute of the element the reader stands on at the time of the call. A
        // missing or malformed attribute gives 0.
        const auto number = [&](const char *name) {
            return reader.attributes().value(QLatin1String(name)).toDouble();
        };
        if (reader.name() == QLatin1String("page")) {
            pages.append(QSizeF(number("width"), number("height")));
        } else if (reader.name() == QLatin1String("word")) {
            // The box is built before readElementText() is called, since that moves the reader to
            // the end tag, where the attributes are gone.
            const QRectF box(QPointF(number("xMin"), number("yMin")),
                             QPointF(number("xMax"), number("yMax")));
            // The page's start tag comes before its words, so the number of pages seen so far is
            // the word's page: 1 for the words of the first.
            words.append({int(pages.size()), box, reader.readElementText()});
        }
    }
    if (reader.hasError())
        failure = reader.errorString();
    return !reader.hasError();
}

} // namespace

// QtTest finds the private slots through the meta-object and runs them in the order declared. It
// pairs a test with its table by name alone, so renaming one means renaming the other, or the test
// runs without rows and QFETCH fails.
class TestCliConventions : public QObject
{
    Q_OBJECT

private slots:
    void commandHelp_data();
    void commandHelp();
    void flushedPictureByPicture_data();
    void flushedPictureByPicture();
    void interruptLeavesWholeLines_data();
    void interruptLeavesWholeLines();
    void replacedWholeUnderAFullDisk_data();
    void replacedWholeUnderAFullDisk();
    void filesFrom_data();
    void filesFrom();
    void filesFromRefused_data();
    void filesFromRefused();
    void outputFolderOrFile_data();
    void outputFolderOrFile();
    void pdfTextOverTheAmounts_data();
    void pdfTextOverTheAmounts();
    void pdfShowsThePictureAlone();
    void pdfNotToATerminal();
    void missingPlaceModel();
};

// Each row is a program, its arguments and the start of the usage expected. An empty usage marks
// the one row where --help is data and not a request. Several rows put the option after other
// arguments, so it has to win wherever it stands before a --.
void TestCliConventions::commandHelp_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("usage");

    const QString cli = QStringLiteral(QUENZAR_CLI_PATH);
    // The OCR-D program is looked for beside the command line's own, so both have to be built into
    // one folder.
    const QString ocrd = QFileInfo(cli).dir().filePath("ocrd-quenzar-recognize");
    QTest::newRow("encode --help")
        << cli << QStringList{"encode", "--help"} << QByteArray("Usage: quenzar-cli encode ");
    QTest::newRow("decode -h") << cli << QStringList{"decode", "-h"}
                               << QByteArray("Usage: quenzar-cli decode ");
    QTest::newRow("range, --help after a bound")
        << cli << QStringList{"range", "1", "--help"} << QByteArray("Usage: quenzar-cli range ");
    QTest::newRow("export --help, no file written")
        << cli << QStringList{"export", "--help"} << QByteArray("Usage: quenzar-cli export ");
    QTest::newRow("write, --help among amounts") << cli << QStringList{"write", "12", "--help", "5"}
                                                 << QByteArray("Usage: quenzar-cli write ");
    QTest::newRow("read -h") << cli << QStringList{"read", "-h"}
                             << QByteArray("Usage: quenzar-cli read ");
    // The working folder is empty, so line.png does not exist: the help has to come before any
    // picture is opened. The same holds for a.xml in the convert row.
    QTest::newRow("recognize --page --help")
        << cli << QStringList{"recognize", "--page", "--help", "line.png"}
        << QByteArray("Usage: quenzar-cli recognize ");
    QTest::newRow("convert --help") << cli << QStringList{"convert", "a.xml", "--help"}
                                    << QByteArray("Usage: quenzar-cli convert ");
    QTest::newRow("ocrd --help") << cli << QStringList{"ocrd", "--help"}
                                 << QByteArray("Usage: quenzar-cli ocrd ");
    QTest::newRow("ocrd -h") << cli << QStringList{"ocrd", "-I", "OCR-D-IMG", "-h"}
                             << QByteArray("Usage: quenzar-cli ocrd ");
    QTest::newRow("ocrd-quenzar-recognize -h")
        << ocrd << QStringList{"-h"} << QByteArray("Usage: ocrd-quenzar-recognize ");
    // After --, --help is an operand like any other.
    QTest::newRow("encode -- --help")
        << cli << QStringList{"encode", "--", "--help"} << QByteArray();
}

// Checks a help text, or the one operand row. The process is set up by hand because the program
// differs between rows, whereas start() is given arguments alone.
void TestCliConventions::commandHelp()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, usage);
    QTemporaryDir dir;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(dir.path());
    process.start();
    const Result result = finish(process);
    // Here encode tries to read the text --help as a number: the message goes to standard error,
    // an empty line to standard output, and the status is 1 where help gives 0.
    if (usage.isEmpty()) {
        QCOMPARE(result.out, QByteArray("\n"));
        QCOMPARE(result.err, QByteArray("quenzar-cli: '--help' is not a valid integer value.\n"));
        QCOMPARE(result.status, 1);
        return;
    }
    QVERIFY2(result.out.startsWith(usage), result.out.constData());
    // The usage names the command's own --help, and says what the exit status means.
    const QByteArray command = usage.mid(7).trimmed();
    // The seven characters cut off are "Usage: ", so "Usage: quenzar-cli encode " becomes
    // "quenzar-cli encode". The seven spaces before it align this further usage line under the
    // first.
    QVERIFY2(result.out.contains("\n       " + command + " --help\n"), result.out.constData());
    QVERIFY(result.out.contains("Exit status: 0"));
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    // The folder began empty, so any name in it now would be a file that asking for help had
    // written.
    QCOMPARE(namesIn(dir.path()), QList<QByteArray>());
}

// The second column is only the beginning of the first picture's output, so that the rows need not
// spell out boxes and other figures.
void TestCliConventions::flushedPictureByPicture_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("first");

    QTest::newRow("lines") << QStringList{"recognize"} << LineDigits + "\tline.png\n";
    QTest::newRow("lines, JSON") << QStringList{"recognize", "--json"}
                                 << QByteArray("{\"file\":\"line.png\",\"digits\":\"" + LineDigits);
    QTest::newRow("page, text") << QStringList{"recognize", "--page"} << "\t" + LineDigits + "\t";
    QTest::newRow("page, JSON") << QStringList{"recognize", "--page", "--json"}
                                << QByteArray("{\"file\":\"line.png\",\"page\":1,");
    // The literal is split after the byte order mark because a hex escape takes every hex digit
    // that follows: joined to "file", \xBF would swallow the f.
    QTest::newRow("page, CSV") << QStringList{"recognize", "--page", "--format=csv"}
                               << QByteArray("\xEF\xBB\xBF"
                                             "file,");
}

// The second picture is a FIFO that gets its bytes only once the first picture's output has
// been read from the pipe: a program that holds its output back until the end never gets them.
void TestCliConventions::flushedPictureByPicture()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, first);
    QTemporaryDir dir;
    fixture(dir);
    const QString fifo = dir.filePath("slow.png");
    QVERIFY(makeFifo(fifo));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // line.png comes first so that its output is due before the program gets to the FIFO, where it
    // waits for want of a writer.
    start(process, arguments + QStringList{"line.png", "slow.png"});
    QVERIFY(process.waitForStarted());
    // The program sees the end of its standard input at once, so a wait there cannot be mistaken
    // for the wait on the FIFO.
    process.closeWriteChannel();
    // The CSV's header and its first record are one piece of output.
    const int lines = arguments.contains("--format=csv") ? 2 : 1;
    QByteArray early;
    QElapsedTimer timer;
    timer.start();
    // Ends on enough lines, on a minute gone by, or on the program's end. Each wait is capped at a
    // second so that the last two are looked at even when nothing arrives.
    while (early.count('\n') < lines && timer.elapsed() < 60000 &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        early += process.readAllStandardOutput();
    }
    // Taken before the FIFO is fed, because once the second picture arrives the program may finish
    // at any moment and its state would prove nothing.
    const bool stillWaiting = process.state() == QProcess::Running;
    // The FIFO is opened and fed whatever came, so that the run ends.
    QFile feed(fifo);
    // Opening a FIFO for writing waits until a reader has it open, here the program. Closing it
    // gives the program the end of file that completes the picture.
    if (feed.open(QIODevice::WriteOnly)) {
        feed.write(read(LinePicture));
        feed.close();
    }
    // The checks come after the run has ended: a failing QVERIFY returns from the test at once,
    // which would destroy a QProcess whose program is still running.
    const Result result = finish(process);
    QVERIFY2(stillWaiting,
             qPrintable("the program ended before the second picture came: " + early + result.err));
    // An exact count, not a minimum: one line, or two for CSV, and nothing of the second picture
    // yet.
    QCOMPARE(early.count('\n'), lines);
    QVERIFY2(early.startsWith(first), early.constData());
    QCOMPARE(result.status, 0);
    // The second picture adds one line to what came early: two lines in all, or three for CSV with
    // its header.
    const QByteArray whole = early + result.out;
    QCOMPARE(whole.count('\n'), lines + 1);
    QVERIFY2(whole.contains("slow.png"), whole.constData());
}

// An empty target means that the output goes to standard output. The last column says whether the
// output's temporary file gains bytes picture by picture, which decides how the test knows that
// the program is under way.
void TestCliConventions::interruptLeavesWholeLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("grows");

    // Standard output into a file: the lines written before the signal, whole.
    QTest::newRow("standard output") << QStringList{"recognize", "--page"} << QString() << true;
    QTest::newRow("lines on standard output")
        << QStringList{"recognize", "--json"} << QString() << true;
    // One file of every page: the old file as it was, and no temporary file left.
    QTest::newRow("--output FILE")
        << QStringList{"recognize", "--page", "--json", "--output", "all.jsonl"}
        << QStringLiteral("all.jsonl") << true;
    // A PDF is written at the end: its temporary file waits empty for the last picture.
    QTest::newRow("--output FILE.pdf")
        << QStringList{"recognize", "--page", "--format", "pdf", "--output", "all.pdf"}
        << QStringLiteral("all.pdf") << false;
}

// The third picture is a FIFO that nothing writes to, so the program is stuck there with two
// pictures done when the signal comes. That makes the moment of the interrupt repeatable.
void TestCliConventions::interruptLeavesWholeLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, target);
    QFETCH(bool, grows);
    QTemporaryDir dir;
    fixture(dir);
    const QString fifo = dir.filePath("slow.png");
    QVERIFY(makeFifo(fifo));
    const QByteArray old = "an earlier run's file\n";
    // The target exists beforehand, so that the test can tell an untouched file from one that was
    // replaced, emptied or removed.
    if (!target.isEmpty())
        WriteRaw(dir.filePath(target).toUtf8(), old);
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // Sent straight to a file, the output can be polled from outside and stays readable after the
    // process is killed, without being drained through QProcess.
    process.setStandardOutputFile(dir.filePath("stdout.txt"));
    start(process, arguments + QStringList{"line.png", "a.png", "slow.png"});
    // Signalled once the first two pictures are out: on standard output, or in the temporary
    // file that the output file grows in.
    const auto written = [&] {
        // Two line breaks mean that both finished pictures are out. For a target file the sign is
        // weaker: a temporary file exists and, where it grows, has some bytes in it.
        if (target.isEmpty())
            return read(dir.filePath("stdout.txt")).count('\n') >= 2;
        const QList<QByteArray> names = temporaries(dir.path());
        return !names.isEmpty() &&
               (!grows || QFileInfo(dir.filePath(QString::fromUtf8(names[0]))).size() > 0);
    };
    const bool reached = waitFor(written);
    // The PDF's temporary file is empty from the start, so its presence does not show how far the
    // run is. The half second gives the program time to read the two pictures and reach the FIFO.
    if (!grows)
        QThread::msleep(500);
    if (reached)
        ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(reached, "the first pictures' output never came");
    // QProcess reports a child ended by a signal as CrashExit. The program therefore has to die of
    // the signal, as a shell expects of an interrupted command, and not exit with a status of its
    // own; its temporary file must be gone all the same.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    const QByteArray out = read(dir.filePath("stdout.txt"));
    if (target.isEmpty()) {
        // Exactly the two finished pictures, with a line break at the end: no half line after
        // them. The name is looked for in both forms because one row gives text and the other
        // JSON.
        QCOMPARE(out.count('\n'), 2);
        QVERIFY(out.endsWith('\n'));
        QVERIFY(out.contains("\ta.png\n") || out.contains("\"file\":\"a.png\""));
    } else {
        QCOMPARE(out, QByteArray());
        QCOMPARE(read(dir.filePath(target)), old);
    }
    QCOMPARE(temporaries(dir.path()), QList<QByteArray>());
}

// The output column is what --output is given, and the target is the file then looked at. In the
// folder rows that is the document of the first picture, p01.png.
void TestCliConventions::replacedWholeUnderAFullDisk_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("target");

    QTest::newRow("text lines") << "text"
                                << "all.txt"
                                << "all.txt";
    QTest::newRow("JSON lines") << "json"
                                << "all.jsonl"
                                << "all.jsonl";
    QTest::newRow("CSV") << "csv"
                         << "all.csv"
                         << "all.csv";
    QTest::newRow("PDF of every picture") << "pdf"
                                          << "all.pdf"
                                          << "all.pdf";
    QTest::newRow("a PDF a picture in a folder") << "pdf"
                                                 << "pdfs/"
                                                 << "pdfs/p01.pdf";
    QTest::newRow("a PAGE document a picture in a folder") << "page"
                                                           << "pages/"
                                                           << "pages/p01.xml";
}

// Forty copies of the line picture, written under a file size limit of 1 KiB (ulimit -f): each
// target keeps its old bytes and no temporary file is left; without the limit, the same run
// replaces it.
void TestCliConventions::replacedWholeUnderAFullDisk()
{
    QFETCH(QString, format);
    QFETCH(QString, output);
    QFETCH(QString, target);
    if (QStandardPaths::findExecutable("bash").isEmpty())
        QSKIP("bash is not installed");
    QTemporaryDir dir;
    QStringList pictures;
    // Two digits padded with a zero give p01.png to p40.png. The limit has to be passed by the
    // line formats too: 1,024 bytes over forty pictures takes 26 bytes a line on average, 1,040 in
    // all.
    for (int i = 1; i <= 40; ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'));
        QFile::copy(LinePicture, dir.filePath(name));
        pictures << name;
    }
    // For pdfs/p01.pdf this is the pdfs folder, for all.txt the temporary folder itself, where
    // mkpath() has nothing to do. Temporary files are looked for here, beside the target.
    const QString folder = QFileInfo(dir.filePath(target)).path();
    QDir().mkpath(folder);
    const QByteArray old = "an earlier run's file\n";
    WriteRaw(dir.filePath(target).toUtf8(), old);
    // The command is placed between single quotes below, so it must not hold one itself. "$Q" is
    // left unexpanded for the shell that finally runs it.
    const QString command = "\"$Q\" recognize --page --format " + format + " --output " + output +
                            ' ' + pictures.join(' ');
    // The tests may run with a limit of their own; bash's blocks are of 1024 bytes.
    const Result limited =
        runShell("exec bash -c 'ulimit -f 1 && exec " + command + "'", {}, dir.path());
    // Writing past the limit raises SIGXFSZ, which kills a process by default; if the signal is
    // ignored, the write fails with EFBIG, "File too large". Status 1 with that text shows that
    // the program lived to report the failure.
    QCOMPARE(limited.status, 1);
    QVERIFY2(limited.err.contains("File too large"), limited.err.constData());
    QCOMPARE(read(dir.filePath(target)), old);
    QCOMPARE(temporaries(folder), QList<QByteArray>());
    QCOMPARE(limited.out, QByteArray());

    const Result free = runShell(command, {}, dir.path());
    QCOMPARE(free.status, 0);
    const QByteArray replaced = read(dir.filePath(target));
    QVERIFY(replaced != old);
    // These checks look at the end of the file or count its lines, so a file cut short would fail
    // them. Text and JSON have 40 lines, CSV 41 with its header.
    if (format == "pdf")
        QVERIFY(replaced.startsWith("%PDF-") && replaced.trimmed().endsWith("%%EOF"));
    else if (format == "page")
        QVERIFY(replaced.trimmed().endsWith("</PcGts>"));
    else
        QCOMPARE(replaced.count('\n'), 40 + (format == "csv" ? 1 : 0));
    QCOMPARE(temporaries(folder), QList<QByteArray>());
}

// The list becomes list.txt, the input goes to standard input, and the last column holds the
// operands that must give the same result.
void TestCliConventions::filesFrom_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("same");

    QTest::newRow("one name a line")
        << QByteArray("line.png\nwhite.png\na.png\n") << QStringList{"--files-from", "list.txt"}
        << QByteArray() << QStringList{"line.png", "white.png", "a.png"};
    QTest::newRow("CR LF, blank lines, a byte order mark, no last line break")
        << QByteArray("\xEF\xBB\xBFline.png\r\n\r\n\na.png") << QStringList{"--files-from=list.txt"}
        << QByteArray() << QStringList{"line.png", "a.png"};
    // The names of the list come after all operands, even those that follow the option: a.png,
    // line.png, then white.png.
    QTest::newRow("after the operands")
        << QByteArray("white.png\n") << QStringList{"a.png", "--files-from", "list.txt", "line.png"}
        << QByteArray() << QStringList{"a.png", "line.png", "white.png"};
    QTest::newRow("from standard input")
        << QByteArray() << QStringList{"--files-from", "-"} << QByteArray("a.png\nline.png\n")
        << QStringList{"a.png", "line.png"};
    // Only line breaks part the names. Trimming a line would lose the leading blank, and the
    // picture would not be found.
    QTest::newRow("names with blanks, kept whole")
        << QByteArray(" spaced name .png\n") << QStringList{"--files-from", "list.txt"}
        << QByteArray() << QStringList{" spaced name .png"};
    QTest::newRow("pages") << QByteArray("line.png\nwhite.png\n")
                           << QStringList{"--page", "--json", "--files-from", "list.txt"}
                           << QByteArray()
                           << QStringList{"--page", "--json", "line.png", "white.png"};
    QTest::newRow("pages, CSV") << QByteArray("a.png\nline.png\n")
                                << QStringList{"--page", "--format=csv", "--files-from", "list.txt"}
                                << QByteArray()
                                << QStringList{"--page", "--format=csv", "a.png", "line.png"};
}

// A list gives what its names as operands give, byte for byte.
void TestCliConventions::filesFrom()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, same);
    QTemporaryDir dir;
    fixture(dir);
    QFile::copy(LinePicture, dir.filePath(" spaced name .png"));
    WriteRaw(dir.filePath("list.txt").toUtf8(), list);
    const Result listed = runIn(dir.path(), QStringList{"recognize"} + arguments, input);
    // Both runs work in the same folder with the same files, so a difference can only come from
    // how the names were given.
    const Result given = runIn(dir.path(), QStringList{"recognize"} + same);
    QCOMPARE(listed.out, given.out);
    QCOMPARE(listed.err, given.err);
    QCOMPARE(listed.status, given.status);
    // Comparing two runs would not notice both being wrong alike, so the lines are counted too. In
    // the pages row two of the four entries are options, which leaves two names and two lines. The
    // white picture has its line as well, though it turns the status to 1.
    const int names = int(std::count_if(same.begin(), same.end(),
                                        [](const QString &name) { return !name.startsWith('-'); }));
    const int header = arguments.contains("--format=csv") ? 1 : 0;
    QCOMPARE(listed.out.count('\n'), names + header);
    QCOMPARE(listed.status, same.contains("white.png") ? 1 : 0);
}

// The status tells the two kinds of refusal apart: 1 for a list that cannot be read, 2 for a
// command line that names no picture. The last message is followed by the usage, so the text is
// compared as a prefix.
void TestCliConventions::filesFromRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("a list that is not there")
        << QStringList{"--files-from", "nothing.txt"} << 1
        << QByteArray("quenzar-cli: cannot read the list 'nothing.txt': No such file or "
                      "directory.\n");
    QTest::newRow("a folder for a list")
        << QStringList{"--page", "--files-from", "."} << 1
        << QByteArray("quenzar-cli: cannot read the list '.': Is a directory.\n");
    QTest::newRow("a list of blank lines")
        << QStringList{"--files-from", "blank.txt"} << 2
        << QByteArray("quenzar-cli: recognize takes at least one IMAGE: the list holds none.\n"
                      "Usage: quenzar-cli recognize ");
}

void TestCliConventions::filesFromRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    fixture(dir);
    // Three line breaks, the second with a carriage return before it: a line holding only that
    // must count as blank and not as a name.
    WriteRaw(dir.filePath("blank.txt").toUtf8(), "\n\r\n\n");
    const Result result = runIn(dir.path(), QStringList{"recognize"} + arguments);
    QVERIFY2(result.err.startsWith(err), result.err.constData());
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, status);
}

// An empty folder column means that the output is one file in the working folder. The names are in
// the order namesIn() gives them, not that of the arguments. Status 1 goes with white.png, with
// the missing picture and with the output that cannot be created.
void TestCliConventions::outputFolderOrFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<int>("status");

    const QStringList pictures{"line.png", "white.png", "a.png"};
    // A folder: a document a picture, one with no amount too, the folder made with its parents.
    QTest::newRow("DIR/, made with its parents")
        << QStringList{"--page", "--output", "deep/er/out/"} + pictures << "deep/er/out"
        << QList<QByteArray>{"a.txt", "line.txt", "white.txt"} << 1;
    QTest::newRow("DIR//, JSON") << QStringList{"--page", "--json", "--output=out//"} + pictures
                                 << "out" << QList<QByteArray>{"a.json", "line.json", "white.json"}
                                 << 1;
    // The test creates this folder beforehand; being a folder already is what makes the name one,
    // with no slash to say so.
    QTest::newRow("a folder that exists, without a slash")
        << QStringList{"--page", "--format", "alto", "--output", "existing", "line.png", "a.png"}
        << "existing" << QList<QByteArray>{"a.xml", "line.xml"} << 0;
    QTest::newRow("DIR/ of PDFs") << QStringList{"--page", "--format", "pdf", "--output", "pdfs/"} +
                                         pictures
                                  << "pdfs" << QList<QByteArray>{"a.pdf", "line.pdf", "white.pdf"}
                                  << 1;
    // A file: every picture's output in it, as standard output would have it.
    QTest::newRow("FILE of text lines") << QStringList{"--page", "--output", "all.txt"} + pictures
                                        << "" << QList<QByteArray>{"all.txt"} << 1;
    QTest::newRow("FILE of JSON lines")
        << QStringList{"--page", "--json", "--output", "all.jsonl"} + pictures << ""
        << QList<QByteArray>{"all.jsonl"} << 1;
    QTest::newRow("FILE of CSV records")
        << QStringList{"--page", "--format=csv", "--output", "all.csv"} + pictures << ""
        << QList<QByteArray>{"all.csv"} << 1;
    QTest::newRow("FILE of one PAGE XML document")
        << QStringList{"--page", "--format=page", "--output", "one.xml", "line.png"} << ""
        << QList<QByteArray>{"one.xml"} << 0;
    QTest::newRow("DIR/ of hOCR documents")
        << QStringList{"--page", "--format", "hocr", "--output", "hocr/"} + pictures << "hocr"
        << QList<QByteArray>{"a.hocr", "line.hocr", "white.hocr"} << 1;
    QTest::newRow("FILE of one hOCR document")
        << QStringList{"--page", "--format=hocr", "--output", "one.hocr", "line.png"} << ""
        << QList<QByteArray>{"one.hocr"} << 0;
    // The missing picture costs the run its status but not its file: the PDF is still written,
    // with two pages for the two pictures that were read.
    QTest::newRow("FILE of a PDF, the picture that is missing left out")
        << QStringList{"--page",   "--format=pdf", "--output", "all.pdf",
                       "line.png", "missing.png",  "a.png"}
        << "" << QList<QByteArray>{"all.pdf"} << 1;
    // Lines of pictures too.
    QTest::newRow("FILE of a line's JSON lines")
        << QStringList{"--json", "--output", "lines.jsonl"} + pictures << ""
        << QList<QByteArray>{"lines.jsonl"} << 1;
    QTest::newRow("DIR/ of a line's text")
        << QStringList{"--output", "lines/", "line.png", "a.png"} << "lines"
        << QList<QByteArray>{"a.txt", "line.txt"} << 0;
    // The empty list of names marks the row where nothing is written: the folder is not made for a
    // FILE, as it would be for DIR/.
    QTest::newRow("FILE in a folder that is not there")
        << QStringList{"--page", "--output", "nothing/all.txt", "line.png"} << "nothing"
        << QList<QByteArray>{} << 1;
}

void TestCliConventions::outputFolderOrFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    QFETCH(QList<QByteArray>, names);
    QFETCH(int, status);
    QTemporaryDir dir;
    fixture(dir);
    QDir(dir.path()).mkdir("existing");
    // Taken after the fixture and the extra folder are in place, so that removing these names
    // leaves just what the run created. A forgotten temporary file would show up as an extra name.
    const QList<QByteArray> before = namesIn(dir.path());
    const Result result = runIn(dir.path(), QStringList{"recognize"} + arguments);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, status);
    const QString written = folder.isEmpty() ? dir.path() : dir.filePath(folder);
    QList<QByteArray> found = namesIn(written);
    if (folder.isEmpty()) {
        for (const QByteArray &name : before)
            found.removeOne(name);
    }
    QCOMPARE(found, names);
    if (names.isEmpty()) {
        QCOMPARE(result.err, QByteArray("quenzar-cli: Cannot create file nothing/all.txt: No "
                                        "such file or directory.\n"));
        return;
    }
    // Into one file: byte for byte what standard output gets, but for the XML's clock.
    const qsizetype at = arguments.indexOf("--output");
    // The same arguments without the output option, for a run to standard output. The option is
    // either two entries, itself and its value, or one entry joined by an equals sign.
    QStringList streamed = arguments;
    if (at >= 0)
        streamed.remove(at, 2);
    else
        streamed.removeIf([](const QString &a) { return a.startsWith("--output="); });
    // A folder has no single stream to be compared with. What is checked is that the white picture
    // is the only thing complained of and that each PDF begins as one.
    if (!folder.isEmpty()) {
        QVERIFY(result.err.isEmpty() || result.err.contains("white.png: no numeral"));
        if (arguments.contains("pdf")) {
            for (const QByteArray &name : names)
                QVERIFY(read(written + '/' + QString::fromUtf8(name)).startsWith("%PDF-"));
        }
        return;
    }
    const Result standard = runIn(dir.path(), QStringList{"recognize"} + streamed);
    const QByteArray file = read(written + '/' + QString::fromUtf8(names[0]));
    QCOMPARE(result.err, standard.err);
    // The two runs may write different times, so the PAGE document is compared by size, which
    // holds as long as the time's text has a fixed length. Being well formed is checked
    // separately.
    if (arguments.contains("--format=page")) {
        QXmlStreamReader reader(file);
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QCOMPARE(file.size(), standard.out.size());
    } else {
        // This covers the PDF as well, so nothing that changes from run to run, such as a creation
        // time, may go into it.
        QCOMPARE(file, standard.out);
    }
    // The PDF's pages: one a picture read.
    if (arguments.contains("--format=pdf"))
        QVERIFY(file.contains("/Count 2"));
}

void TestCliConventions::pdfTextOverTheAmounts_data()
{
    QTest::addColumn<QStringList>("pictures");
    // The pixels an inch each picture's page is at.
    QTest::addColumn<QList<double>>("resolutions");

    // The synthetic page states none (JFIF's aspect ratio alone): one point a pixel.
    QTest::newRow("a synthetic page") << QStringList{"page.jpg"} << QList<double>{72};
    // The line picture's pHYs chunk says 4724 pixels a metre.
    QTest::newRow("a line of 120 dpi") << QStringList{"line.png"} << QList<double>{4724 * 0.0254};
    QTest::newRow("two pictures, a page each")
        << QStringList{"line.png", "page.jpg"} << QList<double>{4724 * 0.0254, 72};
    // PNG stores whole pixels a metre, so the page is measured against 11811 * 0.0254 = 299.9994
    // and not 300. JPEG stores whole dots an inch: 5906 a metre is 150.01, kept as 150.
    QTest::newRow("a PNG of 300 dpi")
        << QStringList{"line-300.png"} << QList<double>{11811 * 0.0254};
    QTest::newRow("a JPEG of 150 dpi") << QStringList{"line-150.jpg"} << QList<double>{150};
    QTest::newRow("a TIFF of 200 dpi") << QStringList{"line-200.tif"} << QList<double>{200};
}

// Each amount's value and digits lie over its box, on the page of its picture, at the
// resolution its file states: pdftotext reads them back there.
void TestCliConventions::pdfTextOverTheAmounts()
{
    QFETCH(QStringList, pictures);
    QFETCH(QList<double>, resolutions);
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext is not installed (package poppler-utils)");
    QTemporaryDir dir;
    QFile::copy(SyntheticPage, dir.filePath("page.jpg"));
    QFile::copy(LinePicture, dir.filePath("line.png"));
    const QImage line = QImage(LinePicture).convertToFormat(QImage::Format_RGB888);
    for (const auto &[name, metre] : {std::pair<const char *, int>{"line-300.png", 11811},
                                      {"line-150.jpg", 5906},
                                      {"line-200.tif", 7874}}) {
        QImage copy = line;
        copy.setDotsPerMeterX(metre);
        copy.setDotsPerMeterY(metre);
        // With no format named, QImage takes it from the suffix. The quality of 95 keeps the JPEG
        // close enough to the original for its digits to be read.
        QVERIFY(copy.save(dir.filePath(name), nullptr, 95));
    }
    // This run says where the amounts are, in pixels; the PDF of the same pictures is then held
    // against it.
    const Result json = runIn(dir.path(), QStringList{"recognize", "--page", "--json"} + pictures);
    QCOMPARE(json.status, 0);
    const Result pdf = runIn(
        dir.path(),
        QStringList{"recognize", "--page", "--format", "pdf", "--output", "all.pdf"} + pictures);
    QCOMPARE(pdf.status, 0);
    QCOMPARE(pdf.err, QByteArray());
    QList<QSizeF> pages;
    QList<PdfWord> words;
    QString failure;
    QVERIFY2(pdfWords(dir.filePath("all.pdf"), pages, words, failure), qPrintable(failure));
    // Trimmed first, because the last line break would otherwise give an empty extra entry and
    // spoil the comparison with the number of pages.
    const QList<QByteArray> lines = json.out.trimmed().split('\n');
    QCOMPARE(pages.size(), lines.size());
    int values = 0;
    for (qsizetype p = 0; p < lines.size(); ++p) {
        const QJsonObject page = QJsonDocument::fromJson(lines[p]).object();
        // From pixels to points, of which an inch has 72. At 120 dots an inch the scale is about
        // 0.6, so a box that starts 100 pixels in starts 60 points in; at 72 it is 1.
        const double scale = 72 / resolutions[p];
        const QSizeF size(page.value("width").toInt() * scale,
                          page.value("height").toInt() * scale);
        QVERIFY2(
            std::abs(pages[p].width() - size.width()) < 0.01 &&
                std::abs(pages[p].height() - size.height()) < 0.01,
            qPrintable(QStringLiteral("%1 x %2").arg(pages[p].width()).arg(pages[p].height())));
        const QJsonArray amounts = page.value("amounts").toArray();
        QVERIFY(!amounts.isEmpty());
        for (const QJsonValue &value : amounts) {
            const QJsonObject amount = value.toObject();
            const QJsonObject b = amount.value("box").toObject();
            const QRectF box(b.value("x").toInt() * scale, b.value("y").toInt() * scale,
                             b.value("width").toInt() * scale, b.value("height").toInt() * scale);
            // The digits are looked for in every case, the value only where the program could tell
            // it; the JSON has null otherwise.
            QStringList texts{amount.value("digits").toString()};
            if (!amount.value("value").isNull()) {
                texts << amount.value("value").toString();
                ++values;
            }
            for (const QString &text : texts) {
                // The same text may stand on a page more than once, so it is picked by place as
                // well. Words count pages from 1 and this loop from 0, hence p + 1.
                const auto found = std::find_if(words.begin(), words.end(), [&](const PdfWord &w) {
                    return w.page == p + 1 && w.text == text && box.intersects(w.box);
                });
                QVERIFY2(found != words.end(), qPrintable(text + " is not on its page"));
                // Inside the box, within a hundredth of a point, and across its width.
                const QRectF inside = box.adjusted(-0.01, -0.01, 0.01, 0.01);
                QVERIFY2(inside.contains(found->box), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                                     .arg(text)
                                                                     .arg(found->box.x())
                                                                     .arg(found->box.y())
                                                                     .arg(found->box.width())
                                                                     .arg(found->box.height())));
                // The text has to be stretched over nearly the whole width. Less than half the
                // height is asked, so that the value and the digits can share one box, one above
                // the other.
                QVERIFY(found->box.width() > 0.95 * box.width());
                QVERIFY(found->box.height() > 0.45 * box.height());
            }
        }
    }
    // The synthetic page has amounts whose value is read: their text is in the PDF too.
    QCOMPARE(values > 0, pictures.contains("page.jpg"));
}

// Rendered at 72 dots an inch, the page is the picture, pixel for pixel (but for the renderer's
// smoothing): over each amount too, where visible text (a mean of 39 on the first amount of
// this page, against 4 without) would darken half the box.
void TestCliConventions::pdfShowsThePictureAlone()
{
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
        QSKIP("pdftoppm is not installed (package poppler-utils)");
    QTemporaryDir dir;
    // A picture wider than a PDF page may be is scaled down to 14,400 points.
    QImage wide(15000, 30, QImage::Format_Grayscale8);
    wide.fill(255);
    // At 72 pixels an inch: 15,000 points across, more than a page may have.
    wide.setDotsPerMeterX(2835);
    wide.setDotsPerMeterY(2835);
    wide.save(dir.filePath("wide.png"));
    const Result pdf = run({"recognize", "--page", "--format", "pdf", "--output",
                            dir.filePath("page.pdf"), SyntheticPage, dir.filePath("wide.png")});
    // The wide picture is blank, which makes the status 1, yet its page is in the PDF and is
    // looked at further down.
    QCOMPARE(pdf.status, 1);
    const Result json = run({"recognize", "--page", "--json", SyntheticPage});
    QProcess render;
    // One pixel a point: the synthetic page states no resolution and so is placed at one point a
    // pixel, which makes the rendering the same size as the picture. The pages come out as
    // shown-1.png and shown-2.png.
    render.start(QStringLiteral("pdftoppm"),
                 {"-r", "72", "-png", dir.filePath("page.pdf"), dir.filePath("shown")});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    const QImage shown = QImage(dir.filePath("shown-1.png")).convertToFormat(QImage::Format_RGB888);
    const QImage picture = QImage(SyntheticPage).convertToFormat(QImage::Format_RGB888);
    QCOMPARE(shown.size(), picture.size());
    // The mean difference of a sample in @p area.
    const auto difference = [&](const QRect &area) {
        qint64 sum = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const uchar *a = shown.constScanLine(y);
            const uchar *b = picture.constScanLine(y);
            for (int x = area.left() * 3; x < (area.right() + 1) * 3; ++x)
                sum += std::abs(int(a[x]) - int(b[x]));
        }
        return double(sum) / (qint64(area.width()) * area.height() * 3);
    };
    QVERIFY2(difference(picture.rect()) < 4,
             qPrintable(QString::number(difference(picture.rect()))));
    const QJsonArray amounts =
        QJsonDocument::fromJson(json.out).object().value("amounts").toArray();
    // Keeps the loop below from passing for want of any amount to look at.
    QVERIFY(amounts.size() >= 2);
    for (const QJsonValue &amount : amounts) {
        const QJsonObject b = amount.toObject().value("box").toObject();
        const QRect box(b.value("x").toInt(), b.value("y").toInt(), b.value("width").toInt(),
                        b.value("height").toInt());
        // The bound of 20 lies between the two means given above, 4 without visible text and 39
        // with it. The mean over the whole page would hardly move for a few small boxes.
        QVERIFY2(difference(box) < 20, qPrintable(QString::number(difference(box))));
    }
    const QImage second(dir.filePath("shown-2.png"));
    // Scaling by 14,400 / 15,000 takes the height of 30 to 28.8 points, which the renderer rounds
    // up to 29 pixels.
    QCOMPARE(second.size(), QSize(14400, 29));
    // The JPEG's pixels are kept as a JPEG (a deflated copy took nine times its file's size),
    // the PNG's as they are.
    const QByteArray bytes = read(dir.filePath("page.pdf"));
    // DCTDecode is the PDF filter for JPEG data. Finding it once for two pages shows that the
    // first picture is held that way and the second is not.
    QCOMPARE(bytes.count("/DCTDecode"), 1);
    // A PDF of the JPEG alone, so that its size can be held against that picture's file with no
    // other page adding to it.
    const Result one = run({"recognize", "--page", "--format", "pdf", "--output",
                            dir.filePath("one.pdf"), SyntheticPage});
    QCOMPARE(one.status, 0);
    QVERIFY2(QFileInfo(dir.filePath("one.pdf")).size() < 2 * QFileInfo(SyntheticPage).size(),
             qPrintable(QString::number(QFileInfo(dir.filePath("one.pdf")).size())));
}

// A PDF is no text for a terminal: the run is refused before any picture is read.
void TestCliConventions::pdfNotToATerminal()
{
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("script (util-linux) is not installed: no terminal to run in");
    QTemporaryDir dir;
    fixture(dir);
    // script runs the command in a terminal of its own and records it in typescript. With -e it
    // returns the status of that command, whose last part is echo; the program's own status is
    // therefore printed into the recording and read from there.
    const Result result = runShell("script -qec '\"$Q\" recognize --page --format pdf line.png; "
                                   "echo status $?' typescript >/dev/null </dev/null",
                                   {}, dir.path());
    QCOMPARE(result.status, 0);
    const QByteArray terminal = read(dir.filePath("typescript"));
    QVERIFY2(terminal.contains("quenzar-cli: --format pdf writes no PDF to a terminal: give "
                               "--output FILE.pdf or DIR/."),
             terminal.constData());
    QVERIFY2(terminal.contains("status 2"), terminal.constData());
    QVERIFY(!terminal.contains("%PDF"));
}

// The line model alone: the digits are read, the values are not, a message says why, and the
// run fails.
void TestCliConventions::missingPlaceModel()
{
    QTemporaryDir dir;
    fixture(dir);
    QTemporaryDir alone;
    const QString program = alone.filePath("quenzar-cli");
    // QFile::copy() carries the permissions over, so the copy can be executed. It runs from a
    // folder that holds only itself and lines/, away from whatever lies around the built program.
    QVERIFY(QFile::copy(QStringLiteral(QUENZAR_CLI_PATH), program));
    QVERIFY(QDir(alone.path()).mkdir("lines"));
    const QString models = QStringLiteral(QUENZAR_MODELS);
    QVERIFY(QFile::copy(models + "/suzhou-lines.onnx", alone.filePath("lines/suzhou-lines.onnx")));
    QProcess process;
    // Starts from the present environment, because setProcessEnvironment() replaces the whole of
    // it; with only the one variable set, the program would lose such things as its library path.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUENZAR_MODEL_DIR", alone.filePath("lines"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    process.setProgram(program);
    process.setArguments({"recognize", "--page", "--json", "line.png", SyntheticPage});
    process.start();
    const Result result = finish(process);
    if (result.status == 0)
        QSKIP("the place model is installed on this machine, where the program looks last");
    QCOMPARE(result.status, 1);
    // The folder from QUENZAR_MODEL_DIR has to be named first. Those that follow depend on the
    // machine, so the message is compared by its start and its end.
    const QByteArray message = "quenzar-cli: the place model cannot be loaded: suzhou-places.onnx "
                               "is in none of the folders looked in: " +
                               QFile::encodeName(alone.filePath("lines")) + ", ";
    QVERIFY2(result.err.startsWith(message), result.err.constData());
    QVERIFY2(result.err.endsWith("; the amounts' values are left unknown.\n"),
             result.err.constData());
    // Two pictures but one line: the message is given once a run, not once a picture.
    QCOMPARE(result.err.count('\n'), 1);
    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    int amounts = 0;
    for (const QByteArray &line : lines) {
        for (const QJsonValue &amount :
             QJsonDocument::fromJson(line).object().value("amounts").toArray()) {
            QVERIFY(!amount.toObject().value("digits").toString().isEmpty());
            // isNull() is false for a key that is not there, so the value has to be present and
            // null, not left out.
            QVERIFY(amount.toObject().value("value").isNull());
            ++amounts;
        }
    }
    // At least one amount a picture, each without its value.
    QVERIFY(amounts >= 2);
}

// Makes no QCoreApplication, which will do because the processes here are driven by blocking waits
// and not by an event loop. The .moc below is needed since a class with Q_OBJECT is defined in a
// source file.
QTEST_APPLESS_MAIN(TestCliConventions)
#include "tst_cliconventions.moc"

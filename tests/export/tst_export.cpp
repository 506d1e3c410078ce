// SPDX-License-Identifier: MIT
#include "ExportBytes.h"
#include "ExportFile.h"
#include "SuzhouPart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString extract(const QString &line)
{
    const auto piece = quenzar::ExtractSuzhouPart(
        {reinterpret_cast<const char16_t *>(line.utf16()), std::size_t(line.size())});
    return QString::fromUtf16(piece.data(), qsizetype(piece.size()));
}

QByteArray textExport(const QStringList &lines)
{
    quenzar::TextExportBuilder builder;
    for (const QString &line : lines)
        builder.addLine(line.toStdU16String());
    return QByteArray::fromStdString(builder.bytes());
}

QByteArray csvExport(const QStringList &lines)
{
    quenzar::CsvExportBuilder builder;
    for (const QString &line : lines)
        builder.addLine(line.toStdU16String());
    return QByteArray::fromStdString(builder.bytes());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString exportError(const QString &path, const std::string &bytes, int *systemError = nullptr)
{
    try {
        quenzar::WriteExportFile(path, bytes);
    } catch (const quenzar::ExportError &error) {
        if (systemError)
            *systemError = error.systemError();
        return QString::fromStdString(error.what());
    }
    return {};
}

QByteArray readNative(const QByteArray &path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, count);
    ::close(fd);
    return bytes;
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void suzhouPart_data();
    void suzhouPart();
    void textFileBytes_data();
    void textFileBytes();
    void csvFileBytes_data();
    void csvFileBytes();

    void replacesALongerFile();
    void placesWhereNoFileCanBeMade_data();
    void placesWhereNoFileCanBeMade();
    void failedWriteLeavesTheOldFileWhole();
    void nativeNamesByteForByte_data();
    void nativeNamesByteForByte();
    void linksAndPermissions_data();
    void linksAndPermissions();
};

void TestExport::suzhouPart_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("piece");

    QTest::newRow("one") << QStringLiteral("1 : 〡") << QStringLiteral("〡");
    QTest::newRow("a thousand") << QStringLiteral("1000 : 〡千") << QStringLiteral("〡千");
    QTest::newRow("negative") << QStringLiteral("-11 : 〡一") << QStringLiteral("〡一");
    QTest::newRow("ten digits come out whole")
        << QStringLiteral("1234567890 : 〡二〣〤〥〦〧〨〩０")
        << QStringLiteral("〡二〣〤〥〦〧〨〩０");
    QTest::newRow("no colon") << QStringLiteral("〡二〣") << QStringLiteral("〡二〣");
    QTest::newRow("no colon, cut at ten") << "abcdefghijkl"
                                          << "abcdefghij";
    QTest::newRow("no colon, blanks inside the ten") << "  abcdefghijkl"
                                                     << "abcdefgh";
    QTest::newRow("first colon only") << "a:b:c"
                                      << "b:c";
    QTest::newRow("colon first") << QStringLiteral(":〥") << QStringLiteral("〥");
    QTest::newRow("nothing after the colon but a blank") << "7 : "
                                                         << "";
    QTest::newRow("colon last") << "7:"
                                << "";
    QTest::newRow("empty line") << ""
                                << "";
    QTest::newRow("fullwidth colon does not count")
        << QStringLiteral("5 ： 〥") << QStringLiteral("5 ： 〥");
    QTest::newRow("blanks and tabs around") << QStringLiteral("5 :   〥  ") << QStringLiteral("〥");
    QTest::newRow("ten blanks then a glyph")
        << QStringLiteral("5:          〥") << QStringLiteral("〥");
    QTest::newRow("inner blank stays") << QStringLiteral("5: 〡 〢 ") << QStringLiteral("〡 〢");
    QTest::newRow("ideographic space stays")
        << QStringLiteral("5:\u3000〥") << QStringLiteral("\u3000〥");
    QTest::newRow("more than ten after the colon") << "9: abcdefghijklm"
                                                   << "abcdefghij";

    // A character outside the BMP is two code units, and the cut never parts them.
    const QString nine = QString(9, u'〡');
    const QString smile = QStringLiteral("\U0001F600");
    QTest::newRow("a pair across the cut") << "5 : " + nine + smile << nine;
    QTest::newRow("a pair across the cut, no colon") << nine + smile + "x" << nine;
    QTest::newRow("a pair that ends at the cut")
        << "5 : " + nine.left(8) + smile + "x" << nine.left(8) + smile;
    QTest::newRow("a blank before the cut pair is trimmed")
        << "5 : " + nine.left(8) + " " + smile << nine.left(8);
    QTest::newRow("a lone first half is not a pair")
        << "5 : " + nine + QChar(0xD83D) + "x" << nine + QChar(0xD83D);
}

void TestExport::suzhouPart()
{
    QFETCH(QString, line);
    QFETCH(QString, piece);
    QCOMPARE(extract(line), piece);
}

void TestExport::textFileBytes_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("no lines") << QStringList{} << QByteArray::fromHex("FFFE");
    QTest::newRow("two preview lines")
        << QStringList{QStringLiteral("7 : 〧"), QStringLiteral("10 : 十")}
        << QByteArray::fromHex("FFFE27300D000A0041530D000A00");
    QTest::newRow("abc") << QStringList{"abc"}
                         << QByteArray::fromHex("FFFE610062006300"
                                                "0D000A00");
    QTest::newRow("blank middle line")
        << QStringList{QStringLiteral("1 : 〡"), "", QStringLiteral("2 : 〢")}
        << QByteArray::fromHex("FFFE21300D000A000D000A0022300D000A00");
    QTest::newRow("a pair across the cut")
        << QStringList{QStringLiteral("5 : 〡〡〡〡〡〡〡〡〡\U0001F600")}
        << QByteArray::fromHex("FFFE" + QByteArray("2130").repeated(9) + "0D000A00");
    QTest::newRow("a pair within the ten")
        << QStringList{QStringLiteral("5 : 〡〡〡〡〡〡〡〡\U0001F600")}
        << QByteArray::fromHex("FFFE" + QByteArray("2130").repeated(8) + "3DD800DE0D000A00");
}

void TestExport::textFileBytes()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, bytes);
    QCOMPARE(textExport(lines).toHex(' '), bytes.toHex(' '));
}

void TestExport::csvFileBytes_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray bom("\xEF\xBB\xBF");
    QTest::newRow("no lines") << QStringList{} << bom;
    QTest::newRow("preview lines")
        << QStringList{QStringLiteral("12 : 〡二"), QStringLiteral("-10 : 〡０")}
        << bom + QStringLiteral("12,〡二\r\n-10,〡０\r\n").toUtf8();
    QTest::newRow("no colon: empty number") << QStringList{QStringLiteral("  〡二〣  ")}
                                            << bom + QStringLiteral(",〡二〣\r\n").toUtf8();
    QTest::newRow("comma and quote are quoted")
        << QStringList{"a,b : x\"y"} << bom + QByteArray("\"a,b\",\"x\"\"y\"\r\n");
    QTest::newRow("empty line") << QStringList{""} << bom + QByteArray(",\r\n");
    QTest::newRow("a pair across the cut")
        << QStringList{QStringLiteral("5 : 〡〡〡〡〡〡〡〡〡\U0001F600")}
        << bom + QStringLiteral("5,〡〡〡〡〡〡〡〡〡\r\n").toUtf8();
}

void TestExport::csvFileBytes()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, bytes);
    QCOMPARE(csvExport(lines), bytes);
}

void TestExport::replacesALongerFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    writeFile(path, QByteArray(1000, 'x'));
    const QByteArray bytes = textExport({QStringLiteral("7 : 〧")});
    QCOMPARE(exportError(path, bytes.toStdString()), QString());
    QCOMPARE(readAll(path), bytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});
}

void TestExport::placesWhereNoFileCanBeMade_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<int>("systemError");

    QTest::newRow("under a regular file") << "old.txt/new.txt" << ENOTDIR;
    QTest::newRow("in a missing folder") << "missing/new.txt" << ENOENT;
    QTest::newRow("a folder") << "folder" << EISDIR;
    QTest::newRow("a link to a folder") << "link" << EISDIR;
}

void TestExport::placesWhereNoFileCanBeMade()
{
    QFETCH(QString, relative);
    QFETCH(int, systemError);
    QTemporaryDir dir;
    writeFile(dir.filePath("old.txt"), "old contents");
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(QFile::link("folder", dir.filePath("link")));
    const QString path = dir.filePath(relative);
    int error = 0;
    QCOMPARE(exportError(path, "bytes", &error), "Cannot create file " + path);
    QCOMPARE(error, systemError);
    QCOMPARE(readAll(dir.filePath("old.txt")), QByteArray("old contents"));
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             (QStringList{"folder", "link", "old.txt"}));
    QVERIFY(QDir(dir.filePath("folder"))
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestExport::failedWriteLeavesTheOldFileWhole()
{
    // A file size limit makes the writes fail as a full disk would.
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    writeFile(path, "the old file");
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    int error = 0;
    const QString message = exportError(path, std::string(100000, 'x'), &error);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(message, QStringLiteral("Stream write error"));
    QCOMPARE(error, EFBIG);
    QCOMPARE(readAll(path), QByteArray("the old file"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});
}

void TestExport::nativeNamesByteForByte_data()
{
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("byte FF") << QByteArray("x\xFF.txt");
    QTest::newRow("an encoded surrogate") << QByteArray("\xED\xA0\x80.txt");
    QTest::newRow("Latin-1") << QByteArray("caf\xE9.txt");
}

void TestExport::nativeNamesByteForByte()
{
    // The name reaches the system as given, and a file that a lossy decoding of it would name
    // stays as it was.
    QFETCH(QByteArray, name);
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const QByteArray lossy = folder + QString::fromUtf8(name).toUtf8();
    writeFile(QFile::decodeName(lossy), "other");
    quenzar::TextExportBuilder pieces;
    pieces.addLine(u"7 : 〧");
    quenzar::WriteTextExportFile(quenzar::NativePath{(folder + name).toStdString()}, pieces);
    QCOMPARE(readNative(folder + name), QByteArray::fromHex("FFFE27300D000A00"));
    QCOMPARE(readNative(lossy), QByteArray("other"));

    const QByteArray missing = folder + "missing/" + name;
    try {
        quenzar::WriteExportFile(quenzar::NativePath{missing.toStdString()}, "x");
        QFAIL("no error");
    } catch (const quenzar::ExportError &error) {
        QCOMPARE(error.kind(), quenzar::ExportError::Kind::CannotCreate);
        QCOMPARE(error.systemError(), ENOENT);
        QCOMPARE(QByteArray(error.what()), "Cannot create file " + missing);
    }
    QVERIFY(::unlink(folder + name) == 0);
}

void TestExport::linksAndPermissions_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("oldMode");

    QTest::newRow("a new file") << QString() << -1;
    QTest::newRow("an old file keeps its mode") << QString() << 0640;
    QTest::newRow("a link to an old file") << "target.txt" << 0604;
    QTest::newRow("a link to a missing file") << "target.txt" << -1;
    QTest::newRow("a relative link through a folder") << "sub/../target.txt" << 0600;
}

void TestExport::linksAndPermissions()
{
    // The export writes "out.txt"; when it is a link, the file it names is written instead.
    QFETCH(QString, link);
    QFETCH(int, oldMode);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QString target = dir.filePath(link.isEmpty() ? "out.txt" : "target.txt");
    if (!link.isEmpty())
        QVERIFY(::symlink(QFile::encodeName(link).constData(),
                          QFile::encodeName(dir.filePath("out.txt")).constData()) == 0);
    if (oldMode >= 0) {
        writeFile(target, "a longer old file");
        QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(oldMode)) == 0);
    }
    const mode_t mask = ::umask(022);
    const QString message = exportError(dir.filePath("out.txt"), "new");
    ::umask(mask);

    QCOMPARE(message, QString());
    QCOMPARE(readAll(target), QByteArray("new"));
    struct stat status;
    QVERIFY(::stat(QFile::encodeName(target).constData(), &status) == 0);
    QCOMPARE(int(status.st_mode & 07777), oldMode >= 0 ? oldMode : 0644);
    QVERIFY(::lstat(QFile::encodeName(dir.filePath("out.txt")).constData(), &status) == 0);
    QCOMPARE(S_ISLNK(status.st_mode), !link.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             link.isEmpty() ? QStringList{"out.txt"} : (QStringList{"out.txt", "target.txt"}));
}

QTEST_APPLESS_MAIN(TestExport)
#include "tst_export.moc"

// SPDX-License-Identifier: MIT
#include "RawFiles.h"

#include "ExportBytes.h"
#include "ExportFile.h"
#include "SuzhouPart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Lengths here count UTF-16 code units, not characters, so a character outside the BMP adds two.
// The view passed in points at the buffer of line, and the result is copied into a QString before
// returning.
QString extract(const QString &line)
{
    const auto piece = quenzar::ExtractSuzhouPart(
        {reinterpret_cast<const char16_t *>(line.utf16()), std::size_t(line.size())});
    return QString::fromUtf16(piece.data(), qsizetype(piece.size()));
}

// Feeds the lines in order to a fresh builder and returns the whole file as bytes. An empty list
// still gives the byte order mark, as the row "no lines" expects.
QByteArray textExport(const QStringList &lines)
{
    quenzar::TextExportBuilder builder;
    for (const QString &line : lines)
        builder.addLine(line.toStdU16String());
    return QByteArray::fromStdString(builder.bytes());
}

// The CSV counterpart of textExport(), with the same one-builder-per-call rule, so no state passes
// from one data row to the next.
QByteArray csvExport(const QStringList &lines)
{
    quenzar::CsvExportBuilder builder;
    for (const QString &line : lines)
        builder.addLine(line.toStdU16String());
    return QByteArray::fromStdString(builder.bytes());
}

// A file that cannot be opened gives "<missing>" rather than an empty array, so a comparison tells
// a vanished file from an emptied one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the file or truncates an old one; the bytes reach the disk when file closes at the end
// of the scope. QVERIFY returns from this helper only, so after a failed open the calling test
// goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Turns the outcome of an export into a string that QCOMPARE can show: empty for success, the text
// of the exception otherwise. systemError is written only on failure, so callers set it to 0
// first.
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

// exportError() under a file size limit of 64 bytes, which makes the writes fail as a full disk
// would.
QString exportErrorWithin64Bytes(const QString &path, const std::string &bytes,
                                 int *systemError = nullptr)
{
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored,
    // the write returns EFBIG instead and the exporter can report it.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    if (getrlimit(RLIMIT_FSIZE, &previous) != 0)
        return "getrlimit failed";
    // Only the soft limit is changed. The hard limit is copied from the old values, because a
    // process without privileges could not raise it again afterwards.
    rlimit limited = previous;
    limited.rlim_cur = 64;
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0)
        return "setrlimit failed";
    const QString message = exportError(path, bytes, systemError);
    // The limit holds for the whole process, so it is lifted before the caller touches another
    // file, and before the old signal handler comes back.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    return message;
}

// A listening socket of the file system, closed and removed at the end of its scope.
class Socket
{
public:
    Socket() = default;
    // m_path is set only after a successful bind, so the destructor never unlinks a file that this
    // object did not create.
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    // Returns true once the socket exists in the file system and listens. On false the destructor
    // still cleans up whatever had been made by then.
    bool bind(const QByteArray &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Equality is refused too: address is zeroed, and at least one zero byte must remain
        // behind the copied path to end it. With a sun_path of 108 bytes, the longest accepted
        // path has 107.
        if (std::size_t(path.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return false;
        // Recorded before listen(), so that the name is removed even when listen() fails.
        m_path = path;
        return ::listen(m_fd, 1) == 0;
    }

private:
    // A negative value means that there is no descriptor to close.
    int m_fd = -1;
    QByteArray m_path;
};

} // namespace

// Qt Test runs the private slots in order and calls a function once for each row of the slot with
// the same name plus "_data". The file tests make a new temporary directory on each run, so rows
// do not see each other's files.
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
    void ownerAndGroupKept();
    void hardLinksSeeTheNewText_data();
    void hardLinksSeeTheNewText();
    void specialFilesWrittenInPlace_data();
    void specialFilesWrittenInPlace();
    void readOnlyDescriptorRefused();
    void readerGoneIsAWriteError();
    void fifoWithoutReader();
    void abandonedExportLeavesNothing_data();
    void abandonedExportLeavesNothing();
};

// The rows fix the order of the steps. With a colon, the text after the first one is trimmed and
// then cut to ten code units. Without a colon, the line is cut to ten first. In both cases blanks
// left at the ends after the cut are trimmed too.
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
    // The cut comes before the trim here: the first ten units are two blanks and "abcdefgh", which
    // leaves eight letters. Trimming first would have given "abcdefghij".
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
    // Only the ASCII colon splits a line. This line counts as having no colon, and since it is
    // shorter than ten units it comes back whole.
    QTest::newRow("fullwidth colon does not count")
        << QStringLiteral("5 ： 〥") << QStringLiteral("5 ： 〥");
    QTest::newRow("blanks and tabs around") << QStringLiteral("5 :   〥  ") << QStringLiteral("〥");
    // The opposite order to the case without a colon: cutting to ten units before trimming would
    // keep only blanks and lose the glyph.
    QTest::newRow("ten blanks then a glyph")
        << QStringLiteral("5:          〥") << QStringLiteral("〥");
    QTest::newRow("inner blank stays") << QStringLiteral("5: 〡 〢 ") << QStringLiteral("〡 〢");
    // U+3000 is not among the characters that are trimmed, though it looks like a blank.
    QTest::newRow("ideographic space stays")
        << QStringLiteral("5:\u3000〥") << QStringLiteral("\u3000〥");
    QTest::newRow("more than ten after the colon") << "9: abcdefghijklm"
                                                   << "abcdefghij";

    // A character outside the BMP is two code units, and the cut never parts them.
    const QString nine = QString(9, u'〡');
    // Two code units, D83D and DE00.
    const QString smile = QStringLiteral("\U0001F600");
    // Nine glyphs and the pair make eleven units. A cut at ten would fall between the halves, so
    // the whole pair is dropped and nine units remain.
    QTest::newRow("a pair across the cut") << "5 : " + nine + smile << nine;
    QTest::newRow("a pair across the cut, no colon") << nine + smile + "x" << nine;
    // Eight glyphs and the pair make exactly ten units, so the pair stays and only the "x" goes.
    QTest::newRow("a pair that ends at the cut")
        << "5 : " + nine.left(8) + smile + "x" << nine.left(8) + smile;
    // Eight glyphs, a blank and the pair make eleven units. The cut moves back to nine to spare
    // the pair, which leaves the blank last, and trimming then takes it off.
    QTest::newRow("a blank before the cut pair is trimmed")
        << "5 : " + nine.left(8) + " " + smile << nine.left(8);
    // The tenth unit is a high surrogate, but the "x" after it is no low one. There is no pair to
    // protect, so the cut stays at ten and the lone half is kept.
    QTest::newRow("a lone first half is not a pair")
        << "5 : " + nine + QChar(0xD83D) + "x" << nine + QChar(0xD83D);
}

void TestExport::suzhouPart()
{
    QFETCH(QString, line);
    QFETCH(QString, piece);
    QCOMPARE(extract(line), piece);
}

// The file is UTF-16 with the low byte first: the mark FF FE, then each line's extracted part
// followed by 0D 00 0A 00. For "7 : 〧" the part is U+3027, written as 27 30.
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
    // An empty line is not skipped; it still writes its line end, which is why 0D000A00 appears
    // twice in a row.
    QTest::newRow("blank middle line")
        << QStringList{QStringLiteral("1 : 〡"), "", QStringLiteral("2 : 〢")}
        << QByteArray::fromHex("FFFE21300D000A000D000A0022300D000A00");
    QTest::newRow("a pair across the cut")
        << QStringList{QStringLiteral("5 : 〡〡〡〡〡〡〡〡〡\U0001F600")}
        << QByteArray::fromHex("FFFE" + QByteArray("2130").repeated(9) + "0D000A00");
    // The pair D83D DE00 is written as 3D D8 00 DE. Eight glyphs plus two units reach the limit of
    // ten exactly, so nothing is cut.
    QTest::newRow("a pair within the ten")
        << QStringList{QStringLiteral("5 : 〡〡〡〡〡〡〡〡\U0001F600")}
        << QByteArray::fromHex("FFFE" + QByteArray("2130").repeated(8) + "3DD800DE0D000A00");
}

void TestExport::textFileBytes()
{
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, bytes);
    // Compared as hex text so that a mismatch prints readable bytes. The two strings are equal
    // exactly when the bytes are.
    QCOMPARE(textExport(lines).toHex(' '), bytes.toHex(' '));
}

// Each row is the number before the colon, a comma, the extracted part and CR LF, in UTF-8 after
// one byte order mark. The blanks around the colon belong to neither field.
void TestExport::csvFileBytes_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray bom("\xEF\xBB\xBF");
    QTest::newRow("no lines") << QStringList{} << bom;
    QTest::newRow("preview lines")
        << QStringList{QStringLiteral("12 : 〡二"), QStringLiteral("-10 : 〡０")}
        << bom + QStringLiteral("12,〡二\r\n-10,〡０\r\n").toUtf8();
    // The comma is written even without a number, so each row keeps two fields.
    QTest::newRow("no colon: empty number") << QStringList{QStringLiteral("  〡二〣  ")}
                                            << bom + QStringLiteral(",〡二〣\r\n").toUtf8();
    // A field with a comma or a quote is put in quotes, and a quote within it is doubled: a,b
    // becomes "a,b" and x"y becomes "x""y".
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

// The new text has 8 bytes against 1000 old ones, so any tail of the old file that survived would
// show in the comparison.
void TestExport::replacesALongerFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    writeFile(path, QByteArray(1000, 'x'));
    const QByteArray bytes = textExport({QStringLiteral("7 : 〧")});
    QCOMPARE(exportError(path, bytes.toStdString()), QString());
    QCOMPARE(readAll(path), bytes);
    // Hidden files are listed as well, so a temporary left beside the target would fail the test.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});
}

void TestExport::placesWhereNoFileCanBeMade_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QString>("reason");

    QTest::newRow("under a regular file") << "old.txt/new.txt" << ENOTDIR << "Not a directory";
    QTest::newRow("in a missing folder")
        << "missing/new.txt" << ENOENT << "No such file or directory";
    QTest::newRow("a folder") << "folder" << EISDIR << "Is a directory";
    QTest::newRow("a link to a folder") << "link" << EISDIR << "Is a directory";
    // For sockets and block devices the reason names the kind of file, while the error number is
    // ENXIO, whose usual text is "No such device or address".
    QTest::newRow("a socket") << "socket" << ENXIO << "Is a socket";
    QTest::newRow("a block device") << "block" << ENXIO << "Is a block device";
}

// Each row must fail with the exact message and error number, and must leave the directory as it
// was: same names, same old contents, no temporary.
void TestExport::placesWhereNoFileCanBeMade()
{
    QFETCH(QString, relative);
    QFETCH(int, systemError);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    writeFile(dir.filePath("old.txt"), "old contents");
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    // The link text is relative, so it resolves against the directory that holds the link.
    QVERIFY(QFile::link("folder", dir.filePath("link")));
    QStringList names{"folder", "link", "old.txt"};
    const QString path = dir.filePath(relative);
    const QByteArray native = QFile::encodeName(path);
    // Declared after dir, so it is destroyed first and can unlink its name while the directory
    // still exists.
    Socket socket;
    if (relative == "socket") {
        QVERIFY(socket.bind(native));
        names.append(relative);
    } else if (relative == "block") {
        // A loop device number that no test machine uses; only root may make the node.
        if (::mknod(native.constData(), S_IFBLK | 0600, makedev(7, 250)) != 0)
            QSKIP("this process may not make a device node");
        names.append(relative);
    }
    int error = 0;
    QCOMPARE(exportError(path, "bytes", &error), "Cannot create file " + path + ": " + reason);
    QCOMPARE(error, systemError);
    QCOMPARE(readAll(dir.filePath("old.txt")), QByteArray("old contents"));
    // entryList() returns names in sorted order, and an appended name such as "block" belongs
    // before "folder".
    names.sort();
    // QDir::System is needed for the listing to show sockets and device nodes.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             names);
    // A node that had been replaced by a regular file would keep its name and pass the listing, so
    // its type is checked too.
    if (relative == "block") {
        struct stat status;
        QVERIFY(::lstat(native.constData(), &status) == 0);
        QVERIFY(S_ISBLK(status.st_mode));
    }
    // An export aimed at the folder, directly or through the link, must not leave a temporary
    // inside it either.
    QVERIFY(QDir(dir.filePath("folder"))
                .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestExport::failedWriteLeavesTheOldFileWhole()
{
    // A file size limit makes the writes fail as a full disk would.
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    writeFile(path, "the old file");
    int error = 0;
    // 100000 bytes against a limit of 64, so the write is sure to fail after the export has begun.
    const QString message = exportErrorWithin64Bytes(path, std::string(100000, 'x'), &error);

    QCOMPARE(message, "Stream write error: " + path + ": File too large");
    QCOMPARE(error, EFBIG);
    QCOMPARE(readAll(path), QByteArray("the old file"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});
}

// None of these names is valid UTF-8: FF never occurs in it, ED A0 80 would encode the surrogate
// D800, and E9 lacks the continuation bytes it announces.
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
    // Decoding replaces the invalid bytes with U+FFFD, so "caf\xE9.txt" turns into a different,
    // valid name. An exporter that passed its path through QString would overwrite this file
    // instead.
    const QByteArray lossy = folder + QString::fromUtf8(name).toUtf8();
    writeFile(QFile::decodeName(lossy), "other");
    quenzar::TextExportBuilder pieces;
    pieces.addLine(u"7 : 〧");
    quenzar::WriteTextExportFile(quenzar::NativePath{(folder + name).toStdString()}, pieces);
    // Read by its raw bytes, because a QFile would take the name as a QString and could not reach
    // this file.
    QCOMPARE(testing::ReadRaw(folder + name), QByteArray::fromHex("FFFE27300D000A00"));
    QCOMPARE(testing::ReadRaw(lossy), QByteArray("other"));

    const QByteArray missing = folder + "missing/" + name;
    try {
        quenzar::WriteExportFile(quenzar::NativePath{missing.toStdString()}, "x");
        // Reached only when the write did not throw.
        QFAIL("no error");
    } catch (const quenzar::ExportError &error) {
        QCOMPARE(error.kind(), quenzar::ExportError::Kind::CannotCreate);
        QCOMPARE(error.systemError(), ENOENT);
        QCOMPARE(QByteArray(error.what()),
                 "Cannot create file " + missing + ": No such file or directory");
        // pattern() is the same message with %s where the name stands, so the fixed text is
        // available apart from the raw bytes of the path.
        QCOMPARE(QByteArray::fromStdString(error.pattern()),
                 "Cannot create file %s: No such file or directory");
    }
    // Removed natively, since the name does not survive the QString form that the cleanup of
    // QTemporaryDir works with.
    QVERIFY(::unlink(folder + name) == 0);
}

// An empty link means that "out.txt" is no link, and a mode of -1 means that the target does not
// exist beforehand.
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
    // symlink() stores the text just as given. That matters for "sub/../target.txt", which
    // resolves only because the folder "sub" was made above.
    if (!link.isEmpty())
        QVERIFY(::symlink(QFile::encodeName(link).constData(),
                          QFile::encodeName(dir.filePath("out.txt")).constData()) == 0);
    if (oldMode >= 0) {
        writeFile(target, "a longer old file");
        QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(oldMode)) == 0);
    }
    // A fixed mask makes the mode of a new file predictable: 0666 without 022 is 0644. It is put
    // back before the first check, since a failing check returns from the function.
    const mode_t mask = ::umask(022);
    const QString message = exportError(dir.filePath("out.txt"), "new");
    ::umask(mask);

    QCOMPARE(message, QString());
    QCOMPARE(readAll(target), QByteArray("new"));
    struct stat status;
    QVERIFY(::stat(QFile::encodeName(target).constData(), &status) == 0);
    QCOMPARE(int(status.st_mode & 07777), oldMode >= 0 ? oldMode : 0644);
    // lstat() looks at the name itself, so this shows that a link was written through and not
    // replaced by a regular file.
    QVERIFY(::lstat(QFile::encodeName(dir.filePath("out.txt")).constData(), &status) == 0);
    QCOMPARE(S_ISLNK(status.st_mode), !link.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             link.isEmpty() ? QStringList{"out.txt"} : (QStringList{"out.txt", "target.txt"}));
}

void TestExport::ownerAndGroupKept()
{
    if (::geteuid() != 0)
        QSKIP("only root may give a file to another owner");
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    writeFile(path, "old");
    const QByteArray native = QFile::encodeName(path);
    // Owner and group get different numbers, so mixing them up would be noticed.
    QVERIFY(::chown(native.constData(), 4321, 4322) == 0);
    // Set after chown(), which may clear the set-group-ID bit. That bit, 02000, is part of what
    // the export has to keep.
    QVERIFY(::chmod(native.constData(), 02640) == 0);
    QCOMPARE(exportError(path, "new"), QString());
    struct stat status;
    QVERIFY(::stat(native.constData(), &status) == 0);
    QCOMPARE(status.st_uid, uid_t(4321));
    QCOMPARE(status.st_gid, gid_t(4322));
    QCOMPARE(int(status.st_mode & 07777), 02640);
    QCOMPARE(readAll(path), QByteArray("new"));
}

void TestExport::hardLinksSeeTheNewText_data()
{
    QTest::addColumn<bool>("failing");

    QTest::newRow("written") << false;
    QTest::newRow("a failed write leaves both links whole") << true;
}

// Both names must show the new text after a success and the old text after a failure. Putting a
// new file in place of "out.txt" would part it from the other link, so the inode and the link
// count are compared as well.
void TestExport::hardLinksSeeTheNewText()
{
    QFETCH(bool, failing);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const QString path = dir.filePath("out.txt");
    const QString other = dir.filePath("sub/link.txt");
    // Its 33 bytes are more than the 3 of the new text, so the file also has to shrink.
    writeFile(path, "the old text, longer than the new");
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()) == 0);
    struct stat before;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);

    const QString message = failing ? exportErrorWithin64Bytes(path, std::string(100000, 'x'))
                                    : exportError(path, "new");

    const QByteArray expected = failing ? "the old text, longer than the new" : "new";
    QCOMPARE(message, failing ? "Stream write error: " + path + ": File too large" : QString());
    QCOMPARE(readAll(path), expected);
    QCOMPARE(readAll(other), expected);
    struct stat after;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_nlink, nlink_t(2));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});
}

// The two kinds that begin with a slash serve as path prefixes too: the test adds the descriptor
// number to them.
void TestExport::specialFilesWrittenInPlace_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a character device") << "device";
    QTest::newRow("/dev/fd/N, appending") << "/dev/fd/";
    QTest::newRow("/proc/self/fd/N, appending") << "/proc/self/fd/";
    QTest::newRow("a link to /dev/fd/N") << "link";
}

void TestExport::specialFilesWrittenInPlace()
{
    // Each is written where it stands, in order, and stays what it was.
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString name = dir.filePath("special");
    const QByteArray native = QFile::encodeName(name);
    // More than a pipe holds by default on Linux (65536 bytes), so the FIFO has to be drained
    // while the export is still writing. That is why the reader runs in its own thread.
    const std::string bytes(200000, 'q');
    QString path = name;
    QByteArray received;
    std::thread reader;
    int fd = -1;
    if (kind == "fifo") {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
        // Opened for reading before the export opens it, since the window's writer waits for
        // no reader.
        const int in = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(in >= 0);
        // Back to blocking mode: once the writer is there, a read on an empty FIFO waits for data
        // instead of failing with EAGAIN, which would end the loop below.
        QVERIFY(::fcntl(in, F_SETFL, 0) == 0);
        // Until the writer comes, a read finds the end of the input.
        reader = std::thread([&received, in, expected = qsizetype(bytes.size())] {
            char buffer[4096];
            // Ends on the number of bytes, not on the end of input, because a read also returns 0
            // before the writer has opened the FIFO.
            while (received.size() < expected) {
                const ssize_t count = ::read(in, buffer, sizeof buffer);
                if (count < 0)
                    break;
                if (count == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                received.append(buffer, count);
            }
            ::close(in);
        });
    } else if (kind == "device") {
        // The null device, under a name of the test's own; only root may make it.
        if (::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("this process may not make a device node");
    } else {
        // The old text shows whether the descriptor's append mode is respected: the exported bytes
        // must follow it, not overwrite it.
        writeFile(dir.filePath("file"), "old ");
        fd = ::open(QFile::encodeName(dir.filePath("file")).constData(), O_WRONLY | O_APPEND);
        QVERIFY(fd >= 0);
        // With descriptor 7, for example, the path is "/dev/fd/7" or "/proc/self/fd/7"; for a link
        // it is the name that points there.
        path = kind == "link" ? name : kind + QString::number(fd);
        if (kind == "link")
            QVERIFY(QFile::link("/dev/fd/" + QString::number(fd), name));
    }
    // Descriptors are named so for a command, which names its file natively.
    QString message;
    try {
        quenzar::WriteExportFile(quenzar::NativePath{QFile::encodeName(path).toStdString()}, bytes);
    } catch (const quenzar::ExportError &error) {
        message = QString::fromUtf8(error.what());
    }
    // Joined before the checks, because a failing check returns, and destroying a thread that is
    // still joinable ends the process.
    if (reader.joinable())
        reader.join();
    if (fd >= 0)
        ::close(fd);

    QCOMPARE(message, QString());
    struct stat status
    {
    };
    // The kinds that begin with a slash make no file called "special", so there is nothing to look
    // up.
    if (!kind.startsWith('/'))
        QVERIFY(::lstat(native.constData(), &status) == 0);
    if (kind == "link")
        QVERIFY(S_ISLNK(status.st_mode));
    if (kind == "fifo") {
        QVERIFY(S_ISFIFO(status.st_mode));
        QVERIFY(received == QByteArray::fromStdString(bytes));
    } else if (kind == "device") {
        QVERIFY(S_ISCHR(status.st_mode));
    } else {
        QVERIFY(readAll(dir.filePath("file")) == "old " + QByteArray::fromStdString(bytes));
    }
    // Writing in place needs no temporary, so none may remain in the directory, whatever the kind.
    const QStringList hidden =
        QDir(dir.path()).entryList({".quenzar-*"}, QDir::Files | QDir::Hidden | QDir::System);
    QCOMPARE(hidden, QStringList());
}

// The file itself may be written by its owner, so opening it anew could succeed. The expected
// error shows that the access mode of the descriptor decides.
void TestExport::readOnlyDescriptorRefused()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("file"), "old");
    const int fd = ::open(QFile::encodeName(dir.filePath("file")).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    const std::string path = "/dev/fd/" + std::to_string(fd);
    QString message;
    try {
        quenzar::WriteExportFile(quenzar::NativePath{path}, "new");
    } catch (const quenzar::ExportError &error) {
        message = QString::fromUtf8(error.what());
    }
    ::close(fd);
    QCOMPARE(message,
             "Cannot create file " + QString::fromStdString(path) + ": Bad file descriptor");
    QCOMPARE(readAll(dir.filePath("file")), QByteArray("old"));
}

void TestExport::readerGoneIsAWriteError()
{
    // A FIFO whose reader has gone fails the write; the process lives on.
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath("fifo"));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    const int fd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    QVERIFY(::fcntl(fd, F_SETFL, 0) == 0);
    // Takes a single byte and closes its end, so the reader disappears while the export is under
    // way.
    std::thread reader([fd] {
        // Until the writer comes, a read finds the end of the input.
        char byte;
        while (::read(fd, &byte, 1) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(fd);
    });
    int error = 0;
    // 1 MiB is far more than a pipe holds by default, so the export must still be writing when the
    // reader closes, and meets EPIPE.
    const QString message = exportError(dir.filePath("fifo"), std::string(1 << 20, 'q'), &error);
    reader.join();
    QCOMPARE(message, "Stream write error: " + dir.filePath("fifo") + ": Broken pipe");
    QCOMPARE(error, EPIPE);
    // The broken pipe raises SIGPIPE as well. It must not be left pending, or it could strike
    // later, when the signal is unblocked.
    sigset_t pending;
    QVERIFY(sigpending(&pending) == 0);
    QVERIFY(!sigismember(&pending, SIGPIPE));
}

void TestExport::fifoWithoutReader()
{
    // The window's writer refuses a FIFO that nobody reads instead of waiting for a reader.
    QTemporaryDir dir;
    const QString path = dir.filePath("fifo");
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    int error = 0;
    QCOMPARE(exportError(path, "bytes", &error),
             "Cannot create file " + path + ": No such device or address");
    QCOMPARE(error, ENXIO);
    // The refused FIFO must still be one, not a regular file put in its place.
    struct stat status;
    QVERIFY(::lstat(QFile::encodeName(path).constData(), &status) == 0);
    QVERIFY(S_ISFIFO(status.st_mode));
}

void TestExport::abandonedExportLeavesNothing_data()
{
    QTest::addColumn<bool>("removedAsBySignal");

    QTest::newRow("given up") << false;
    QTest::newRow("removed as by a signal") << true;
}

// A writer that goes out of scope after write() alone must leave the old file untouched and no
// temporary behind, even if the temporary was already removed from outside.
void TestExport::abandonedExportLeavesNothing()
{
    QFETCH(bool, removedAsBySignal);
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    writeFile(path, "old");
    // Lists the directory anew on each call, so the checks see its state at that moment.
    const auto temporaries = [&dir] {
        return QDir(dir.path()).entryList({".quenzar-*"}, QDir::Files | QDir::Hidden);
    };
    {
        quenzar::ExportFileWriter writer(path);
        writer.write("new");
        // While the writer lives, its text is in one hidden temporary beside the target.
        QCOMPARE(temporaries().size(), 1);
        // In this row the destructor then runs with its temporary already gone, and has to cope
        // with that.
        if (removedAsBySignal) {
            quenzar::RemoveExportTemporary();
            QCOMPARE(temporaries(), QStringList());
        }
    }
    QCOMPARE(temporaries(), QStringList());
    QCOMPARE(readAll(path), QByteArray("old"));
    // Nothing is left to remove once the export has ended.
    quenzar::RemoveExportTemporary();
    // The second removal must not take the target for a leftover.
    QCOMPARE(readAll(path), QByteArray("old"));
}

// Runs the tests without an application object; nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestExport)
#include "tst_export.moc"

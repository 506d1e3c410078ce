#include "ExportBytes.h"
#include "ExportFile.h"
#include "SuzhouPart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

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

QString exportError(const QString &path, const std::string &bytes)
{
    try {
        quenzar::WriteExportFile(path, bytes);
    } catch (const quenzar::ExportError &error) {
        return QString::fromStdString(error.what());
    }
    return {};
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
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.txt"});
}

void TestExport::placesWhereNoFileCanBeMade_data()
{
    QTest::addColumn<QString>("relative");

    QTest::newRow("under a regular file") << "old.txt/new.txt";
    QTest::newRow("in a missing folder") << "missing/new.txt";
    QTest::newRow("a folder") << "folder";
}

void TestExport::placesWhereNoFileCanBeMade()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    writeFile(dir.filePath("old.txt"), "old contents");
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    const QString path = dir.filePath(relative);
    QCOMPARE(exportError(path, "bytes"), "Cannot create file " + path);
    QCOMPARE(readAll(dir.filePath("old.txt")), QByteArray("old contents"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"folder", "old.txt"}));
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
    const QString message = exportError(path, std::string(100000, 'x'));
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QCOMPARE(message, QStringLiteral("Stream write error"));
    QCOMPARE(readAll(path), QByteArray("the old file"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.txt"});
}

QTEST_APPLESS_MAIN(TestExport)
#include "tst_export.moc"

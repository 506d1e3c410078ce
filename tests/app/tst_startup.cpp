// SPDX-License-Identifier: MIT
// Runs the program as its main() does, handed Qt's own command-line options, and checks the
// running window from inside its event loop.
#include "ErrorDisplay.h"
#include "Main.h"
#include "PictureDialog.h"
#include "SaveDialog.h"
#include "Startup.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <memory>
#include <vector>

namespace {

// The texts of the real error box's buttons, as it shows them.
QStringList errorBoxButtonTexts()
{
    QStringList texts;
    QTimer::singleShot(0, Main_Frm, [&texts] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (QAbstractButton *button : box->buttons())
            texts << button->text();
        box->accept();
    });
    Main_Frm->findChild<QLineEdit *>("NumberToQuenzar_Eit")->setText("x");
    Main_Frm->findChild<QPushButton *>("Make1_Btn")->click();
    return texts;
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A white PNG of 16-bit RGBA samples, put together here: Qt's writer takes seconds for it.
QByteArray whitePng(int width, int height)
{
    const auto chunk = [](QByteArray &png, const char *type, const QByteArray &data) {
        const QByteArray body = QByteArray(type, 4) + data;
        char field[4];
        qToBigEndian(quint32(data.size()), field);
        png.append(field, 4).append(body);
        qToBigEndian(crc32(body), field);
        png.append(field, 4);
    };
    const qsizetype row = 1 + qsizetype(width) * 8; // the filter byte, then the samples
    QByteArray rows(row * height, char(0xFF));
    for (int y = 0; y < height; ++y)
        rows[y * row] = 0;
    QByteArray header(13, 0);
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 16; // bits a sample
    header[9] = 6;  // RGBA
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", qCompress(rows, 1).mid(4)); // the zlib stream, without Qt's length
    chunk(png, "IEND", {});
    return png;
}

QString firstContextMenuEntry()
{
    std::unique_ptr<QMenu> menu(
        Main_Frm->findChild<QLineEdit *>("NumberToQuenzar_Eit")->createStandardContextMenu());
    return menu->actions().value(0)->text().section(u'\t', 0, 0); // without its shortcut
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void qtOptionsDoNotReachQt();
    void qtSpeaksTraditionalChinese_data();
    void qtSpeaksTraditionalChinese();
    void qtsNumbersAndDatesAreTraditionalChinese();
    void qtDecodesTheLargestPicture();
};

void TestStartup::qtOptionsDoNotReachQt()
{
    // Handed to Qt, "-platform nowhere" would have ended the program before the window showed.
    QVERIFY(Main_Frm);
    QCOMPARE(QCoreApplication::arguments().size(), 1);
    QCOMPARE(Main_Frm->windowTitle(), QStringLiteral("Quenzar 1.0"));
    QCOMPARE(QApplication::layoutDirection(), Qt::LeftToRight);
    QCOMPARE(Main_Frm->layoutDirection(), Qt::LeftToRight);
    QVERIFY(Main_Frm->isVisible());
}

void TestStartup::qtSpeaksTraditionalChinese_data()
{
    QTest::addColumn<bool>("translationThere");
    QTest::addColumn<QString>("okButton");
    QTest::addColumn<QString>("undoEntry");
    QTest::addColumn<QString>("folderKind");

    QTest::newRow("as installed") << true << QStringLiteral("確定") << QStringLiteral("復原(&U)")
                                  << QStringLiteral("資料夾");
    QTest::newRow("translation missing") << false << "OK"
                                         << "&Undo"
                                         << "Folder";
}

void TestStartup::qtSpeaksTraditionalChinese()
{
    QFETCH(bool, translationThere);
    QFETCH(QString, okButton);
    QFETCH(QString, undoEntry);
    QFETCH(QString, folderKind);
    ErrorDisplay::SetSink({});
    QTemporaryDir empty;
    const QString folder = translationThere ? Startup::QtTranslationsFolder() : empty.path();
    QVERIFY2(Startup::InstallQtTranslation(folder) == translationThere,
             "qtbase_zh_TW.qm is missing from Qt's translations folder; scripts/setup.sh "
             "installs it with qt6-translations-l10n");
    QCOMPARE(errorBoxButtonTexts(), QStringList{okButton});
    QCOMPARE(firstContextMenuEntry(), undoEntry);
    // The kind of file that the save dialog shows beside a folder.
    QCOMPARE(QFileIconProvider().type(QFileInfo(QDir::tempPath())), folderKind);
    // The program's own messages keep their English wording.
    QStringList captured;
    ErrorDisplay::SetSink(
        [&](QWidget *, const QString &, const QString &text) { captured << text; });
    Main_Frm->findChild<QPushButton *>("Make1_Btn")->click();
    ErrorDisplay::SetSink({});
    QCOMPARE(captured, QStringList{"'x' is not a valid integer value."});
    Startup::InstallQtTranslation(Startup::QtTranslationsFolder());
}

void TestStartup::qtsNumbersAndDatesAreTraditionalChinese()
{
    QCOMPARE(QLocale().name(), QStringLiteral("zh_TW"));
    QCOMPARE(QLocale().toString(1234567.5, 'f', 1), QStringLiteral("1,234,567.5"));
    // The save dialog's dates: year first, and the half of the day in Chinese.
    QCOMPARE(SaveDialog::DateText(QDateTime(QDate(2026, 12, 15), QTime(15, 48))),
             QStringLiteral("2026/12/15 下午 3:48"));
    QCOMPARE(SaveDialog::DateText(QDateTime(QDate(2026, 1, 2), QTime(9, 5))),
             QStringLiteral("2026/1/2 上午 9:05"));

    // The real dialogs show them so, the save dialog and the picture dialog alike.
    QTemporaryDir folder;
    for (const char *name : {"a.txt", "a.png"}) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
    }
    QString shown;
    const auto watch = [&](const QString &name) {
        shown.clear();
        QTimer::singleShot(0, Main_Frm, [&shown, name] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            const auto close = qScopeGuard([dialog] { dialog->reject(); });
            QAbstractItemModel *model = dialog->proxyModel();
            QTRY_VERIFY_WITH_TIMEOUT(model && model->match(model->index(0, 0), Qt::DisplayRole,
                                                           name, 1, Qt::MatchRecursive)
                                                      .size() == 1,
                                     5000);
            const QModelIndex found =
                model->match(model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchRecursive)
                    .value(0);
            shown = found.siblingAtColumn(SaveDialog::DateColumn).data().toString();
        });
    };

    watch(QStringLiteral("a.txt"));
    SaveDialog save(QStringLiteral("txt"), QStringLiteral("*.txt"), folder.filePath("a.txt"));
    QVERIFY(!save.execute(Main_Frm));
    QCOMPARE(shown, SaveDialog::DateText(QFileInfo(folder.filePath("a.txt")).lastModified()));

    watch(QStringLiteral("a.png"));
    PictureDialog picture;
    // A first run confirms a.png, so the real dialog then opens in its folder.
    const auto previous = PictureDialog::SetRunner(
        [&](const PictureDialog &) { return std::optional(folder.filePath("a.png")); });
    QVERIFY(picture.execute(Main_Frm));
    PictureDialog::SetRunner(previous);
    QVERIFY(!picture.execute(Main_Frm));
    QCOMPARE(shown, SaveDialog::DateText(QFileInfo(folder.filePath("a.png")).lastModified()));
}

void TestStartup::qtDecodesTheLargestPicture()
{
    // A picture pasted or dropped as data is decoded by Qt: one of 40,000,000 pixels with
    // 16-bit samples, 320 MB, is over Qt's own bound of 256 MiB.
    const QByteArray png = whitePng(8000, 5000);
    const QImage decoded = QImage::fromData(png, "PNG");
    QCOMPARE(decoded.size(), QSize(8000, 5000));
    QCOMPARE(decoded.depth(), 64);
}

namespace {

int testResult = -1;

void testWhenRunning()
{
    QTimer::singleShot(0, [] {
        TestStartup test;
        testResult = QTest::qExec(&test, QStringList{QCoreApplication::applicationFilePath()});
        if (Main_Frm)
            Main_Frm->close();
    });
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<QByteArray> given = {argc > 0 ? argv[0] : "tst_startup",
                                     "-platform",
                                     "nowhere",
                                     "-reverse",
                                     "-qwindowtitle",
                                     "Other",
                                     "-style",
                                     "nosuchstyle"};
    std::vector<char *> args;
    for (QByteArray &arg : given)
        args.push_back(arg.data());
    args.push_back(nullptr);
    qAddPreRoutine(testWhenRunning);
    const int status = Startup::Run(int(given.size()), args.data());
    if (status != 0)
        return status;
    return testResult < 0 ? 1 : testResult;
}

#include "tst_startup.moc"

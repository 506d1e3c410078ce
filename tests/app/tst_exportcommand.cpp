// SPDX-License-Identifier: MIT
#include "ExportBytes.h"
#include "PreviewLine.h"
#include "PreviewWriter.h"
#include "SaveDialog.h"
#include "WindowFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace {

// A file that cannot be opened reads as "<missing>", so a failed comparison shows that it was
// absent, and an empty file, which gives an empty array, stays distinct from it.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Runs `action` at the `round`-th round of event processing from now: each round takes one
// posted event, and a posted event that posts another is taken a round later.
void atRound(int round, std::function<void()> action)
{
    QMetaObject::invokeMethod(
        qApp,
        [round, action = std::move(action)]() mutable {
            if (round <= 1)
                action();
            else
                atRound(round - 1, std::move(action));
        },
        Qt::QueuedConnection);
}

} // namespace

// Drives both export commands of a real window and checks the files they leave. A runner stands in
// for the file dialog and returns a path, or nothing for a cancel. Tests also use the runner to
// act in the middle of an export: a zero timer started in it fires when the export next processes
// events.
class TestExportCommand : public QObject, WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void textExportOfAPreview();
    // Qt Test calls this slot first and then runs the test of the same name once for each row,
    // with init() and cleanup() around each run, so no row sees another row's window or directory.
    void textExportOfTypedLines_data();
    void textExportOfTypedLines();
    void cancelWritesNothing();
    void dialogRemembersTheConfirmedPath();
    void placeWithoutFileShowsTheErrorAndEnablesTheButtons();
    void failedWriteNamesTheFileAndTheReason();
    void twoExportsGiveTheSameFile();
    void csvExport_data();
    void csvExport();
    void clicksDuringAnExportStartNothing_data();
    void clicksDuringAnExportStartNothing();
    void nestedExportLeavesTheOuterOneAlone();
    void closeDuringAnExportWritesNothing_data();
    void closeDuringAnExportWritesNothing();

private:
    /// Clicks a button; the dialog answers @p answer, and what it was opened with is kept.
    void exportWith(const char *button, std::optional<QString> answer)
    {
        // The runner stays installed until another replaces it or cleanup() removes it. It holds
        // its own copy of the answer, so it does not depend on this call's argument.
        SaveDialog::SetRunner([this, answer](const SaveDialog &dialog) {
            shown.append({dialog.defaultSuffix(), dialog.filter(), dialog.fileName()});
            // One enabled button is enough to set this, so a false value means that both were
            // locked while the dialog was open. A later dialog overwrites it.
            buttonsEnabledInDialog = control<QPushButton>("Save_Btn")->isEnabled() ||
                                     control<QPushButton>("Exit_Btn")->isEnabled();
            return answer;
        });
        // The click is delivered before this returns, which is why callers can read the file and
        // the errors on the next line.
        QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
    }
    void expectButtonsEnabled()
    {
        // The flag starts out true, so this also fails when no dialog was opened at all.
        QVERIFY(!buttonsEnabledInDialog);
        QVERIFY(control<QPushButton>("Save_Btn")->isEnabled());
        QVERIFY(control<QPushButton>("Exit_Btn")->isEnabled());
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    // One entry for each dialog opened through exportWith(): default suffix, filter and the file
    // name it was opened with.
    QList<QStringList> shown;
    bool buttonsEnabledInDialog = true;
};

void TestExportCommand::init()
{
    // Replacing the pointer deletes the previous test's directory with its files, so directory
    // listings in the tests start from nothing.
    m_dir = std::make_unique<QTemporaryDir>();
    setUp();
    shown.clear();
    buttonsEnabledInDialog = true;
}

void TestExportCommand::cleanup()
{
    // Runners may hold references to local variables of the test that has just returned, so none
    // may stay installed for the next one.
    SaveDialog::SetRunner({});
    tearDown();
}

void TestExportCommand::textExportOfAPreview()
{
    QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    const QString path = m_dir->filePath("preview.txt");
    exportWith("Save_Btn", path);
    QVERIFY(errors.isEmpty());
    expectButtonsEnabled();

    quenzar::TextExportBuilder expected;
    // The piece is the preview line without its number and the three characters " : ". For n = 12
    // that is 2 + 3 = 5, so the piece starts at index 5.
    for (int n = 1; n <= 1000; ++n)
        expected.addPiece(quenzar::PreviewLine(n).substr(QByteArray::number(n).size() + 3));
    const QByteArray file = readAll(path);
    // Comparing the sizes first makes a lost or doubled line show as two numbers before the long
    // contents are compared.
    QCOMPARE(file.size(), qsizetype(expected.bytes().size()));
    QCOMPARE(file, QByteArray::fromStdString(expected.bytes()));
    QCOMPARE(window->scratchList().text(), expected.text());
    // The file opens with the UTF-16 byte order mark FF FE, and code units follow low byte first:
    // 21 30 is U+3021, and 0D 00 0A 00 is the line break.
    QVERIFY(file.startsWith(QByteArray::fromHex("FFFE21300D000A00"))); // 〡
    QVERIFY(file.endsWith(QByteArray::fromHex("21304353"
                                              "0D000A00"))); // 〡千
    QCOMPARE(window->scratchList().pieceCount(), std::size_t(1000));
}

void TestExportCommand::textExportOfTypedLines_data()
{
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QByteArray>("bytes");

    // Without lines the file still gets its byte order mark, but no line break.
    QTest::newRow("empty memo") << "" << QByteArray::fromHex("FFFE");
    QTest::newRow("two lines") << QStringLiteral("7 : 〧\n10 : 十")
                               << QByteArray::fromHex("FFFE27300D000A0041530D000A00");
    // A line without a colon is exported whole. The memo's final newline ends "abc" and does not
    // add a second, empty line to the file.
    QTest::newRow("abc, and the empty last line") << "abc\n"
                                                  << QByteArray::fromHex("FFFE610062006300"
                                                                         "0D000A00");
    // An empty line between others is kept as a bare line break, so the file's lines still match
    // the memo's.
    QTest::newRow("blank middle line") << QStringLiteral("1 : 〡\n\n2 : 〢")
                                       << QByteArray::fromHex("FFFE21300D000A00"
                                                              "0D000A0022300D000A00");
    // The tenth code unit begins a pair: the piece ends before it, and the file stays UTF-16.
    QTest::newRow("a pair across the cut")
        << QStringLiteral("5 : 〡〡〡〡〡〡〡〡〡\U0001F600\n7 : 〧")
        << QByteArray::fromHex("FFFE" + QByteArray("2130").repeated(9) + "0D000A0027300D000A00");
}

void TestExportCommand::textExportOfTypedLines()
{
    QFETCH(QString, memo);
    QFETCH(QByteArray, bytes);
    control<QPlainTextEdit>("View_Meo")->setPlainText(memo);
    const QString path = m_dir->filePath("typed.txt");
    exportWith("Save_Btn", path);
    QVERIFY(errors.isEmpty());
    // Spaced hex makes a difference in a single byte readable in the failure message.
    QCOMPARE(readAll(path).toHex(' '), bytes.toHex(' '));
}

void TestExportCommand::cancelWritesNothing()
{
    control<QPlainTextEdit>("View_Meo")->setPlainText("1 : x\n2 : y");
    // A confirmed export comes first so that the list holds two pieces. Otherwise the later count
    // of zero could not tell an emptied list from one that was never filled.
    exportWith("Save_Btn", m_dir->filePath("kept.txt"));
    QCOMPARE(window->scratchList().pieceCount(), std::size_t(2));
    exportWith("Save_Btn", std::nullopt);
    exportWith("SaveExcel_Btn", std::nullopt);
    QVERIFY(errors.isEmpty());
    expectButtonsEnabled();
    QCOMPARE(window->scratchList().pieceCount(),
             std::size_t(0)); // emptied before the dialog opened
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"kept.txt"});
}

void TestExportCommand::dialogRemembersTheConfirmedPath()
{
    const QString first = m_dir->filePath("first.txt");
    exportWith("Save_Btn", first);
    exportWith("Save_Btn", std::nullopt);
    exportWith("Save_Btn", m_dir->filePath("second.txt"));
    exportWith("SaveExcel_Btn", m_dir->filePath("sheet.csv"));
    exportWith("SaveExcel_Btn", std::nullopt);
    // An entry shows what its dialog opened with, so it reflects the exports before it. The
    // cancelled second export leaves first.txt remembered for the third. The CSV dialog keeps a
    // path of its own: it starts with "test" although text exports were confirmed before it.
    QCOMPARE(shown, (QList<QStringList>{{"txt", "*.txt", ""},
                                        {"txt", "*.txt", first},
                                        {"txt", "*.txt", first},
                                        {"csv", "*.csv", "test"},
                                        {"csv", "*.csv", m_dir->filePath("sheet.csv")}}));
}

void TestExportCommand::placeWithoutFileShowsTheErrorAndEnablesTheButtons()
{
    QFile old(m_dir->filePath("old.txt"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    control<QPlainTextEdit>("View_Meo")->setPlainText("1 : x");
    for (const char *button : {"Save_Btn", "SaveExcel_Btn"}) {
        errors.clear();
        // The path goes through old.txt, a regular file, as if it were a directory, so creating
        // the new file fails and no write is reached.
        const QString path = m_dir->filePath("old.txt/new.txt");
        exportWith(button, path);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].text, "Cannot create file " + path + ": Not a directory.");
        expectButtonsEnabled();
        // The file that stands where a directory was expected must keep its contents.
        QCOMPARE(readAll(m_dir->filePath("old.txt")), QByteArray("old"));
    }
    // The text export had already collected its one line when creating the file failed, and
    // neither the failure nor the CSV export after it changed the list.
    QCOMPARE(window->scratchList().pieceCount(), std::size_t(1));
}

void TestExportCommand::failedWriteNamesTheFileAndTheReason()
{
    // On Linux this device can be opened, but writes to it fail as on a full disk, which reaches
    // the write error and not the create error.
    if (!QFile::exists("/dev/full"))
        QSKIP("this system has no /dev/full");
    control<QPlainTextEdit>("View_Meo")->setPlainText("1 : x");
    for (const char *button : {"Save_Btn", "SaveExcel_Btn"}) {
        errors.clear();
        exportWith(button, QStringLiteral("/dev/full"));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].text,
                 QStringLiteral("Stream write error: /dev/full: No space left on device."));
        expectButtonsEnabled();
    }
}

void TestExportCommand::twoExportsGiveTheSameFile()
{
    control<QPlainTextEdit>("View_Meo")->setPlainText(QStringLiteral("1 : 〡\n2 : 〢\n"));
    const QString path = m_dir->filePath("same.txt");
    exportWith("Save_Btn", path);
    const QByteArray first = readAll(path);
    exportWith("Save_Btn", path);
    QCOMPARE(readAll(path), first);
    // The sum is 2 bytes of byte order mark plus two lines of 2 bytes for the glyph and 4 for the
    // line break: 2 + 2 * 6 = 14. A list that kept its pieces from the first export would make the
    // second file longer.
    QCOMPARE(first.size(), 2 + 2 * (2 + 4)); // pieces never accumulate
}

void TestExportCommand::csvExport_data()
{
    // The memo's lines, or a preview of 9 to 11 when null; the file's text.
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("text");

    QTest::newRow("a preview") << QString() << QStringLiteral("\uFEFF9,〩\r\n10,十\r\n11,〡一\r\n");
    // The surrogate pair would fill the tenth and eleventh code units, so the field ends after
    // nine glyphs, just as in the text export.
    QTest::newRow("a pair across the cut") << QStringLiteral("5 : 〡〡〡〡〡〡〡〡〡\U0001F600")
                                           << QStringLiteral("\uFEFF5,〡〡〡〡〡〡〡〡〡\r\n");
}

void TestExportCommand::csvExport()
{
    QFETCH(QString, memo);
    QFETCH(QString, text);
    // A null string, unlike an empty one, marks the row that wants a preview made from the number
    // boxes.
    if (memo.isNull()) {
        control<QLineEdit>("From_Eit")->setText("9");
        control<QLineEdit>("To_Eit")->setText("11");
        QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    } else {
        control<QPlainTextEdit>("View_Meo")->setPlainText(memo);
    }
    const QString path = m_dir->filePath("preview.csv");
    exportWith("SaveExcel_Btn", path);
    QVERIFY(errors.isEmpty());
    expectButtonsEnabled();
    QCOMPARE(readAll(path), text.toUtf8());
}

void TestExportCommand::clicksDuringAnExportStartNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("file");

    quenzar::TextExportBuilder text;
    QByteArray csv = "\xEF\xBB\xBF";
    for (int n = 1; n <= 50; ++n) {
        const std::u16string line = quenzar::PreviewLine(n);
        text.addLine(line);
        // A CSV row is the number, a comma and the same text that the text export takes: for 12,
        // everything from index 5 on.
        csv += QByteArray::number(n) + "," +
               QString::fromStdU16String(line.substr(QByteArray::number(n).size() + 3)).toUtf8() +
               "\r\n";
    }
    QTest::newRow("text export") << "Save_Btn" << QByteArray::fromStdString(text.bytes());
    QTest::newRow("CSV export") << "SaveExcel_Btn" << csv;
}

void TestExportCommand::clicksDuringAnExportStartNothing()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, file);
    control<QLineEdit>("To_Eit")->setText("50");
    QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    auto *memo = control<QPlainTextEdit>("View_Meo");
    const QString lines = memo->toPlainText();
    const QString path = m_dir->filePath("out");
    const char *const locked[] = {"Make_Btn", "Save_Btn", "SaveExcel_Btn", "Exit_Btn"};
    int dialogs = 0;
    QStringList enabledDuring;
    bool memoReadOnly = false;
    // The runner and its timer use this function's variables by reference. Both have finished by
    // the time the click and processEvents() below return.
    SaveDialog::SetRunner([&](const SaveDialog &) {
        ++dialogs;
        // Delivered at the first event point of the collecting loop: a preview of other lines,
        // another export, the exit, and typing over the whole memo.
        QTimer::singleShot(0, window.get(), [&] {
            control<QLineEdit>("From_Eit")->setText("7");
            control<QLineEdit>("To_Eit")->setText("8");
            // Mouse, Space and Return are tried on all four buttons, because a button that ignored
            // the mouse alone could still be pressed from the keyboard.
            for (const char *name : locked) {
                auto *target = control<QPushButton>(name);
                if (target->isEnabled())
                    enabledDuring << name;
                QTest::mouseClick(target, Qt::LeftButton);
                QTest::keyClick(target, Qt::Key_Space);
                QTest::keyClick(target, Qt::Key_Return);
            }
            memoReadOnly = memo->isReadOnly();
            memo->setFocus();
            // Selecting all, deleting, typing and undoing would each leave a trace in an editable
            // memo. The comparison with the saved lines below shows that none got through.
            QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(memo, Qt::Key_Delete);
            QTest::keyClicks(memo, "x");
            QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        });
        return std::optional<QString>(path);
    });
    QTest::mouseClick(control<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
    // Anything the clicks had merely queued runs here, before the checks, and so cannot pass
    // unseen.
    QCoreApplication::processEvents();
    QCOMPARE(dialogs, 1);
    QCOMPARE(enabledDuring, QStringList());
    QVERIFY(memoReadOnly);
    QVERIFY(errors.isEmpty());
    QCOMPARE(readAll(path), file);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"out"});
    QCOMPARE(memo->toPlainText(), lines);
    for (const char *name : locked)
        QVERIFY2(control<QPushButton>(name)->isEnabled(), name);
    QVERIFY(!memo->isReadOnly());
    QVERIFY(window->isVisible()); // the click on Exit did not count
}

void TestExportCommand::nestedExportLeavesTheOuterOneAlone()
{
    // An export started inside another by other means than a click (a script, an accessibility
    // action) writes its own file and leaves the outer export's buttons, path and lines alone.
    control<QLineEdit>("To_Eit")->setText("30");
    QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    const QString outer = m_dir->filePath("A.txt");
    bool nestedStarted = false;
    bool disabledAfterNested = false;
    SaveDialog::SetRunner([&](const SaveDialog &dialog) {
        // Three dialogs open in this test. The first answers A.txt and starts the timer; the two
        // nested ones take this branch and get C.txt and C.csv from their suffixes.
        if (nestedStarted)
            return std::optional<QString>(m_dir->filePath("C." + dialog.defaultSuffix()));
        nestedStarted = true;
        QTimer::singleShot(0, window.get(), [&] {
            // Calling the handlers directly gets past the disabled buttons, which would swallow a
            // click.
            window->Save_BtnClick();
            window->SaveExcel_BtnClick();
            // Both nested exports have ended here while the outer one is still running, so the
            // controls must still be locked.
            disabledAfterNested = !control<QPushButton>("Make_Btn")->isEnabled() &&
                                  !control<QPushButton>("Save_Btn")->isEnabled() &&
                                  !control<QPushButton>("SaveExcel_Btn")->isEnabled() &&
                                  !control<QPushButton>("Exit_Btn")->isEnabled() &&
                                  control<QPlainTextEdit>("View_Meo")->isReadOnly();
        });
        return std::optional<QString>(outer);
    });
    QTest::mouseClick(control<QPushButton>("Save_Btn"), Qt::LeftButton);
    QVERIFY(disabledAfterNested);
    quenzar::TextExportBuilder expected;
    for (int n = 1; n <= 30; ++n)
        expected.addLine(quenzar::PreviewLine(n));
    QCOMPARE(readAll(outer), QByteArray::fromStdString(expected.bytes()));
    QCOMPARE(readAll(m_dir->filePath("C.txt")), QByteArray::fromStdString(expected.bytes()));
    QVERIFY(readAll(m_dir->filePath("C.csv"))
                .startsWith("\xEF\xBB\xBF"
                            "1,〡\r\n"));
    // The count is 30 and not 60: the nested text export's lines were not added to the outer
    // one's.
    QCOMPARE(window->scratchList().pieceCount(), std::size_t(30));
    QVERIFY(control<QPushButton>("Save_Btn")->isEnabled());
    QVERIFY(control<QPushButton>("Make_Btn")->isEnabled());
    QVERIFY(!control<QPlainTextEdit>("View_Meo")->isReadOnly());
}

void TestExportCommand::closeDuringAnExportWritesNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<bool>("duringAPreview");

    QTest::newRow("text export, new file") << "Save_Btn" << false << false;
    QTest::newRow("text export, over a file") << "Save_Btn" << true << false;
    QTest::newRow("CSV export, over a file") << "SaveExcel_Btn" << true << false;
    QTest::newRow("text export inside a preview") << "Save_Btn" << true << true;
}

void TestExportCommand::closeDuringAnExportWritesNothing()
{
    QFETCH(QString, button);
    QFETCH(bool, oldFile);
    QFETCH(bool, duringAPreview);
    auto *memo = control<QPlainTextEdit>("View_Meo");
    if (!duringAPreview)
        memo->setPlainText(QStringLiteral("1 : 〡\n2 : 〢\n3 : 〣\n"));
    const QString path = m_dir->filePath("out");
    // The file object goes out of scope at the end of this block, which closes it and puts "old"
    // on disk before the export starts.
    if (oldFile) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // A value of -1 would show that the close was never attempted.
    int linesAtClose = -1;
    SaveDialog::SetRunner([&](const SaveDialog &) {
        // At the collecting loop's first event point, the close box.
        QTimer::singleShot(0, window.get(), [&] {
            linesAtClose = MemoLineCount(memo);
            window->close();
        });
        return std::optional<QString>(path);
    });
    // The command is started from a timer so that it runs inside exec() below, as it would in the
    // program, and closing the window can end that loop.
    QTimer::singleShot(0, window.get(), [&] {
        if (duringAPreview) {
            // The export starts at the preview's 7th event point, when 1 to 3 are made.
            atRound(7, [&] {
                QTest::mouseClick(control<QPushButton>(button.toLatin1().constData()),
                                  Qt::LeftButton);
            });
            // With 500 lines to make, the preview is still far from done when the export and then
            // the close arrive.
            control<QLineEdit>("To_Eit")->setText("500");
            QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
        } else {
            QTest::mouseClick(control<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
        }
    });
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(99); }); // a hang fails
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window->isVisible());
    QVERIFY(errors.isEmpty());
    // Hidden and system entries are listed too, so a temporary file left behind under a dotted
    // name would be found.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             oldFile ? QStringList{"out"} : QStringList{});
    if (oldFile)
        QCOMPARE(readAll(path), QByteArray("old"));
    // Nothing ran on after the close: neither the export nor the preview around it.
    QCOMPARE(linesAtClose, 3);
    QCOMPARE(MemoLineCount(memo), linesAtClose);
    QCOMPARE(window->runningCommands(), 0);
}

// The test class is declared in a source file, so the moc output has to be included after it for
// its slots and metadata to be built.
QTEST_MAIN(TestExportCommand)
#include "tst_exportcommand.moc"

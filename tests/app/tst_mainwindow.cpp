// SPDX-License-Identifier: MIT
#include "MakerSettings.h"
#include "UpDown.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Opens the maker's address into a list instead of a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // This must be a slot, because QDesktopServices finds its handler by the method name given as
    // text.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// Works a real window through its controls: texts go into the boxes, buttons get clicks or keys,
// and the results are read back from the widgets. The fixture's sink collects the errors, except
// where a test removes it to see the real message box. Tests of nested or interrupted commands
// plant a zero timer, which fires when the running command processes events.
class TestMainWindow : public QObject, WindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startState();
    void tabOrderVisitsTheBoxesThenTheButtons();
    void geometryFollowsTheStoredLayout_data();
    void geometryFollowsTheStoredLayout();
    void accessibleNames_data();
    void accessibleNames();
    void accessibleTreeTellsTheControlsApart();

    void forwardCommand_data();
    void forwardCommand();
    void forwardCommandErrorLeavesTheOutput();

    void reverseCommand_data();
    void reverseCommand();

    void realErrorBox_data();
    void realErrorBox();
    void qtsOwnBoxesArePlainText();
    void enterAndEscapeStartNoCommand();
    void enterOnAButtonPressesIt_data();
    void enterOnAButtonPressesIt();

    void errorText_data();
    void errorText();
    void applicationTitle_data();
    void applicationTitle();

    void upDownSteps_data();
    void upDownSteps();

    void closeWaitsForTheRunningCommand();
    void closeWhenIdleEndsAtOnce();
    void nestedFailureIsShownAndTheOuterCommandFinishes();
    void makerLabelOpensTheAddress();
    void copyHandsOverThePlainText();
};

void TestMainWindow::init()
{
    setUp();
}

void TestMainWindow::cleanup()
{
    tearDown();
}

void TestMainWindow::startState()
{
    QCOMPARE(window->windowTitle(), QStringLiteral("Quenzar 1.0"));
    // The global pointer must refer to the window of this test, not to one that an earlier test
    // has destroyed.
    QCOMPARE(Main_Frm, window.get());
    QCOMPARE(control<QLineEdit>("From_Eit")->text(), QStringLiteral("1"));
    QCOMPARE(control<QLineEdit>("To_Eit")->text(), QStringLiteral("1000"));
    QCOMPARE(control<QLineEdit>("NumberToQuenzar_Eit")->text(), QStringLiteral("1234"));
    QCOMPARE(control<QLineEdit>("QuenzarToNumber_Eit")->text(), QStringLiteral("〡二〣〤〥〦"));
    QVERIFY(control<QLineEdit>("NumberToQuenzar1_Eit")->text().isEmpty());
    QVERIFY(control<QLineEdit>("QuenzarToNumber1_Eit")->text().isEmpty());
    QVERIFY(control<QPlainTextEdit>("View_Meo")->document()->isEmpty());
    // The arrows hold positions of their own, which must agree with the texts in the boxes from
    // the start. upDownSteps() relies on the 1000 when a box holds no number.
    QCOMPARE(control<UpDown>("From_Upd")->position(), 1);
    QCOMPARE(control<UpDown>("To_Upd")->position(), 1000);
    // Focus exists only in an active window, which is why the fixture waits for activation before
    // a test begins.
    QCOMPARE(QApplication::focusWidget(), control<QLineEdit>("From_Eit"));

    // A fixed dialog frame: one size, a close box, no minimise or maximise box.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    const double scale = window->layoutScale();
    // The stored size of 351 by 456 is multiplied by the window's scale and rounded. At a scale of
    // 1.25 that gives 439 by 570.
    QCOMPARE(window->size(), QSize(qRound(351 * scale), qRound(456 * scale)));
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    // A push button in a QDialog is an automatic default button unless told otherwise, and Enter
    // typed in a text box would then press one.
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->objectName()));
    }
    QCOMPARE(control<QLabel>("Label14")->text(), QString::fromUtf16(QUENZAR_MAKER_NOTICE));
}

void TestMainWindow::tabOrderVisitsTheBoxesThenTheButtons()
{
    // The walk starts from From_Eit, which has the focus at start, and 13 steps bring it back
    // there, so the order is a closed ring that includes the two result boxes.
    const QStringList expected = {"To_Eit",
                                  "NumberToQuenzar_Eit",
                                  "QuenzarToNumber1_Eit",
                                  "NumberToQuenzar1_Eit",
                                  "QuenzarToNumber_Eit",
                                  "View_Meo",
                                  "Make_Btn",
                                  "Make1_Btn",
                                  "Make3_Btn",
                                  "SaveExcel_Btn",
                                  "Save_Btn",
                                  "Exit_Btn",
                                  "From_Eit"};
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        // The key goes to whatever has the focus now. If the memo took Tab as text, the focus
        // would stay there and its name would repeat in the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
}

void TestMainWindow::geometryFollowsTheStoredLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("stored");
    // When true, the width comes from the label's own text and font and not from the stored
    // rectangle.
    QTest::addColumn<bool>("sizedToText");

    // Rectangles are position and size in unscaled units, relative to the window.
    const struct
    {
        const char *name;
        QRect rect;
        bool sizedToText;
    } rows[] = {
        {"Label3", {33, 212, 33, 13}, false},
        {"Label8", {84, 100, 12, 13}, true},
        {"Label9", {178, 180, 12, 13}, true},
        {"Bevel1", {25, 126, 293, 2}, false},
        {"Label14", {27, 433, 236, 13}, true},
        {"Bevel2", {26, 206, 293, 2}, false},
        {"TntLabel1", {88, 8, 158, 13}, false},
        {"TntLabel2", {90, 136, 151, 13}, false},
        {"TntLabel3", {30, 27, 65, 13}, true},
        {"TntLabel4", {48, 51, 18, 13}, false},
        {"TntLabel5", {155, 51, 14, 13}, false},
        {"TntLabel6", {32, 75, 65, 13}, false},
        {"TntLabel7", {32, 155, 65, 13}, false},
        {"From_Eit", {80, 47, 43, 21}, false},
        {"To_Eit", {182, 47, 35, 21}, false},
        {"From_Upd", {123, 47, 17, 21}, false},
        {"To_Upd", {217, 47, 17, 21}, false},
        {"NumberToQuenzar_Eit", {32, 97, 44, 21}, false},
        {"QuenzarToNumber1_Eit", {199, 176, 46, 21}, false},
        {"NumberToQuenzar1_Eit", {103, 97, 143, 21}, false},
        {"QuenzarToNumber_Eit", {31, 175, 139, 21}, false},
        {"View_Meo", {29, 231, 283, 159}, false},
        {"Make_Btn", {255, 48, 50, 20}, false},
        {"Make1_Btn", {256, 96, 50, 20}, false},
        {"Make3_Btn", {256, 176, 50, 20}, false},
        {"SaveExcel_Btn", {32, 402, 108, 20}, false},
        {"Save_Btn", {150, 402, 104, 20}, false},
        {"Exit_Btn", {264, 402, 50, 20}, false},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.rect << row.sizedToText;
}

void TestMainWindow::geometryFollowsTheStoredLayout()
{
    QFETCH(QString, name);
    QFETCH(QRect, stored);
    QFETCH(bool, sizedToText);
    const QWidget *widget = window->findChild<QWidget *>(name);
    QVERIFY(widget);
    QVERIFY(widget->isVisible());
    const double scale = window->layoutScale();
    const QRect actual = widget->geometry();
    // Position and size are rounded separately. At a scale of 1.25, From_Eit at 80, 47 with size
    // 43 by 21 lands at 100, 59 with size 54 by 26.
    QCOMPARE(actual.topLeft(), QPoint(qRound(stored.x() * scale), qRound(stored.y() * scale)));
    QCOMPARE(actual.height(), qRound(stored.height() * scale));
    if (sizedToText)
        QCOMPARE(actual.width(), widget->sizeHint().width());
    else
        QCOMPARE(actual.width(), qRound(stored.width() * scale));
}

void TestMainWindow::accessibleNames_data()
{
    QTest::addColumn<QString>("control"); // an arrow as up-down/arrow
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("labels"); // the labels that name it, if any

    // Several labels are separated by blanks and must be listed in sorted order, because the test
    // sorts what it finds. An arrow has no label of its own and is named after its box, with a
    // word in front for the direction.
    const struct
    {
        const char *control;
        const char *name;
        const char *label;
    } rows[] = {
        {"From_Eit", "連貫數字 由", "TntLabel3 TntLabel4"},
        {"To_Eit", "連貫數字 到", "TntLabel5"},
        {"From_Upd/up", "增加 連貫數字 由", ""},
        {"From_Upd/down", "減少 連貫數字 由", ""},
        {"To_Upd/up", "增加 連貫數字 到", ""},
        {"To_Upd/down", "減少 連貫數字 到", ""},
        {"NumberToQuenzar_Eit", "阿拉伯數字轉花碼 輸入", "TntLabel6"},
        {"NumberToQuenzar1_Eit", "阿拉伯數字轉花碼 結果", ""},
        {"QuenzarToNumber_Eit", "花碼轉阿拉伯數字 輸入", "TntLabel7"},
        {"QuenzarToNumber1_Eit", "花碼轉阿拉伯數字 結果", ""},
        {"View_Meo", "預覽", "Label3"},
        {"Make_Btn", "預覽連貫數字", ""},
        {"Make1_Btn", "阿拉伯數字轉花碼", ""},
        {"Make3_Btn", "花碼轉阿拉伯數字", ""},
        {"SaveExcel_Btn", "存爲Excel檔案...", ""},
        {"Save_Btn", "存爲txt檔案...", ""},
        {"Exit_Btn", "離開", ""},
    };
    for (const auto &row : rows)
        QTest::newRow(row.control) << QString::fromLatin1(row.control)
                                   << QString::fromUtf8(row.name) << QString::fromLatin1(row.label);
}

void TestMainWindow::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, labels);
    QObject *object = window.get();
    // A name such as "From_Upd/up" is followed one part at a time, first to the up-down and then
    // to the arrow inside it, since both up-downs have children called "up" and "down". A part
    // that is not found leaves null, which the check after the loop reports.
    for (const QString &part : control.split(u'/'))
        object = object ? object->findChild<QObject *>(part) : nullptr;
    QVERIFY(object);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QStringList labelledBy;
    // Each relation pairs another object with its role towards this one. The filter keeps those
    // that act as its label.
    for (const auto &[other, relation] : accessible->relations(QAccessible::Label))
        labelledBy << other->object()->objectName();
    labelledBy.sort();
    // Skipping empty parts turns an empty column into an empty list. A plain split would give a
    // list with one empty string, and controls without a label would fail.
    QCOMPARE(labelledBy, labels.split(u' ', Qt::SkipEmptyParts));
}

void TestMainWindow::accessibleTreeTellsTheControlsApart()
{
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window.get());
    QCOMPARE(root->role(), QAccessible::Dialog);
    QCOMPARE(root->text(QAccessible::Name), QStringLiteral("Quenzar 1.0"));
    // Every control the user can act on has a name of its own.
    QStringList names;
    // The tree is walked level by level: a node is taken from the front of the list and its
    // children are added at the back, until nothing is left.
    QList<QAccessibleInterface *> pending{root};
    while (!pending.isEmpty()) {
        QAccessibleInterface *node = pending.takeFirst();
        for (int i = 0; i < node->childCount(); ++i)
            pending << node->child(i);
        const QAccessible::Role role = node->role();
        // These roles cover what can be pressed or typed into; labels and frames are passed over.
        if (role == QAccessible::PushButton || role == QAccessible::Button ||
            role == QAccessible::EditableText) {
            QVERIFY2(!node->text(QAccessible::Name).isEmpty(),
                     qPrintable(node->object()->objectName()));
            names << node->text(QAccessible::Name);
        }
    }
    // The 17 are six push buttons, six line boxes, the memo and the four arrows of the two
    // up-downs.
    QCOMPARE(names.size(), 17);
    // A set drops duplicates, so equal sizes mean that no two controls share a name. This matters
    // most for the three conversion buttons, which all carry the same caption.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    // The captions stay as they are.
    for (const char *button : {"Make_Btn", "Make1_Btn", "Make3_Btn"})
        QCOMPARE(control<QPushButton>(button)->text(), QStringLiteral("轉換"));
}

void TestMainWindow::forwardCommand_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    // Neighbouring strokes alternate their form: 1 is upright, the 2 after it lies flat, and the 3
    // stands again.
    QTest::newRow("the box at start") << "1234" << QStringLiteral("〡二〣〤");
    QTest::newRow("a fixed form") << "100000" << QStringLiteral("十万");
    // The text's leading zeros are kept although they add nothing to the number, so 0101 gives
    // four characters.
    QTest::newRow("leading zeros stay") << "0101" << QStringLiteral("０〡０〡");
    // A dollar sign marks hexadecimal. $11 is 17, and the glyphs for 1 and 7 are shown.
    QTest::newRow("hex shows its value") << "$11" << QStringLiteral("〡〧");
    QTest::newRow("int max") << "2147483647" << QStringLiteral("〢一〤〧〤〨〣〦〤〧");
}

void TestMainWindow::forwardCommand()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    control<QLineEdit>("NumberToQuenzar_Eit")->setText(typed);
    QTest::mouseClick(control<QPushButton>("Make1_Btn"), Qt::LeftButton);
    QCOMPARE(control<QLineEdit>("NumberToQuenzar1_Eit")->text(), shown);
    QVERIFY(errors.isEmpty());
}

void TestMainWindow::forwardCommandErrorLeavesTheOutput()
{
    auto *output = control<QLineEdit>("NumberToQuenzar1_Eit");
    // Text left from an earlier command makes it visible whether a failed one clears or overwrites
    // the result.
    output->setText(QStringLiteral("earlier"));
    // The four inputs are a letter after digits, nothing at all, a trailing blank and 2147483648,
    // which is one above the largest int.
    for (const QString typed : {"12a", "", "42 ", "2147483648"}) {
        errors.clear();
        control<QLineEdit>("NumberToQuenzar_Eit")->setText(typed);
        QTest::mouseClick(control<QPushButton>("Make1_Btn"), Qt::LeftButton);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].text, "'" + typed + "' is not a valid integer value.");
        QCOMPARE(errors[0].caption,
                 ErrorDisplay::ApplicationTitle(QCoreApplication::applicationFilePath()));
        QCOMPARE(output->text(), QStringLiteral("earlier"));
        // The rejected text stays in the input box, where the user can correct it.
        QCOMPARE(control<QLineEdit>("NumberToQuenzar_Eit")->text(), typed);
    }
    QVERIFY(window->isVisible());
    // The count must be back at zero after the errors, since a close waits for commands that are
    // still counted as running.
    QCOMPARE(window->runningCommands(), 0);
}

void TestMainWindow::reverseCommand_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("the box at start") << QStringLiteral("〡二〣〤〥〦") << "123456";
    // The sign for ten multiplies here and is not read as a digit of its own: 4 and ten give 40.
    // The rows below do the same with larger units, in both ways of writing ten thousand.
    QTest::newRow("a whole fixed form") << QStringLiteral("〤十") << "40";
    QTest::newRow("〤万") << QStringLiteral("〤万") << "40000";
    QTest::newRow("〤萬") << QStringLiteral("〤萬") << "40000";
    QTest::newRow("〤十万") << QStringLiteral("〤十万") << "400000";
    QTest::newRow("〤十萬") << QStringLiteral("〤十萬") << "400000";
    QTest::newRow("ideographic zero") << QStringLiteral("〤〇〢二") << "4022";
    // Unlike the forward command, this one reports no error for unusable text but clears the
    // result.
    QTest::newRow("nothing recognised empties the box") << QStringLiteral("abc") << "";
}

void TestMainWindow::reverseCommand()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    auto *output = control<QLineEdit>("QuenzarToNumber1_Eit");
    // The old text is what makes the row with an empty result meaningful; without it the box would
    // be empty in any case.
    output->setText(QStringLiteral("earlier"));
    control<QLineEdit>("QuenzarToNumber_Eit")->setText(typed);
    QTest::mouseClick(control<QPushButton>("Make3_Btn"), Qt::LeftButton);
    QCOMPARE(output->text(), shown);
    QVERIFY(errors.isEmpty());
}

void TestMainWindow::realErrorBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("inDetails"); // the whole message is in the box's details

    // The closing quote belongs to this text, which is 31 characters long. In the long rows it is
    // part of the 60 characters kept at the end of the message.
    const QString explanation = "' is not a valid integer value.";
    QTest::newRow("bold markup") << "<b>12</b>"
                                 << "'<b>12</b>" + explanation << false;
    QTest::newRow("image markup") << "<img src=x>"
                                  << "'<img src=x>" + explanation << false;
    QTest::newRow("entity") << "&lt;1&gt;"
                            << "'&lt;1&gt;" + explanation << false;
    // The whole message has 1 + 60 + 31 = 92 characters and is shown uncut, so its details stay
    // empty.
    QTest::newRow("60 characters stay whole")
        << QString(60, u'7') << "'" + QString(60, u'7') + explanation << false;
    // The shown text keeps 40 code units from the start, the quote and 39 digits, then an
    // ellipsis, then 60 from the end: 28 digits, the x and the 31 of the explanation.
    QTest::newRow("2500 digits and a letter, middle elided")
        << QString(2500, u'9') + u'x'
        << "'" + QString(39, u'9') + QChar(0x2026) + QString(28, u'9') + u'x' + explanation << true;
    QTest::newRow("a million digits")
        << QString(1'000'000, u'9')
        << "'" + QString(39, u'9') + QChar(0x2026) + QString(29, u'9') + explanation << true;
    // The quote and 38 digits make 39 code units, and the pair would take the 40th and 41st. It is
    // dropped whole, so the head is one unit shorter than in the other rows.
    QTest::newRow("a surrogate pair is never split")
        << QString(38, u'1') + QStringLiteral("😀") + QString(100, u'2')
        << "'" + QString(38, u'1') + QChar(0x2026) + QString(29, u'2') + explanation << true;
    QTest::newRow("markup in a long text")
        << "<i>" + QString(200, u'5')
        << "'<i>" + QString(36, u'5') + QChar(0x2026) + QString(29, u'5') + explanation << true;
}

void TestMainWindow::realErrorBox()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, inDetails);
    // Without a sink the error display opens its real message box, which blocks the command until
    // it is closed.
    ErrorDisplay::SetSink({});
    bool boxSeen = false;
    QString caption;
    QString text;
    QString details;
    // The starting values of the format and the icon differ from the expected ones, so a box that
    // was not read cannot satisfy the checks.
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // The timer has to be started before the click, because the click does not return while the
    // box is open. It fires in the box's own event loop, copies what is needed and closes the box.
    QTimer::singleShot(0, window.get(), [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return; // the checks below fail
        boxSeen = true;
        caption = box->windowTitle();
        text = box->text();
        details = box->detailedText();
        format = box->textFormat();
        icon = box->icon();
        buttons = box->standardButtons();
        box->accept();
    });
    control<QLineEdit>("NumberToQuenzar_Eit")->setText(typed);
    control<QPushButton>("Make1_Btn")->click();
    QVERIFY(boxSeen);
    QCOMPARE(caption, ErrorDisplay::ApplicationTitle(QCoreApplication::applicationFilePath()));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::Ok);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(text, shown);
    // The details carry the complete message when the shown text was shortened, so nothing the
    // user typed is lost.
    QCOMPARE(details, inDetails ? "'" + typed + "' is not a valid integer value." : QString());
}

void TestMainWindow::qtsOwnBoxesArePlainText()
{
    // The file dialog asks its questions with QMessageBox's static functions, in automatic
    // text format, where a file name such as <b>x.txt would show in bold.
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    // The static function below also blocks, so the box is inspected and dismissed from a timer.
    QTimer::singleShot(0, window.get(), [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            text = box->text();
            box->reject();
        }
    });
    QMessageBox::warning(window.get(), "Save As", "<b>x.txt</b> already exists.");
    // The box was not made by the error display, so plain text must be set for message boxes in
    // general and not just for its own.
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(text, "<b>x.txt</b> already exists.");
}

void TestMainWindow::enterAndEscapeStartNoCommand()
{
    auto *input = control<QLineEdit>("NumberToQuenzar_Eit");
    input->setFocus();
    // In a QDialog, Return can press a default button and Escape closes the window by default.
    // Neither may happen while someone is typing a number.
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClick(input, Qt::Key_Escape);
    QVERIFY(control<QLineEdit>("NumberToQuenzar1_Eit")->text().isEmpty());
    QVERIFY(window->isVisible());
    auto *memo = control<QPlainTextEdit>("View_Meo");
    memo->setFocus();
    QTest::keyClicks(memo, "a");
    // In the memo, Return keeps its editing role and starts a new line.
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "b");
    QCOMPARE(memo->toPlainText(), QStringLiteral("a\nb"));
}

void TestMainWindow::enterOnAButtonPressesIt_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("presses");

    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    // The keypad key is a key code of its own and arrives with a modifier set, so a check for
    // Return without modifiers would miss it.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
}

void TestMainWindow::enterOnAButtonPressesIt()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, presses);
    auto *button = control<QPushButton>("Make1_Btn");
    button->setFocus();
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The input box still holds its starting 1234, so a press shows as four glyphs and an ignored
    // key as an empty result.
    QCOMPARE(control<QLineEdit>("NumberToQuenzar1_Eit")->text(),
             presses ? QStringLiteral("〡二〣〤") : QString());
    // The focus stays on the button, and the Tab order goes on from it.
    QCOMPARE(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), control<QPushButton>("Make3_Btn"));
}

// The rows pin down when a full stop is added, judged by the last character. Blank (32),
// exclamation mark (33), comma (44) and the full stop itself (46) get none, while the slash (47)
// and letters do. The ideographic full stop also counts as an ending, the ideographic comma does
// not, and an empty text stays empty.
void TestMainWindow::errorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter") << "Stream write error"
                            << "Stream write error.";
    QTest::newRow("quote") << "'' is not a valid integer value"
                           << "'' is not a valid integer value.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("blank") << "Done "
                           << "Done ";
    QTest::newRow("exclamation") << "Stop!"
                                 << "Stop!";
    QTest::newRow("comma") << "a,"
                           << "a,";
    QTest::newRow("slash, code 47") << "a/"
                                    << "a/.";
    QTest::newRow("ideographic full stop")
        << QStringLiteral("圖片中找不到花碼。") << QStringLiteral("圖片中找不到花碼。");
    QTest::newRow("ideographic comma") << QStringLiteral("圖片、") << QStringLiteral("圖片、.");
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainWindow::errorText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorDisplay::MessageText(message), shown);
}

// The title is the file name up to its first dot, with the first letter as it is and the rest in
// lower case. That is why "quenzar" keeps its small q and SPIN.TOOL.EXE becomes "Spin".
void TestMainWindow::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    QTest::newRow("the program") << "/usr/bin/quenzar"
                                 << "quenzar";
    QTest::newRow("dotted upper case") << "C:/Tools/SPIN.TOOL.EXE"
                                       << "Spin";
    QTest::newRow("mixed case") << "/opt/QuenZar"
                                << "Quenzar";
}

void TestMainWindow::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ErrorDisplay::ApplicationTitle(path), title);
}

void TestMainWindow::upDownSteps_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("start");
    // u: upper arrow, d: lower arrow, U/D: the keys, x: the text "x" typed over the box
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("result");

    // The result is 1001 without a thousands separator, which the number boxes could not read
    // back.
    QTest::newRow("up from 1000, no separator") << "To_Eit"
                                                << "1000"
                                                << "u"
                                                << "1001";
    QTest::newRow("down from 1000") << "To_Eit"
                                    << "1000"
                                    << "d"
                                    << "999";
    QTest::newRow("keys") << "From_Eit"
                          << "1"
                          << "UUD"
                          << "2";
    // The range ends at 32767, and a step beyond it changes nothing, by arrow or by key.
    QTest::newRow("at the top") << "To_Eit"
                                << "32767"
                                << "uU"
                                << "32767";
    QTest::newRow("at the bottom") << "From_Eit"
                                   << "1"
                                   << "dD"
                                   << "1";
    QTest::newRow("typed number") << "To_Eit"
                                  << "250"
                                  << "u"
                                  << "251";
    // A box that holds no number is stepped from the last position, which is 1000 at start.
    QTest::newRow("typed text steps from the position") << "To_Eit"
                                                        << "abc"
                                                        << "u"
                                                        << "1001";
    QTest::newRow("above the range, up") << "To_Eit"
                                         << "40000"
                                         << "U"
                                         << "32767";
    // The result of a step is brought into the range: one less than 40000 is still too high, so
    // the box gets 32767 and not 39999.
    QTest::newRow("above the range, down") << "To_Eit"
                                           << "40000"
                                           << "d"
                                           << "32767";
    QTest::newRow("zero, up") << "From_Eit"
                              << "0"
                              << "u"
                              << "1";
    QTest::newRow("negative, down") << "From_Eit"
                                    << "-5"
                                    << "D"
                                    << "1";
    // One more than the largest int must be limited to the range and not wrap round to a negative
    // number.
    QTest::newRow("int max, up") << "To_Eit"
                                 << "2147483647"
                                 << "u"
                                 << "32767";
    QTest::newRow("int min, down") << "From_Eit"
                                   << "-2147483648"
                                   << "d"
                                   << "1";
    // $10 is 16, so one step up writes 17 in decimal.
    QTest::newRow("hex number") << "To_Eit"
                                << "$10"
                                << "u"
                                << "17";
    // The last value written is 32767: text then steps from there.
    QTest::newRow("text after a clamped step") << "To_Eit"
                                               << "40000"
                                               << "UxDD"
                                               << "32765";
    // The first step reaches 32767. The typed text then makes the second one start from that
    // position, where it cannot rise further.
    QTest::newRow("text at the top") << "To_Eit"
                                     << "32766"
                                     << "uxU"
                                     << "32767";
}

void TestMainWindow::upDownSteps()
{
    QFETCH(QString, box);
    QFETCH(QString, start);
    QFETCH(QString, steps);
    QFETCH(QString, result);
    auto *edit = control<QLineEdit>(box.toLatin1().constData());
    // Each box has its own up-down, and keys typed in the box must move the same position as
    // clicks on the arrows beside it.
    auto *upDown = control<UpDown>(box == "To_Eit" ? "To_Upd" : "From_Upd");
    edit->setText(start);
    // The arrow keys are sent to the box and not to the up-down, as when a user types there.
    edit->setFocus();
    for (const QChar step : steps) {
        if (step == u'x')
            edit->setText(QStringLiteral("x"));
        else if (step == u'u' || step == u'd')
            QTest::mouseClick(upDown->findChild<QToolButton *>(step == u'u' ? "up" : "down"),
                              Qt::LeftButton);
        else
            QTest::keyClick(edit, step == u'U' ? Qt::Key_Up : Qt::Key_Down);
    }
    QCOMPARE(edit->text(), result);
}

void TestMainWindow::closeWaitsForTheRunningCommand()
{
    bool visibleAfterClose = false;
    int runningAfterClose = -1;
    // The close arrives at the forward conversion's first event-processing point.
    control<QLineEdit>("NumberToQuenzar_Eit")->setText(QStringLiteral("123456789"));
    // Two timers are nested so that the order is fixed: the outer one runs inside exec(), plants
    // the inner one and then starts the conversion, and the inner one fires while that conversion
    // is running.
    QTimer::singleShot(0, window.get(), [&] {
        QTimer::singleShot(0, window.get(), [&] {
            control<QPushButton>("Exit_Btn")->click();
            // Right after the click on Exit the window must still be there, because the conversion
            // has not finished with its controls.
            visibleAfterClose = window->isVisible();
            runningAfterClose = window->runningCommands();
        });
        control<QPushButton>("Make1_Btn")->click();
    });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); }); // a hang fails
    // A result of 0 means that the loop ended through the close and not through the timeout, which
    // would give 99.
    QCOMPARE(QApplication::exec(), 0);

    QVERIFY(visibleAfterClose);
    QCOMPARE(runningAfterClose, 1);
    // The command ran to its end, and only then did the window go and the event loop end.
    QCOMPARE(control<QLineEdit>("NumberToQuenzar1_Eit")->text(),
             QStringLiteral("〡二〣〤〥〦〧〨〩"));
    QVERIFY(!window->isVisible());
}

void TestMainWindow::closeWhenIdleEndsAtOnce()
{
    // The click has to happen once the event loop is running, or there would be no loop for the
    // close to end.
    QTimer::singleShot(0, window.get(), [&] {
        QTest::mouseClick(control<QPushButton>("Exit_Btn"), Qt::LeftButton);
    });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window->isVisible());
}

void TestMainWindow::nestedFailureIsShownAndTheOuterCommandFinishes()
{
    auto *input = control<QLineEdit>("NumberToQuenzar_Eit");
    input->setText(QStringLiteral("1234"));
    // This fires inside the conversion started below, changes the input to text that is no number
    // and starts a second conversion within the first.
    QTimer::singleShot(0, window.get(), [&] {
        input->setText(QStringLiteral("bad"));
        control<QPushButton>("Make1_Btn")->click();
    });
    window->Make1_BtnClick();
    // One error in total: the nested command reports its own failure and does not pass it on to
    // the outer one.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].text, QStringLiteral("'bad' is not a valid integer value."));
    // The outer conversion had read 1234 before the nested one failed.
    QCOMPARE(control<QLineEdit>("NumberToQuenzar1_Eit")->text(), QStringLiteral("〡二〣〤"));
    QCOMPARE(window->runningCommands(), 0);
}

void TestMainWindow::makerLabelOpensTheAddress()
{
    UrlCatcher catcher;
    // Handlers are registered by scheme, so it is taken from the address itself and the test keeps
    // working if the address changes.
    const QString scheme = QUrl(QStringLiteral(QUENZAR_MAKER_URL)).scheme();
    QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    QTest::mouseClick(control<QLabel>("Label14"), Qt::LeftButton);
    // The handler is removed before the checks, because a failed check leaves the function at once
    // and the catcher is destroyed with it.
    QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral(QUENZAR_MAKER_URL))});
    QVERIFY(errors.isEmpty());
}

void TestMainWindow::copyHandsOverThePlainText()
{
    auto *memo = control<QPlainTextEdit>("View_Meo");
    // The text mixes what a conversion might alter: markup, an entity, a no-break space, an empty
    // line and a newline at the end.
    const QString text = QStringLiteral("1 : 〡\n<b>2</b> : \u00A0〢\n\n&amp;\n");
    memo->setPlainText(text);
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied);
    // Plain text must be the one format on offer. With a styled format beside it, a receiving
    // program could paste the memo's font and colours as well.
    QCOMPARE(copied->formats(), QStringList{"text/plain"});
    QCOMPARE(copied->text(), text);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

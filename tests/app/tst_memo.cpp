// SPDX-License-Identifier: MIT
#include "Memo.h"
#include "PreviewWriter.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <functional>

namespace {

// Runs `action` at the `round`-th round of event processing from now.
void atRound(int round, std::function<void()> action)
{
    // A queued call is delivered in a later pass of event processing than the one that posted it,
    // so each delivery counts as one round. With round 3 the calls carry 3, 2 and 1, and the third
    // delivery runs the action. A round of 1 or less runs it at the first delivery.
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

// True when the first line of @p memo wraps into several lines, each within the memo's width.
bool firstLineWrapsWithin(const QPlainTextEdit *memo)
{
    const QTextBlock block = memo->document()->firstBlock();
    memo->document()->documentLayout()->blockBoundingRect(block); // lays the line out
    const QTextLayout *layout = block.layout();
    // One line is a failure even if it fits: a short text or a layout without wrapping would
    // otherwise pass.
    if (layout->lineCount() < 2)
        return false;
    // The viewport's width is the measure because it leaves out the frame and the scroll bar.
    for (int i = 0; i < layout->lineCount(); ++i)
        if (layout->lineAt(i).naturalTextWidth() > memo->viewport()->width())
            return false;
    return true;
}

} // namespace

// Qt Test runs init and cleanup around every test function and every data row, so a test can leave
// text, history and errors behind. The tests drive the memo by key events, mostly through play,
// and then compare its text and undo state.
class TestMemo : public QObject, WindowFixture
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void wholeTextEdits_data();
    void wholeTextEdits();
    void cutHandsTheWholeTextToTheClipboard();
    void undoGivesBackTheModifiedFlagAndTheView();
    void contextMenuUndoesAWholeTextEdit();
    void previewEndsTheHistory();
    void wholeTextDeletedDuringAPreview();
    void everyDocumentWrapsAtTheMemosWidth();

private:
    Memo *memo() const { return control<Memo>("View_Meo"); }
    /// Plays @p keys on the memo: A select all, D Delete, B Backspace, X cut, V paste,
    /// Z undo, Y redo, E to the end, t types "t", R Return.
    void play(const QString &keys)
    {
        memo()->setFocus();
        for (const QChar key : keys) {
            switch (key.unicode()) {
            case 'A':
                QTest::keyClick(memo(), Qt::Key_A, Qt::ControlModifier);
                break;
            case 'D':
                QTest::keyClick(memo(), Qt::Key_Delete);
                break;
            case 'B':
                QTest::keyClick(memo(), Qt::Key_Backspace);
                break;
            case 'X':
                QTest::keyClick(memo(), Qt::Key_X, Qt::ControlModifier);
                break;
            case 'V':
                QTest::keyClick(memo(), Qt::Key_V, Qt::ControlModifier);
                break;
            case 'Z':
                QTest::keyClick(memo(), Qt::Key_Z, Qt::ControlModifier);
                break;
            case 'Y':
                // Redo is pressed as Ctrl+Shift+Z, the partner of the Ctrl+Z above.
                QTest::keyClick(memo(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                break;
            case 'E':
                QTest::keyClick(memo(), Qt::Key_End, Qt::ControlModifier);
                break;
            case 't':
                // No Shift is held, so the letter arrives in lower case, as the expected texts
                // have it.
                QTest::keyClick(memo(), Qt::Key_T);
                break;
            case 'R':
                QTest::keyClick(memo(), Qt::Key_Return);
                break;
            default:
                // A mistyped letter in a data row aborts the run; skipped, it would let the row
                // test something else unnoticed.
                qFatal("unknown key");
            }
        }
    }
};

void TestMemo::wholeTextEdits_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text"); // "=" stands for the text at start

    QTest::newRow("delete") << "AD"
                            << "";
    QTest::newRow("delete, undo") << "ADZ"
                                  << "=";
    QTest::newRow("backspace, undo") << "ABZ"
                                     << "=";
    QTest::newRow("cut, undo") << "AXZ"
                               << "=";
    QTest::newRow("delete, undo, redo") << "ADZY"
                                        << "";
    QTest::newRow("undo past the start changes nothing") << "ADZZZ"
                                                         << "=";
    QTest::newRow("typing over all") << "At"
                                     << "t";
    // Typing over the whole text makes two steps, the deletion and the insertion. The first undo
    // takes back the "t" and leaves an empty memo; the next row's second undo brings the start
    // text back.
    QTest::newRow("typing over all, undo the typing") << "AtZ"
                                                      << "";
    QTest::newRow("typing over all, undo both") << "AtZZ"
                                                << "=";
    QTest::newRow("a new line over all") << "AR"
                                         << "\n";
    // The two letters typed in a row form one step: the first undo removes "tt", the second the
    // deletion.
    QTest::newRow("typing after delete, undo both") << "ADttZZ"
                                                    << "=";
    QTest::newRow("undo both, redo both") << "ADtZZYY"
                                          << "t";
    QTest::newRow("two whole deletes, one undo") << "ADtADZ"
                                                 << "t";
    QTest::newRow("two whole deletes, three undos") << "ADtADZZZ"
                                                    << "=";
    // The undos pass through "t", the empty text and the start text; the redos give the empty
    // text, "t" and the empty text again.
    QTest::newRow("all undone and redone") << "ADtADZZZYYY"
                                           << "";
    // The "t" typed at the end after the undo starts a new branch of history, so both redos find
    // nothing to do.
    QTest::newRow("an edit after undo drops the redo") << "ADZEtYY"
                                                       << "=t";
    // The cut leaves the start text on the clipboard, and the paste puts it over "t". The first
    // undo removes the pasted text, the second brings back the "t" it replaced.
    QTest::newRow("pasting over all") << "AXtAVZZ"
                                      << "t";
    // Moving to the end drops the selection, so the cut takes nothing and the clipboard stays
    // empty. Pasting that over a full selection must not delete the text.
    QTest::newRow("pasting nothing over all") << "AEXAV"
                                              << "=";
}

void TestMemo::wholeTextEdits()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    // The empty line, the spaces at both ends of the last line and the closing newline show up an
    // undo that restores the text only roughly.
    const QString start = QStringLiteral("1 : 〡\n2 : 〢\n\n 〣 \n");
    memo()->setPlainText(start);
    // Text left from an earlier row would reach the row that pastes nothing.
    QGuiApplication::clipboard()->clear();
    play(keys);
    QCOMPARE(memo()->toPlainText(), QString(text).replace(u'=', start));
}

void TestMemo::cutHandsTheWholeTextToTheClipboard()
{
    memo()->setPlainText(QStringLiteral("7 : 〧\n8 : 〨"));
    play("AX");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("7 : 〧\n8 : 〨"));
    QVERIFY(memo()->document()->isEmpty());
}

void TestMemo::undoGivesBackTheModifiedFlagAndTheView()
{
    control<QLineEdit>("To_Eit")->setText("3000");
    QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    // Kept for the text and for its length: selectedText has a paragraph separator where this has
    // a newline, one character for one, so the sizes agree although the strings differ.
    const QString lines = memo()->toPlainText();
    memo()->moveCursor(QTextCursor::End);
    const int scroll = memo()->verticalScrollBar()->value();
    // With no scrolling to begin with, the later comparison of the scroll value would prove
    // nothing.
    QVERIFY(scroll > 0);
    // Filling the memo may have set the flag. Cleared here, it has to rise with the deletion and
    // fall again with the undo.
    memo()->document()->setModified(false);
    play("AD");
    QVERIFY(memo()->document()->isModified());
    QVERIFY(memo()->canUndoEdit());
    play("Z");
    QCOMPARE(memo()->toPlainText(), lines);
    QVERIFY(!memo()->document()->isModified());
    QCOMPARE(memo()->verticalScrollBar()->value(), scroll);
    QVERIFY(!memo()->canUndoEdit());
    QVERIFY(memo()->canRedoEdit());
    // The selection is back as it was: the whole text.
    QCOMPARE(memo()->textCursor().selectedText().size(), lines.size());
}

void TestMemo::contextMenuUndoesAWholeTextEdit()
{
    memo()->setPlainText(QStringLiteral("1 : 〡\n2 : 〢"));
    play("AD");
    QStringList enabledEntries;
    // The timer is set before the event is sent, because showing the menu may block in an event
    // loop of its own; the call then runs inside that loop. Without a menu the list stays empty
    // and the check below fails.
    QTimer::singleShot(0, memo(), [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // The names are gathered before the undo is triggered, since that can change what is
        // enabled.
        for (QAction *action : menu->actions())
            if (action->isEnabled() && !action->objectName().isEmpty())
                enabledEntries << action->objectName();
        for (QAction *action : menu->actions())
            if (action->objectName() == "edit-undo")
                action->trigger();
        menu->close();
    });
    // The event goes to the viewport, where a scroll area receives its mouse and menu events, with
    // the same point in local and in global coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            memo()->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(memo()->viewport(), &event);
    QTest::qWait(50);
    QVERIFY2(enabledEntries.contains("edit-undo"), qPrintable(enabledEntries.join(' ')));
    QCOMPARE(memo()->toPlainText(), QStringLiteral("1 : 〡\n2 : 〢"));
}

void TestMemo::previewEndsTheHistory()
{
    memo()->setPlainText(QStringLiteral("typed"));
    play("AD");
    QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    // The undo after the preview must bring back neither "typed" nor the empty memo.
    play("EZ");
    QCOMPARE(MemoLineCount(memo()), 1000);
    QVERIFY(!memo()->canUndoEdit());
    // A rejected range keeps the memo and its history.
    play("ADt");
    control<QLineEdit>("To_Eit")->setText("x");
    QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    QCOMPARE(errors.size(), 1);
    // The first undo removes the "t", the second restores the 1000 lines, so the refused range has
    // cost no step.
    play("ZZ");
    QCOMPARE(MemoLineCount(memo()), 1000);
}

void TestMemo::wholeTextDeletedDuringAPreview()
{
    // At the event point after the digit of 4, when 1 to 3 are made, the whole text goes.
    atRound(7, [&] { play("AD"); });
    control<QLineEdit>("To_Eit")->setText("5");
    // The click returns when the preview is complete, and events are handled along the way. That
    // is why the deletion had to be queued before it.
    QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    QCOMPARE(memo()->toPlainText(), QStringLiteral("4 : 〤\n5 : 〥\n"));
    // The lines appended since end the history, as any appended lines do.
    play("Z");
    QCOMPARE(memo()->toPlainText(), QStringLiteral("4 : 〤\n5 : 〥\n"));
    QVERIFY(!memo()->canUndoEdit());
}

void TestMemo::everyDocumentWrapsAtTheMemosWidth()
{
    // 40 times 8 characters make 320, with spaces where the line can break.
    const QString words = QStringLiteral("12 : 〡二 ").repeated(40);
    QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    memo()->moveCursor(QTextCursor::Start);
    memo()->insertPlainText(words + u'\n');
    QVERIFY(firstLineWrapsWithin(memo()));
    play("AD");
    memo()->insertPlainText(words);
    QVERIFY(firstLineWrapsWithin(memo()));
    // The first undo takes out the words, the second the deletion. The restored text is laid out
    // afresh and has to wrap at the memo's width again; so do the redone words after it.
    play("ZZ");
    QCOMPARE(MemoLineCount(memo()), 1001);
    QVERIFY(firstLineWrapsWithin(memo()));
    play("YY");
    QVERIFY(firstLineWrapsWithin(memo()));
}

QTEST_MAIN(TestMemo)
#include "tst_memo.moc"

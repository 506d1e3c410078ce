// SPDX-License-Identifier: MIT
#include "Messages.h"
#include "PendingEvents.h"
#include "PreviewLine.h"
#include "PreviewWriter.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

// Takes the expected text from the library's own formatter, for the timed tests whose line counts
// vary by machine; the glyphs themselves are checked against literals in the data rows.
QString previewLine(int n)
{
    return QString::fromStdU16String(quenzar::PreviewLine(n));
}

// Gives the memo's lines as strings of their own, so a snapshot taken inside a nested event still
// holds after a later preview has changed the memo. An empty memo gives an empty list.
QStringList memoLines(const QPlainTextEdit *memo)
{
    QStringList lines;
    MemoLineReader reader(memo);
    for (int i = 0; i < MemoLineCount(memo); ++i)
        lines << reader.line(i).toString();
    return lines;
}

// Runs `action` at the `round`-th round of event processing from now: each round takes one
// posted event, and a posted event that posts another is taken a round later.
void atRound(int round, std::function<void()> action)
{
    // The queued connection makes this a posted event even on the same thread, so nothing runs
    // before the next round. With round 3, the first round reposts with 2, the second with 1, and
    // the third runs the action. Whatever the action captures by reference must live until then.
    QMetaObject::invokeMethod(
        qApp,
        [round, action = std::move(action)]() mutable {
            // A round of 0 or less acts like 1. The lambda is mutable so that the action can be
            // moved on to the next post; a const capture would be copied.
            if (round <= 1)
                action();
            else
                atRound(round - 1, std::move(action));
        },
        Qt::QueuedConnection);
}

} // namespace

// Drives the window through its controls, as a user would. QObject has to stay the first base,
// because moc requires it. Many tests arm an action with atRound and then start a preview, so that
// the action runs in the middle of it.
class TestPreview : public QObject, WindowFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row as well as each plain test, so setUp
    // runs anew for every row.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void ranges_data();
    void ranges();
    void previewReplacesWhatTheMemoHeld();
    void rejectedRangeKeepsTheMemo_data();
    void rejectedRangeKeepsTheMemo();
    void newestPreviewWins_data();
    void newestPreviewWins();
    void previewsStartedOneInsideAnotherLeaveTheLastRange();
    void everyRoundFindsEveryLineMadeSoFar();
    void newestPreviewWinsInTimedRounds();
    void closeStopsARunningPreview_data();
    void closeStopsARunningPreview();
    void memoLineCount_data();
    void memoLineCount();

private:
    QPlainTextEdit *memo() const { return control<QPlainTextEdit>("View_Meo"); }
    // The click is delivered synchronously, so this returns only when the click handler has,
    // including any preview nested in its event points. A nested call overwrites both edits while
    // the outer preview is still running.
    void preview(const QString &from, const QString &to)
    {
        control<QLineEdit>("From_Eit")->setText(from);
        control<QLineEdit>("To_Eit")->setText(to);
        QTest::mouseClick(control<QPushButton>("Make_Btn"), Qt::LeftButton);
    }
};

void TestPreview::ranges_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("firstLines");
    QTest::addColumn<QString>("lastLine");

    // Only the first three lines and the last are spelled out; the count covers the rest.
    QTest::newRow("the range at start")
        << "1"
        << "1000" << 1000 << QStringList{"1 : 〡", "2 : 〢", "3 : 〣"} << "1000 : 〡千";
    QTest::newRow("one number") << "12"
                                << "12" << 1 << QStringList{"12 : 〡二"} << "12 : 〡二";
    // The sign stays in the number on the left but has no glyph on the right, so -1 and 1 share
    // one.
    QTest::newRow("around zero") << "-1"
                                 << "1" << 3 << QStringList{"-1 : 〡", "0 : ０", "1 : 〡"}
                                 << "1 : 〡";
    QTest::newRow("negatives take no fixed form")
        << "-20"
        << "-19" << 2 << QStringList{"-20 : 〢０", "-19 : 〡〩"} << "-19 : 〡〩";
    QTest::newRow("minus a hundred")
        << "-100"
        << "-100" << 1 << QStringList{"-100 : 〡００"} << "-100 : 〡００";
    // A counter that steps past the upper bound before comparing would overflow int here, so
    // exactly two lines must come out.
    QTest::newRow("stops at int max")
        << "2147483646"
        << "2147483647" << 2
        << QStringList{"2147483646 : 〢一〤〧〤〨〣〦〤〦", "2147483647 : 〢一〤〧〤〨〣〦〤〧"}
        << "2147483647 : 〢一〤〧〤〨〣〦〤〧";
    // The magnitude 2147483648 does not fit an int, so negating the number as an int would not
    // give these digits.
    QTest::newRow("starts at int min")
        << "-2147483648"
        << "-2147483647" << 2 << QStringList{"-2147483648 : 〢一〤〧〤〨〣〦〤〨"}
        << "-2147483647 : 〢一〤〧〤〨〣〦〤〧";
    // Both hex prefixes are accepted: $A is 10 and 0x0B is 11.
    QTest::newRow("hex bounds") << "$A"
                                << "0x0B" << 2 << QStringList{"10 : 十", "11 : 〡一"}
                                << "11 : 〡一";
    // A reversed range is valid and empty: no error, no lines, and a memo of one empty block.
    QTest::newRow("to below from") << "5"
                                   << "4" << 0 << QStringList{} << "";
}

void TestPreview::ranges()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, count);
    QFETCH(QStringList, firstLines);
    QFETCH(QString, lastLine);
    preview(from, to);
    QVERIFY(errors.isEmpty());
    const QStringList lines = memoLines(memo());
    QCOMPARE(lines.size(), count);
    QCOMPARE(lines.mid(0, firstLines.size()), firstLines);
    // For an empty range this asks for index -1, where value() gives an empty string instead of
    // asserting as at() would.
    QCOMPARE(lines.value(count - 1), lastLine);
    // Each line of the memo is one block, and the last line break leaves an empty one.
    QCOMPARE(memo()->document()->blockCount(), count + 1);
}

void TestPreview::previewReplacesWhatTheMemoHeld()
{
    memo()->setPlainText(QStringLiteral("typed by hand\nand more\n"));
    preview("3", "4");
    QCOMPARE(memoLines(memo()), (QStringList{"3 : 〣", "4 : 〤"}));
    // An empty range still counts as a preview that ran, so it clears the two lines left by the
    // one before.
    preview("5", "4");
    QVERIFY(memo()->document()->isEmpty());
    QVERIFY(errors.isEmpty());
}

void TestPreview::rejectedRangeKeepsTheMemo_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message");

    QTest::newRow("from") << "abc"
                          << "10"
                          << "'abc' is not a valid integer value.";
    QTest::newRow("to") << "1"
                        << "12a"
                        << "'12a' is not a valid integer value.";
    QTest::newRow("empty to") << "1"
                              << ""
                              << "'' is not a valid integer value.";
    QTest::newRow("both: from is named") << "x"
                                         << "y"
                                         << "'x' is not a valid integer value.";
    // The bounds are converted before the size of the range is judged, so the bad bound is the one
    // reported.
    QTest::newRow("bad from, range over the capacity") << "x"
                                                       << "2147483647"
                                                       << "'x' is not a valid integer value.";
    // The widest int range has 2147483647 + 2147483648 + 1 = 4294967296 numbers, a count that
    // itself needs more than 32 bits.
    QTest::newRow("over the capacity")
        << "-2147483648"
        << "2147483647" << QString::fromStdString(quenzar::RangeCapacityMessage(4294967296)) + ".";
}

void TestPreview::rejectedRangeKeepsTheMemo()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);
    preview("1", "3");
    // The user's own edit, with its undo, survives the rejected range.
    memo()->moveCursor(QTextCursor::End);
    // The cursor sits in the empty block after the last line break, so the typed text becomes a
    // fourth line.
    QTest::keyClicks(memo(), "typed");
    const QString before = memo()->toPlainText();
    preview(from, to);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors[0].text, message);
    QCOMPARE(memo()->toPlainText(), before);
    // Consecutive typing merges into one undo step, so a single undo must bring back just the
    // three lines. Resetting the memo's text, even to the same text, would have dropped that
    // history.
    memo()->undo();
    QCOMPARE(memoLines(memo()), (QStringList{"1 : 〡", "2 : 〢", "3 : 〣"}));
}

void TestPreview::newestPreviewWins_data()
{
    // A preview of 1 to 5 runs; at the event point after the digit of 4 a second preview starts.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("messages");

    const QStringList whole{"1 : 〡", "2 : 〢", "3 : 〣", "4 : 〤", "5 : 〥"};
    QTest::newRow("another range") << "100"
                                   << "101" << QStringList{"100 : 〡百", "101 : 〡０〡"} << 0;
    // The second run has to replace the three lines already made; appending to them would give
    // eight.
    QTest::newRow("the same range") << "1"
                                    << "5" << whole << 0;
    QTest::newRow("an empty range") << "5"
                                    << "4" << QStringList{} << 0;
    // A preview that does not run replaces nothing: the first one goes on.
    QTest::newRow("a rejected bound") << "1"
                                      << "abc" << whole << 1;
    QTest::newRow("a range over the capacity") << "1"
                                               << "9000000" << whole << 1;
}

void TestPreview::newestPreviewWins()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, lines);
    QFETCH(int, messages);
    // One-digit numbers reach two processing points each: after the digit, after the position.
    // The 7th round comes after the digit of 4, when 1 to 3 are made.
    QStringList seenByTheNestedCommand;
    // Armed before the preview, which does not return until it is over. Rounds 1 and 2 fall in
    // number 1, 3 and 4 in number 2, 5 and 6 in number 3, so the 7th is the first of number 4.
    atRound(7, [&] {
        seenByTheNestedCommand = memoLines(memo());
        preview(from, to);
    });
    preview("1", "5");
    // Compared out here because a failing QCOMPARE inside the lambda would return from the lambda
    // alone.
    QCOMPARE(seenByTheNestedCommand, (QStringList{"1 : 〡", "2 : 〢", "3 : 〣"}));
    QCOMPARE(memoLines(memo()), lines);
    QCOMPARE(errors.size(), messages);
    QCOMPARE(window->runningCommands(), 0);
}

void TestPreview::previewsStartedOneInsideAnotherLeaveTheLastRange()
{
    // Quick clicks: each preview starts at an event point of the one before it.
    const QList<std::pair<QString, QString>> ranges = {
        {"1", "40"}, {"1", "50"}, {"-60", "60"}, {"7", "9"}};
    // A std::function, so that the lambda can call itself by name. Each level arms the next one
    // before its own preview blocks; the innermost, 7 to 9, finishes first, and the outer three
    // must then unwind without writing.
    std::function<void(int)> start = [&](int index) {
        if (index + 1 < ranges.size())
            atRound(5, [&start, index] { start(index + 1); });
        preview(ranges[index].first, ranges[index].second);
    };
    start(0);
    QCOMPARE(memoLines(memo()), (QStringList{"7 : 〧", "8 : 〨", "9 : 〩"}));
    QCOMPARE(memo()->document()->blockCount(), 4);
    QVERIFY(errors.isEmpty());
}

void TestPreview::everyRoundFindsEveryLineMadeSoFar()
{
    // With timed rounds, lines are handed to the memo a batch a round; whatever runs in a round
    // must still find every line made so far.
    PendingEvents::SetSlice(std::chrono::milliseconds(1));
    QPlainTextEdit bare;
    bare.show();
    PreviewWriter writer(&bare);
    QVERIFY(writer.interval() >= std::chrono::milliseconds(1));
    int made = 0;
    int rounds = 0;
    QStringList mismatches;
    // A zero timer fires whenever events are processed, so it samples the memo once a round.
    QTimer everyRound;
    QObject::connect(&everyRound, &QTimer::timeout, [&] {
        ++rounds;
        const int count = MemoLineCount(&bare);
        const QString last = count ? MemoLineReader(&bare).line(count - 1).toString() : QString();
        if (count != made || (made && last != previewLine(made)))
            mismatches << QStringLiteral("%1 lines made, the memo holds %2 ending in %3")
                              .arg(made)
                              .arg(count)
                              .arg(last);
    });
    everyRound.start(0);
    const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    // Enough lines for several rounds, however fast the machine.
    for (int n = 1; (rounds < 3 || started.elapsed() < 100) && n < 10'000'000; ++n) {
        writer.addLine(n);
        // Set only after addLine returns: a round that runs inside addLine(n) still sees n - 1
        // here and must find n - 1 lines. The loop's upper limit ends the test if rounds never
        // come, and the check on rounds then fails.
        made = n;
    }
    // Stopped before the flush, which hands over the lines still waiting for a round.
    everyRound.stop();
    writer.flush();
    QVERIFY(rounds >= 3);
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join('\n')));
    QCOMPARE(MemoLineCount(&bare), made);
}

void TestPreview::newestPreviewWinsInTimedRounds()
{
    PendingEvents::SetSlice(std::chrono::milliseconds(10));
    QStringList seenByTheNestedCommand;
    atRound(2, [&] {
        seenByTheNestedCommand = memoLines(memo());
        preview("-3", "-1");
    });
    const int last = 200000;
    preview("1", QString::number(last));
    const int seen = int(seenByTheNestedCommand.size());
    // How many lines two rounds yield depends on the machine, so only the bounds are checked. They
    // prove the first preview was under way, and keep first() and last() off an empty list.
    QVERIFY(seen > 0 && seen < last);
    QCOMPARE(seenByTheNestedCommand.first(), previewLine(1));
    QCOMPARE(seenByTheNestedCommand.last(), previewLine(seen));
    // Nothing of the first preview came after the second one's lines.
    QCOMPARE(memoLines(memo()), (QStringList{"-3 : 〣", "-2 : 〢", "-1 : 〡"}));
}

void TestPreview::closeStopsARunningPreview_data()
{
    QTest::addColumn<int>("sliceMs");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("previewAfterClose");

    QTest::newRow("events at every point") << 0 << 300 << false;
    // Needs enough lines that the preview is still running when the second round comes.
    QTest::newRow("timed rounds") << 10 << 2000000 << false;
    QTest::newRow("a preview started after the close") << 0 << 300 << true;
}

void TestPreview::closeStopsARunningPreview()
{
    QFETCH(int, sliceMs);
    QFETCH(int, last);
    QFETCH(bool, previewAfterClose);
    PendingEvents::SetSlice(std::chrono::milliseconds(sliceMs));
    bool visibleAfterClose = false;
    // Stays -1 if the nested action never ran, which the range check below then catches.
    int linesAtClose = -1;
    // Starts the preview from within exec(), so that the close arrives while both the event loop
    // and the preview's click handler are on the stack.
    QTimer::singleShot(0, window.get(), [&] {
        atRound(2, [&] {
            QTest::mouseClick(control<QPushButton>("Exit_Btn"), Qt::LeftButton);
            // The window is expected to remain visible here and to be hidden only once the running
            // preview has unwound.
            visibleAfterClose = window->isVisible();
            if (previewAfterClose)
                preview("1001", "2000");
            // Read after the optional second preview, so that any line the outer one adds on its
            // way out shows up as a difference at the end.
            linesAtClose = MemoLineCount(memo());
        });
        preview("1", QString::number(last));
    });
    // Makes exec() return 99, which the comparison with 0 rejects.
    QTimer::singleShot(60000, qApp, [] { QCoreApplication::exit(99); }); // a hang fails
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(visibleAfterClose);
    // The preview running at the close appended nothing more.
    QVERIFY(linesAtClose >= 0 && linesAtClose < last);
    QCOMPARE(MemoLineCount(memo()), linesAtClose);
    if (previewAfterClose) // it cleared the memo, and stopped at its first event point
        QCOMPARE(linesAtClose, 0);
    QVERIFY(!window->isVisible());
    QCOMPARE(window->runningCommands(), 0);
}

void TestPreview::memoLineCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");

    QTest::newRow("empty") << "" << 0;
    QTest::newRow("one line and its break") << "a\n" << 1;
    QTest::newRow("one line, no break") << "a" << 1;
    QTest::newRow("empty line inside") << "a\n\nb" << 3;
    // The text makes three blocks, and only the last empty one is left out: the empty line between
    // the breaks counts.
    QTest::newRow("two breaks at the end") << "a\n\n" << 2;
    QTest::newRow("blank last line counts") << "a\n " << 2;
}

void TestPreview::memoLineCount()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    memo()->setPlainText(text);
    QCOMPARE(MemoLineCount(memo()), count);
    // The valid indexes end at count - 1, so this reads one past the last line; for the empty memo
    // that is index 0.
    QVERIFY(MemoLineReader(memo()).line(count).isEmpty()); // past the end: the empty text
}

// The include below is needed because a class with Q_OBJECT is defined in a .cpp file, so its moc
// output has to be compiled in here.
QTEST_MAIN(TestPreview)
#include "tst_preview.moc"

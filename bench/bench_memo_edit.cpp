// SPDX-License-Identifier: MIT
// Times select-all, copy, delete, undo and redo in the preview memo after a preview, on the xcb
// platform (the offscreen platform has no selection), each against the preview's own time, and
// the longest the window went without handling a click meanwhile.
// Run it under Xvfb: xvfb-run -a build/release/bench/bench_memo_edit [LAST]
#include "Main.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Sends one key press to the memo and handles everything it caused.
double timeKey(QPlainTextEdit *memo, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(memo, Qt::Key(key), modifiers);
    QApplication::processEvents();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_memo_edit: needs an X display; run it under xvfb-run -a\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    const int last = argc > 1 ? std::atoi(argv[1]) : 1'000'000;

    TMain_Frm window;
    window.show();
    QApplication::processEvents();
    window.findChild<QLineEdit *>("From_Eit")->setText("1");
    window.findChild<QLineEdit *>("To_Eit")->setText(QString::number(last));
    auto *memo = window.findChild<QPlainTextEdit *>("View_Meo");

    QElapsedTimer timer;
    timer.start();
    window.findChild<QPushButton *>("Make_Btn")->click();
    QApplication::processEvents();
    const double preview = timer.nsecsElapsed() / 1e9;
    const QString text = memo->toPlainText();

    memo->setFocus();
    const double selectAll = timeKey(memo, Qt::Key_A, Qt::ControlModifier);
    const bool selectedExactly = QGuiApplication::clipboard()->text(QClipboard::Selection) == text;
    const double copy = timeKey(memo, Qt::Key_C, Qt::ControlModifier);
    const bool copiedExactly = QGuiApplication::clipboard()->text() == text;
    const double remove = timeKey(memo, Qt::Key_Delete);
    const bool emptied = memo->document()->isEmpty();
    const double undo = timeKey(memo, Qt::Key_Z, Qt::ControlModifier);
    const bool restored = memo->toPlainText() == text;
    const double redo = timeKey(memo, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    const bool emptiedAgain = memo->document()->isEmpty();
    const double undoAgain = timeKey(memo, Qt::Key_Z, Qt::ControlModifier);
    const bool restoredAgain = memo->toPlainText() == text;

    std::printf("editing the memo after a preview of 1..%d (%s platform)\n", last,
                qPrintable(QGuiApplication::platformName()));
    std::printf("  preview                     %.3f s\n", preview);
    const struct
    {
        const char *name;
        double seconds;
    } rows[] = {{"select all (Ctrl+A)", selectAll}, {"copy (Ctrl+C)", copy},
                {"delete (Delete)", remove},        {"undo (Ctrl+Z)", undo},
                {"redo (Ctrl+Shift+Z)", redo},      {"undo again (Ctrl+Z)", undoAgain}};
    double worst = 0;
    for (const auto &row : rows) {
        if (row.seconds > worst && std::strcmp(row.name, "copy (Ctrl+C)") != 0)
            worst = row.seconds;
    }
    for (const auto &row : rows)
        std::printf("  %-27s %.3f s (%.3f of the preview's time)\n", row.name, row.seconds,
                    row.seconds / preview);
    std::printf("  selection is the memo's     %s\n", selectedExactly ? "yes" : "NO");
    std::printf("  copied text is the memo's   %s\n", copiedExactly ? "yes" : "NO");
    std::printf("  delete emptied the memo     %s\n", emptied ? "yes" : "NO");
    std::printf("  undo restored every line    %s\n", restored ? "yes" : "NO");
    std::printf("  redo emptied the memo       %s\n", emptiedAgain ? "yes" : "NO");
    std::printf("  undo again restored it      %s\n", restoredAgain ? "yes" : "NO");
    // Each edit runs inside one key event: the window handles no click until it has returned,
    // so the slowest of the edits (copy aside) is the longest the window does not answer.
    std::printf("  slowest edit, copy aside    %.3f s (%.3f of the preview's time)\n", worst,
                worst / preview);
    return selectedExactly && copiedExactly && emptied && restored && emptiedAgain && restoredAgain
               ? 0
               : 1;
}

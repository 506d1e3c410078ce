// SPDX-License-Identifier: MIT
// Times select-all, copy, delete and undo in the preview memo after a preview, on the xcb
// platform (the offscreen platform has no selection), each against the preview's own time.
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
    const double copy = timeKey(memo, Qt::Key_C, Qt::ControlModifier);
    const bool copiedExactly = QGuiApplication::clipboard()->text() == text;
    const double remove = timeKey(memo, Qt::Key_Delete);
    const bool emptied = memo->document()->isEmpty();
    const double undo = timeKey(memo, Qt::Key_Z, Qt::ControlModifier);
    const bool restored = memo->toPlainText() == text;

    std::printf("editing the memo after a preview of 1..%d (%s platform)\n", last,
                qPrintable(QGuiApplication::platformName()));
    std::printf("  preview                     %.3f s\n", preview);
    const struct
    {
        const char *name;
        double seconds;
    } rows[] = {{"select all (Ctrl+A)", selectAll},
                {"copy (Ctrl+C)", copy},
                {"delete (Delete)", remove},
                {"undo (Ctrl+Z)", undo}};
    for (const auto &row : rows)
        std::printf("  %-27s %.3f s (%.3f of the preview's time)\n", row.name, row.seconds,
                    row.seconds / preview);
    std::printf("  copied text is the memo's   %s\n", copiedExactly ? "yes" : "NO");
    std::printf("  delete emptied the memo     %s\n", emptied ? "yes" : "NO");
    std::printf("  undo restored every line    %s\n", restored ? "yes" : "NO");
    return copiedExactly && emptied && restored ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// Times closing the program during a preview: the program runs as its main() does, a preview
// of 1 to LAST starts, and DELAY milliseconds later Exit_Btn is clicked; the figure is the time
// from that click until the program's run has returned, its window and memo gone, which is
// what is left of the process but its exit. Run it under Xvfb, or offscreen:
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_close [LAST] [DELAY]
#include "Main.h"
#include "PreviewWriter.h"
#include "Startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

int last = 8'000'000;
int delayMs = 3000;
QElapsedTimer sinceClose;
int linesAtClose = -1;

void startThePreview()
{
    QTimer::singleShot(0, [] {
        Main_Frm->findChild<QLineEdit *>("To_Eit")->setText(QString::number(last));
        QTimer::singleShot(delayMs, [] {
            linesAtClose = MemoLineCount(Main_Frm->findChild<QPlainTextEdit *>("View_Meo"));
            sinceClose.start();
            Main_Frm->findChild<QPushButton *>("Exit_Btn")->click();
        });
        Main_Frm->findChild<QPushButton *>("Make_Btn")->click();
    });
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1)
        last = std::atoi(argv[1]);
    if (argc > 2)
        delayMs = std::atoi(argv[2]);
    qAddPreRoutine(startThePreview);
    char name[] = "bench_close";
    char *args[] = {name, nullptr};
    QElapsedTimer total;
    total.start();
    const int status = Startup::Run(1, args);
    const double closing = sinceClose.isValid() ? sinceClose.nsecsElapsed() / 1e9 : -1;
    std::printf("closing during a preview of 1..%d, %d ms after its click\n", last, delayMs);
    std::printf("  lines in the memo at the close   %d\n", linesAtClose);
    std::printf("  from the close to the run's end  %.3f s\n", closing);
    std::printf("  whole run                        %.3f s\n", total.nsecsElapsed() / 1e9);
    std::printf("  exit code                        %d\n", status);
    return status;
}

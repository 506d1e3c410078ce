// SPDX-License-Identifier: MIT
// Times the window's reading of the largest pictures, 40,000,000 pixels: a ledger line drawn
// large on a page of 8000 × 5000 pixels, as a JPEG and as a PNG file. The program runs as its
// main() does; each file is given to the 花碼 box twice (the line model is loaded for the first),
// and the figures are the time from giving it to its digits in the box, the longest time the
// window went without handling its events meanwhile, and whether the progress box showed. Last,
// the JPEG is given once more and Exit_Btn clicked DELAY milliseconds later: the time from the
// click until the program's run has returned. Run it under Xvfb, or offscreen:
//   QT_QPA_PLATFORM=offscreen build/release/bench/bench_picture [DELAY]
// With --file PATH it gives that one file to the box instead, and prints the processor time and
// the peak resident memory of the whole program, the time to the reading or the refusal, the
// longest gap, and what the window answered (bench/hostile_pictures.sh runs it on each hostile
// picture).
#include "ErrorDisplay.h"
#include "Main.h"
#include "Startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <sys/resource.h>

namespace {

int delayMs = 100;
QString onlyFile;
QString answer;
std::unique_ptr<QTemporaryDir> folder;
QElapsedTimer sinceClose;

struct Figures
{
    QString file;
    double seconds = 0;
    double longestGapMs = 0;
    bool progressShown = false;
    QString digits;
};
std::vector<Figures> figures;

QString makePicture(const char *format)
{
    const QImage line(QStringLiteral(QUENZAR_BENCH_LINE_PICTURE));
    QImage page(8000, 5000, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(QRect(1000, 2000, 6000, 6000 * line.height() / line.width()), line);
    painter.end();
    const QString path = folder->filePath(QStringLiteral("page.") + format);
    page.save(path, format, 90);
    return path;
}

// Gives @p path to the box and runs the event loop until its reading has landed.
Figures read(const QString &path)
{
    Figures result{QFileInfo(path).fileName()};
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        result.longestGapMs = std::max(result.longestGapMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.start();
        const QProgressDialog *progress = Main_Frm->pictureReading().progressBox();
        result.progressShown = result.progressShown || (progress && progress->isVisible());
    });
    QEventLoop loop;
    QObject::connect(Main_Frm, &TMain_Frm::pictureRead, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    tick.start();
    Main_Frm->QuenzarToNumber_EitPictureFile(path);
    loop.exec();
    result.seconds = clock.nsecsElapsed() / 1e9;
    result.digits = Main_Frm->findChild<QLineEdit *>("QuenzarToNumber1_Eit")->text();
    return result;
}

void run()
{
    if (!onlyFile.isEmpty()) {
        ErrorDisplay::SetSink(
            [](QWidget *, const QString &, const QString &text) { answer = text; });
        QTimer::singleShot(0, [] {
            figures.push_back(read(onlyFile));
            QCoreApplication::quit();
        });
        return;
    }
    QTimer::singleShot(0, [] {
        folder = std::make_unique<QTemporaryDir>();
        const QString jpeg = makePicture("jpg");
        const QString png = makePicture("png");
        for (const QString &path : {jpeg, jpeg, png, png})
            figures.push_back(read(path));
        QTimer::singleShot(delayMs, [] {
            sinceClose.start();
            Main_Frm->findChild<QPushButton *>("Exit_Btn")->click();
        });
        Main_Frm->QuenzarToNumber_EitPictureFile(jpeg);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 2 && std::string_view(argv[1]) == "--file")
        onlyFile = QString::fromLocal8Bit(argv[2]);
    else if (argc > 1)
        delayMs = std::atoi(argv[1]);
    qAddPreRoutine(run);
    char name[] = "bench_picture";
    char *args[] = {name, nullptr};
    const int status = Startup::Run(1, args);
    if (!onlyFile.isEmpty()) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        const Figures &f = figures.at(0);
        std::printf(
            "%-22s %9.2f %11.1f %9.3f %11.1f  %s\n", qPrintable(f.file), cpu,
            double(usage.ru_maxrss) / 1024, f.seconds, f.longestGapMs,
            qPrintable((answer.isEmpty() ? QStringLiteral("read ") + f.digits : answer).left(40)));
        return status;
    }
    const double closing = sinceClose.isValid() ? sinceClose.nsecsElapsed() / 1e9 : -1;
    std::printf("reading 8000 × 5000 pictures in the window (the first with the model's load)\n");
    std::printf("  %-10s %10s %18s %10s  %s\n", "file", "time (s)", "longest gap (ms)", "progress",
                "digits");
    for (const Figures &f : figures)
        std::printf("  %-10s %10.3f %18.1f %10s  %s\n", qPrintable(f.file), f.seconds,
                    f.longestGapMs, f.progressShown ? "shown" : "none", qPrintable(f.digits));
    std::printf("closing %d ms after giving the JPEG\n", delayMs);
    std::printf("  from the close to the run's end  %.3f s\n", closing);
    std::printf("  exit code                        %d\n", status);
    folder.reset();
    return status;
}

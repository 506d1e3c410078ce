// SPDX-License-Identifier: MIT
// Times the page view on a page of 10 megapixels (3872 × 2592) with ROWS ledger lines drawn on
// it in two columns, given to the 花碼 box as a pasted picture: the time until its view opens,
// the longest time the window went without handling its events meanwhile, the time the view
// took to open on the window's thread, the amounts found, the time to pick every row in turn
// (its box centred), to edit every row's place row and undo it all, and the peak resident
// memory. Run it offscreen or under Xvfb:
//   QT_QPA_PLATFORM=offscreen build/dev/bench/bench_pageview [ROWS]
#include "ErrorDisplay.h"
#include "Main.h"
#include "PageView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

namespace {

QImage makePage(int rows)
{
    QImage page(3872, 2592, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    const QDir images(QStringLiteral(QUENZAR_BENCH_IMAGES));
    const int perColumn = (rows + 1) / 2;
    for (int i = 0; i < rows; ++i) {
        const QImage line(images.filePath(QString::number(i + 1) + QStringLiteral(".png")));
        const int x = 200 + (i / perColumn) * 1900;
        const int y = 100 + (i % perColumn) * (2400 / perColumn);
        painter.drawImage(QRect(x, y, line.width() * 2, line.height() * 2), line);
    }
    return page;
}

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char *argv[])
{
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    QApplication application(argc, argv);
    ErrorDisplay::SetSink([](QWidget *, const QString &, const QString &text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    });
    TMain_Frm window;
    window.show();
    const QImage page = makePage(rows);

    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    double longestGap = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.start();
    });
    PageView *view = nullptr;
    double openMs = 0;
    QEventLoop loop;
    QObject::connect(&window, &TMain_Frm::pageOpened, [&](PageView *opened) {
        view = opened;
        loop.quit();
    });
    QObject::connect(&window, &TMain_Frm::pictureRead, &loop, &QEventLoop::quit);
    clock.start();
    sinceTick.start();
    tick.start();
    window.QuenzarToNumber_EitPicture(page);
    loop.exec();
    tick.stop();
    const double toViewMs = clock.nsecsElapsed() / 1e6;
    if (!view) {
        std::printf("no page view opened\n");
        return 1;
    }
    // The view's own opening, on the window's thread, measured apart.
    clock.start();
    {
        PageView again(view->pictureName(), page, {page.width(), page.height(), {}, {}});
        openMs = clock.nsecsElapsed() / 1e6;
    }
    QCoreApplication::processEvents();

    const int found = view->amounts().rowCount();
    clock.start();
    for (int row = 0; row < found; ++row) {
        view->selectRow(row);
        QCoreApplication::processEvents();
    }
    const double pickMs = clock.nsecsElapsed() / 1e6;
    clock.start();
    QAbstractItemModel *table = view->table()->model();
    for (int row = 0; row < found; ++row)
        table->setData(table->index(row, PageAmountsModel::PlaceColumn), QStringLiteral("千元"));
    while (view->undoStack().canUndo())
        view->undoStack().undo();
    const double editMs = clock.nsecsElapsed() / 1e6;

    std::printf("page 3872 x 2592, %d lines drawn, %d amounts found\n", rows, found);
    std::printf("given to view open     %8.0f ms\n", toViewMs);
    std::printf("longest gap meanwhile  %8.1f ms\n", longestGap);
    std::printf("view opening (thread)  %8.1f ms (with no amount)\n", openMs);
    std::printf("pick every row         %8.1f ms (%.2f ms a row)\n", pickMs,
                found ? pickMs / found : 0.0);
    std::printf("edit every row, undo   %8.1f ms\n", editMs);
    std::printf("peak resident memory   %8.0f MiB\n", peakMiB());
    view->undoStack().setClean();
    return 0;
}

// SPDX-License-Identifier: MIT
#pragma once

#include "Readers.h"
#include "model/Recognizer.h"
#include "page/Page.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QShortcut>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace quenzar::recognition {
class PageReader;
}

/**
 * @brief Reads the numeral in pictures given to the window, away from its interface thread.
 *
 * A worker thread of its own reads picture files with the core's reader, as quenzar-cli reads
 * them (PNG, JPEG, WebP and every page of a TIFF, with the same bounds), turns pasted or dropped
 * pictures into pixels, and looks for the written amounts in them with the page reader, whose
 * models it loads for the first picture and keeps for the next ones. A picture the core reads as
 * one cut line (PictureKind::Line) is handed on by pictureRead(); any other picture, and every
 * page of a file of several, is handed on by pageRead(), for a page view. The window stays
 * responsive meanwhile.
 *
 * One reading is awaited at a time: a picture given while another is read replaces it, and the
 * older result is dropped. A reading that takes longer than half a second shows a modeless
 * progress box with a Cancel button, under the box the picture goes into; Escape in the window or
 * in the box cancels too. Nothing is handed to the window before a reading is complete, and a
 * cancelled reading hands nothing. Destroying the reading waits for the worker to finish the step
 * it is in (a decoding is bounded to about 2 s) and drops its result.
 */
class PictureReading : public QObject
{
    Q_OBJECT

public:
    using PixelReader = Readers::LineReader;
    using PagePixelReader = Readers::PageReader;

    /// How long a reading runs before the progress box shows.
    static constexpr int ProgressDelayMs = 500;

    /// Readings for @p window, which parents the progress box and takes the Escape key; the
    /// box shows just under @p anchor, which it leaves in sight. @p readers read the pictures
    /// (Readers::line and Readers::page; the models where they are empty).
    PictureReading(QWidget *window, QWidget *anchor, Readers readers = {});
    ~PictureReading() override;

    /// Starts reading @p picture, a picture pasted or dropped as pixels.
    void readPicture(const QImage &picture);
    /// Starts reading @p bytes, picture data pasted or dropped, as the bytes of a picture file:
    /// checked and decoded in the worker, with a file's bounds and messages.
    void readPictureData(const QByteArray &bytes);
    /// Starts reading the picture file at @p path; with @p asPage, it goes to a page view
    /// whatever it holds.
    void readFile(const QString &path, bool asPage = false);
    /// Drops the reading awaited, if any: nothing of it is handed on.
    void cancel();
    /// True while a reading is awaited.
    bool busy() const { return m_current != 0; }
    /// The progress box, once it has been shown, or null.
    QProgressDialog *progressBox() const { return m_progress; }

signals:
    /// A reading complete: the numeral read in the picture.
    void pictureRead(const quenzar::recognition::Reading &reading);
    /// A page read: its name (with its number in a file of several pages), its file (empty for
    /// a pasted picture or a page of a file of several), its pixels and the amounts found. A file
    /// of several pages gives one signal a page, in order.
    void pageRead(const QString &name, const QString &path, const QImage &page,
                  const quenzar::recognition::PageReading &reading);
    /// A picture refused: its message, in the window's language, naming the picture.
    void pictureRefused(const QString &message);
    /// A reading has ended with one of the signals above.
    void readingEnded();
    /// The reading awaited was cancelled: nothing of it is handed on.
    void cancelled();

private:
    struct Job
    {
        std::uint64_t id = 0;
        QString path; ///< the file to read, or empty for picture or data
        QImage picture;
        PixelReader reader;
        PagePixelReader pageReader;
        bool asPage = false;
        QByteArray data; ///< picture data, read when there is no path and it is not null
    };
    struct Page
    {
        QImage picture;
        quenzar::recognition::PageReading reading;
    };
    struct Outcome
    {
        quenzar::recognition::Reading reading;
        std::vector<Page> pages; ///< empty for a cut line
        std::exception_ptr error;
    };

    void start(Job job);
    void run(const Job &job);
    quenzar::recognition::PageReading readPage(const Job &job,
                                               const quenzar::recognition::PixelView &pixels);
    quenzar::recognition::PageReader &pageReader();
    /// Reads each page into @p outcome: its line, when the picture is one cut line, or its pages.
    void readPages(const Job &job, const std::vector<quenzar::recognition::PixelView> &pages,
                   const std::function<QImage(std::size_t)> &picture, Outcome &outcome);
    void progressed(std::uint64_t id, std::size_t done, std::size_t total);
    bool dropped(const Job &job) const { return m_latest.load() != job.id; }
    void finish(std::uint64_t id, const Outcome &outcome);
    void showProgress();
    void endProgress();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_anchor;
    QThread m_thread;
    std::unique_ptr<QObject> m_worker; ///< lives in m_thread: the jobs run there
    /// Used in the worker thread only.
    std::unique_ptr<quenzar::recognition::PageReader> m_reader;
    /// The job whose result is awaited, as the worker sees it; 0 for none.
    std::atomic<std::uint64_t> m_latest{0};
    std::uint64_t m_current = 0; ///< the job awaited, 0 for none
    std::uint64_t m_jobs = 0;    ///< jobs started so far
    Readers m_readers;
    QString m_currentPath;       ///< the file of the picture awaited; empty for one pasted
    QString m_currentName;       ///< the name of the picture awaited, for its messages
    QTimer m_progressDelay;
    QPointer<QProgressDialog> m_progress;
    QPointer<QShortcut> m_escape;
};

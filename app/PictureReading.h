// SPDX-License-Identifier: MIT
#pragma once

#include "Recognizer.h"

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

class QWidget;

/**
 * @brief Reads the numeral in pictures given to the window, away from its interface thread.
 *
 * A worker thread of its own reads picture files with the core's reader, as quenzar-cli reads
 * them (PNG, JPEG, WebP and TIFF, a TIFF's first page, with the same bounds), turns pasted or
 * dropped pictures into pixels, and reads the pixels with the line model, which it loads for the
 * first picture and keeps for the next ones. The window stays responsive meanwhile.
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
    /// Reads the numeral in pixels, in place of the line model (tests).
    using PixelReader =
        std::function<quenzar::recognition::Reading(const quenzar::recognition::PixelView &)>;
    /// Replaces the reader of pixels for the readings started from now on; returns the previous
    /// one. An empty reader restores the line model.
    static PixelReader SetPixelReader(PixelReader reader);

    /// How long a reading runs before the progress box shows.
    static constexpr int ProgressDelayMs = 500;

    /// Readings for @p window, which parents the progress box and takes the Escape key; the
    /// box shows just under @p anchor, which it leaves in sight.
    PictureReading(QWidget *window, QWidget *anchor);
    ~PictureReading() override;

    /// Starts reading @p picture, a picture pasted or dropped as pixels.
    void readPicture(const QImage &picture);
    /// Starts reading the picture file at @p path.
    void readFile(const QString &path);
    /// Drops the reading awaited, if any: nothing of it is handed on.
    void cancel();
    /// True while a reading is awaited.
    bool busy() const { return m_current != 0; }
    /// The progress box, once it has been shown, or null.
    QProgressDialog *progressBox() const { return m_progress; }

signals:
    /// A reading complete: the numeral read in the picture.
    void pictureRead(const quenzar::recognition::Reading &reading);
    /// A picture refused: its message, in the window's language, naming the picture.
    void pictureRefused(const QString &message);

private:
    struct Job
    {
        std::uint64_t id = 0;
        QString path; ///< the file to read, or empty for picture
        QImage picture;
        PixelReader reader;
    };
    struct Outcome
    {
        quenzar::recognition::Reading reading;
        std::exception_ptr error;
    };

    void start(Job job);
    void run(const Job &job);
    quenzar::recognition::Reading readPixels(const Job &job,
                                             const quenzar::recognition::PixelView &pixels);
    bool dropped(const Job &job) const { return m_latest.load() != job.id; }
    void finish(std::uint64_t id, const Outcome &outcome);
    void showProgress();
    void endProgress();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_anchor;
    QThread m_thread;
    std::unique_ptr<QObject> m_worker; ///< lives in m_thread: the jobs run there
    /// Used in the worker thread only.
    std::unique_ptr<quenzar::recognition::Recognizer> m_recognizer;
    /// The job whose result is awaited, as the worker sees it; 0 for none.
    std::atomic<std::uint64_t> m_latest{0};
    std::uint64_t m_current = 0; ///< the job awaited, 0 for none
    std::uint64_t m_jobs = 0;    ///< jobs started so far
    QString m_currentName;       ///< the name of the picture awaited, for its messages
    QTimer m_progressDelay;
    QPointer<QProgressDialog> m_progress;
    QPointer<QShortcut> m_escape;
};

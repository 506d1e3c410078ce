// SPDX-License-Identifier: MIT
#include "PictureReading.h"

#include "ImageFile.h"
#include "PictureMessages.h"

#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include <algorithm>

using quenzar::recognition::DecodedImage;
using quenzar::recognition::PictureFault;
using quenzar::recognition::PixelView;
using quenzar::recognition::Reading;
using quenzar::recognition::RecognitionError;

namespace {

PictureReading::PixelReader &pixelReader()
{
    static PictureReading::PixelReader reader;
    return reader;
}

// The pixels of a pasted or dropped picture as the line model takes them: gray or RGBA.
QImage modelPixels(const QImage &picture)
{
    if (picture.isNull())
        throw RecognitionError(PictureFault::NoPixels);
    quenzar::recognition::CheckImageSize(std::uint64_t(picture.width()),
                                         std::uint64_t(picture.height()));
    const bool gray = picture.format() == QImage::Format_Grayscale8 ||
                      picture.format() == QImage::Format_Grayscale16;
    QImage pixels =
        picture.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888);
    if (pixels.isNull())
        throw std::bad_alloc();
    return pixels;
}

QString refusal(const QString &name, const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RecognitionError &refused) {
        return PictureRefusal(name, refused);
    } catch (const std::bad_alloc &) {
        return PictureOutOfMemory(name);
    } catch (const std::exception &failure) {
        return name + u'：' + QString::fromUtf8(failure.what());
    }
}

} // namespace

PictureReading::PixelReader PictureReading::SetPixelReader(PixelReader reader)
{
    return std::exchange(pixelReader(), std::move(reader));
}

PictureReading::PictureReading(QWidget *window, QWidget *anchor)
    : m_window(window), m_anchor(anchor), m_worker(std::make_unique<QObject>())
{
    m_thread.setObjectName(QStringLiteral("picture reading"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();

    m_progressDelay.setSingleShot(true);
    m_progressDelay.setInterval(ProgressDelayMs);
    connect(&m_progressDelay, &QTimer::timeout, this, &PictureReading::showProgress);

    // Escape cancels only while a reading runs; otherwise the window's controls keep it.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    m_escape->setContext(Qt::WindowShortcut);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, &PictureReading::cancel);
}

PictureReading::~PictureReading()
{
    cancel();
    m_thread.quit();
    m_thread.wait();
    m_worker.reset();
    delete m_progress.data();
}

void PictureReading::readPicture(const QImage &picture)
{
    m_currentName = PastedPictureName();
    start({0, QString(), picture, pixelReader()});
}

void PictureReading::readFile(const QString &path)
{
    m_currentName = QFileInfo(path).fileName();
    start({0, path, QImage(), pixelReader()});
}

void PictureReading::start(Job job)
{
    job.id = ++m_jobs;
    m_current = job.id;
    m_latest.store(job.id);
    m_escape->setEnabled(true);
    if (!m_progress || !m_progress->isVisible())
        m_progressDelay.start();
    QMetaObject::invokeMethod(
        m_worker.get(), [this, job = std::move(job)] { run(job); }, Qt::QueuedConnection);
}

void PictureReading::cancel()
{
    m_current = 0;
    m_latest.store(0);
    endProgress();
}

void PictureReading::run(const Job &job)
{
    // In the worker thread: a job replaced or cancelled before or while it ran hands nothing on.
    if (dropped(job))
        return;
    Outcome outcome;
    try {
        if (job.path.isEmpty()) {
            const QImage pixels = modelPixels(job.picture);
            const bool gray = pixels.format() == QImage::Format_Grayscale8;
            if (dropped(job))
                return;
            outcome.reading = readPixels(job, {pixels.constBits(), pixels.width(), pixels.height(),
                                               gray ? 1 : 4, std::size_t(pixels.bytesPerLine())});
        } else {
            std::vector<std::uint8_t> bytes =
                quenzar::recognition::ReadPictureFile(QFile::encodeName(job.path).toStdString());
            if (dropped(job))
                return;
            const DecodedImage image = quenzar::recognition::DecodeImageFile(bytes);
            std::vector<std::uint8_t>().swap(bytes);
            if (dropped(job))
                return;
            outcome.reading = readPixels(job, image.view());
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    if (dropped(job))
        return;
    QMetaObject::invokeMethod(
        this, [this, id = job.id, outcome = std::move(outcome)] { finish(id, outcome); },
        Qt::QueuedConnection);
}

Reading PictureReading::readPixels(const Job &job, const PixelView &pixels)
{
    if (job.reader)
        return job.reader(pixels);
    // The model stays loaded for the next picture; one that failed to load is tried again.
    if (!m_recognizer)
        m_recognizer = std::make_unique<quenzar::recognition::Recognizer>();
    return m_recognizer->Read(pixels);
}

void PictureReading::finish(std::uint64_t id, const Outcome &outcome)
{
    if (id != m_current)
        return;
    m_current = 0;
    endProgress();
    if (outcome.error)
        emit pictureRefused(refusal(m_currentName, outcome.error));
    else
        emit pictureRead(outcome.reading);
}

void PictureReading::showProgress()
{
    if (!busy() || !m_window)
        return;
    if (!m_progress) {
        m_progress = new QProgressDialog(QStringLiteral("正在讀取圖片…"), QStringLiteral("取消"), 0,
                                         0, m_window);
        m_progress->setWindowTitle(m_window->windowTitle());
        m_progress->setWindowModality(Qt::NonModal);
        // The box shows without taking the keys from the window, where typing goes on.
        m_progress->setAttribute(Qt::WA_ShowWithoutActivating);
        connect(m_progress, &QProgressDialog::canceled, this, &PictureReading::cancel);
        connect(m_progress, &QDialog::rejected, this, &PictureReading::cancel);
    }
    m_progress->reset();
    m_progress->adjustSize();
    if (m_anchor) {
        // Just under the box, so that what it holds stays in sight, and whole on its screen.
        QRect place(m_anchor->mapToGlobal(QPoint(0, m_anchor->height() + 4)), m_progress->size());
        if (const QScreen *screen = m_anchor->screen()) {
            const QRect room = screen->availableGeometry();
            place.moveLeft(std::clamp(place.left(), room.left(),
                                      std::max(room.left(), room.right() - place.width())));
            place.moveTop(std::clamp(place.top(), room.top(),
                                     std::max(room.top(), room.bottom() - place.height())));
        }
        m_progress->move(place.topLeft());
    }
    m_progress->show();
}

void PictureReading::endProgress()
{
    m_progressDelay.stop();
    if (m_escape)
        m_escape->setEnabled(false);
    if (m_progress && m_progress->isVisible())
        m_progress->reset();
}

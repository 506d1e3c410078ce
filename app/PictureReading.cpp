// SPDX-License-Identifier: MIT
#include "PictureReading.h"

#include "PictureMessages.h"
#include "model/PageReader.h"
#include "picture/ImageFile.h"

#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <cstring>

using quenzar::recognition::DecodedImage;
using quenzar::recognition::PageReading;
using quenzar::recognition::PictureFault;
using quenzar::recognition::PixelView;
using quenzar::recognition::Reading;
using quenzar::recognition::RecognitionError;

namespace {

// The pixels of a pasted or dropped picture as the line model takes them: gray or RGBA.
QImage modelPixels(const QImage &picture)
{
    // A null picture is 0 × 0; refusing it here gives it its own fault before its size is checked.
    if (picture.isNull())
        throw RecognitionError(PictureFault::NoPixels);
    quenzar::recognition::CheckImageSize(std::uint64_t(picture.width()),
                                         std::uint64_t(picture.height()));
    // 16-bit gray is reduced to 8 bits; everything that is not in one of these two formats becomes
    // RGBA. run() takes the channel count, 1 or 4, from the format chosen here.
    const bool gray = picture.format() == QImage::Format_Grayscale8 ||
                      picture.format() == QImage::Format_Grayscale16;
    QImage pixels =
        picture.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888);
    // The conversion gives a null image when memory runs out; as bad_alloc it gets the
    // out-of-memory message from refusal().
    if (pixels.isNull())
        throw std::bad_alloc();
    return pixels;
}

// A deep copy of decoded pixels, for the page view.
QImage pictureOf(const PixelView &pixels)
{
    const QImage::Format format = pixels.channels == 1   ? QImage::Format_Grayscale8
                                  : pixels.channels == 3 ? QImage::Format_RGB888
                                                         : QImage::Format_RGBA8888;
    QImage picture(pixels.width, pixels.height, format);
    if (picture.isNull())
        throw std::bad_alloc();
    // Rows are copied one at a time because the two sides pad them differently: QImage aligns each
    // line to 4 bytes, so an RGB row of 5 pixels has 15 bytes of picture in a line of 16, while
    // the source advances by its own stride.
    const std::size_t row = std::size_t(pixels.width) * std::size_t(pixels.channels);
    for (int y = 0; y < pixels.height; ++y)
        std::memcpy(picture.scanLine(y), pixels.data + std::size_t(y) * pixels.stride, row);
    return picture;
}

// Rethrows the stored exception to pick the message by its type. The error must not be null, and
// bad_alloc has to be caught before std::exception, its base class.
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

PictureReading::PictureReading(QWidget *window, QWidget *anchor, Readers readers)
    : m_window(window), m_anchor(anchor), m_worker(std::make_unique<QObject>()),
      m_readers(std::move(readers))
{
    m_thread.setObjectName(QStringLiteral("picture reading"));
    // Calls queued to the worker run in m_thread, while this object stays in the thread that made
    // it and emits its signals there. The worker has no parent, since Qt does not move an object
    // that has one.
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
    // The order matters. Cancelling first marks the running job as unwanted, quit() ends the event
    // loop once that job returns, and wait() blocks until then, because the job uses this object's
    // members. Only after that is the worker deleted. A reading still awaited emits cancelled()
    // from here.
    cancel();
    m_thread.quit();
    m_thread.wait();
    m_worker.reset();
    delete m_progress.data();
}

void PictureReading::readPicture(const QImage &picture)
{
    m_currentName = PastedPictureName();
    m_currentPath.clear();
    // The id 0 is a placeholder that start() replaces. The readers are copied into the job, so the
    // worker uses the job's own.
    start({0, QString(), picture, m_readers.line, m_readers.page, false, {}});
}

void PictureReading::readPictureData(const QByteArray &bytes)
{
    m_currentName = PastedPictureName();
    m_currentPath.clear();
    // No data is an empty file, refused as one.
    start({0, QString(), QImage(), m_readers.line, m_readers.page, false,
           bytes.isNull() ? QByteArray("") : bytes});
}

void PictureReading::readFile(const QString &path, bool asPage)
{
    m_currentName = QFileInfo(path).fileName();
    m_currentPath = path;
    start({0, path, QImage(), m_readers.line, m_readers.page, asPage, {}});
}

void PictureReading::start(Job job)
{
    // Starting replaces the reading awaited, without cancelled() for it. m_current is compared in
    // finish() and progressed(); m_latest is atomic, so it can be read across threads. In both, 0
    // means that nothing is awaited.
    job.id = ++m_jobs;
    m_current = job.id;
    m_latest.store(job.id);
    m_escape->setEnabled(true);
    // A box still up from the replaced reading stays up; otherwise the delay starts afresh.
    if (!m_progress || !m_progress->isVisible())
        m_progressDelay.start();
    // Queued jobs run one after another in the worker thread, so a new job waits until the one
    // before it has returned, and two never share the models at once.
    QMetaObject::invokeMethod(
        m_worker.get(), [this, job = std::move(job)] { run(job); }, Qt::QueuedConnection);
}

void PictureReading::cancel()
{
    // Dismissing the progress box can arrive here through both of its signals; only the call that
    // finds a reading awaited emits cancelled(). readingEnded() does not follow a cancel.
    const bool awaited = m_current != 0;
    m_current = 0;
    m_latest.store(0);
    endProgress();
    if (awaited)
        emit cancelled();
}

void PictureReading::run(const Job &job)
{
    // In the worker thread: a job replaced or cancelled before or while it ran hands nothing on.
    if (dropped(job))
        return;
    Outcome outcome;
    try {
        // Null data, not merely empty data, marks a job of pixels. That is why readPictureData()
        // swaps null bytes for an empty, non-null array: it must reach the decoder below.
        if (job.path.isEmpty() && job.data.isNull()) {
            const QImage pixels = modelPixels(job.picture);
            const bool gray = pixels.format() == QImage::Format_Grayscale8;
            if (dropped(job))
                return;
            // The view points into the converted pixels, which live until readPages() returns; the
            // page view is given the picture as it came.
            readPages(
                job,
                {{pixels.constBits(), pixels.width(), pixels.height(), gray ? 1 : 4,
                  std::size_t(pixels.bytesPerLine())}},
                [&](std::size_t) { return job.picture; }, outcome);
        } else {
            std::vector<std::uint8_t> bytes;
            if (!job.path.isEmpty())
                bytes = quenzar::recognition::ReadPictureFile(
                    QFile::encodeName(job.path).toStdString());
            if (dropped(job))
                return;
            const std::vector<DecodedImage> images = quenzar::recognition::DecodeImagePages(
                job.path.isEmpty() ? std::span<const std::uint8_t>(
                                         reinterpret_cast<const std::uint8_t *>(job.data.data()),
                                         std::size_t(job.data.size()))
                                   : std::span<const std::uint8_t>(bytes));
            // Swapping with a temporary frees the file's bytes before the models run; clear()
            // would keep the memory.
            std::vector<std::uint8_t>().swap(bytes);
            if (dropped(job))
                return;
            // The views refer to the decoded images, which therefore have to outlive the call
            // below.
            std::vector<PixelView> views;
            for (const DecodedImage &image : images)
                views.push_back(image.view());
            readPages(
                job, views, [&](std::size_t page) { return pictureOf(views[page]); }, outcome);
        }
    } catch (const quenzar::recognition::PageReadingCancelled &) {
        // Caught ahead of the general handler, which would report a cancelled reading as a refused
        // picture.
        return;
    } catch (...) {
        // No exception may leave a call run by the event loop, so it travels to finish() as a
        // pointer.
        outcome.error = std::current_exception();
    }
    if (dropped(job))
        return;
    // The job can still be replaced while this call waits in the queue, so finish() compares the
    // id again.
    QMetaObject::invokeMethod(
        this, [this, id = job.id, outcome = std::move(outcome)] { finish(id, outcome); },
        Qt::QueuedConnection);
}

// Runs in the worker thread, so loading the models on first use does not hold up the window.
quenzar::recognition::PageReader &PictureReading::pageReader()
{
    // The models stay loaded for the next picture; a model that failed to load is tried again.
    if (!m_reader)
        m_reader = std::make_unique<quenzar::recognition::PageReader>();
    return *m_reader;
}

PageReading PictureReading::readPage(const Job &job, const PixelView &pixels)
{
    const quenzar::recognition::PageProgress progress = [this, &job](std::size_t done,
                                                                     std::size_t total) {
        if (dropped(job))
            return false;
        // The id is copied because the job may be gone by the time the queued call runs.
        QMetaObject::invokeMethod(
            this, [this, id = job.id, done, total] { progressed(id, done, total); },
            Qt::QueuedConnection);
        return true;
    };
    if (job.pageReader)
        return job.pageReader(pixels, progress);
    return pageReader().Read(pixels, progress);
}

void PictureReading::readPages(const Job &job, const std::vector<PixelView> &pages,
                               const std::function<QImage(std::size_t)> &picture, Outcome &outcome)
{
    // With only a reader of lines in place of the models, every picture is one line.
    if (job.reader && !job.pageReader) {
        // Only the first picture is read, and outcome.pages stays empty, which finish() takes as a
        // line.
        outcome.reading = job.reader(pages.front());
        return;
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PixelView &pixels = pages[i];
        PageReading reading = readPage(job, pixels);
        // A reader may return normally although its job was dropped meanwhile; throwing ends the
        // remaining pages too.
        if (dropped(job))
            throw quenzar::recognition::PageReadingCancelled();
        // The core tells a cut line from a page: a cut line goes to the box, as a line.
        if (!job.asPage && pages.size() == 1 &&
            reading.kind == quenzar::recognition::PictureKind::Line) {
            if (reading.amounts.empty())
                throw RecognitionError(PictureFault::NoNumeral);
            outcome.reading = std::move(reading.amounts.front().reading);
            return;
        }
        // The picture is copied only here, so a cut line never pays for it. Should a later page
        // throw, finish() reports the error and none of the pages.
        outcome.pages.push_back({picture(i), std::move(reading)});
    }
}

void PictureReading::progressed(std::uint64_t id, std::size_t done, std::size_t total)
{
    if (id != m_current || !m_progress || !m_progress->isVisible())
        return;
    // Below int's range, whatever the count of model runs.
    const int most = int(std::min<std::size_t>(total, 1'000'000));
    m_progress->setMaximum(most);
    m_progress->setValue(int(std::min<std::size_t>(done, std::size_t(most))));
}

void PictureReading::finish(std::uint64_t id, const Outcome &outcome)
{
    if (id != m_current)
        return;
    // Cleared before the signals, so a receiver that calls cancel() does not get cancelled() for a
    // finished reading.
    m_current = 0;
    endProgress();
    if (outcome.error) {
        emit pictureRefused(refusal(m_currentName, outcome.error));
    } else if (outcome.pages.empty()) {
        emit pictureRead(outcome.reading);
    } else {
        const std::size_t count = outcome.pages.size();
        for (std::size_t i = 0; i < count; ++i) {
            // Page 2 of a three-page file is named with （第 2 頁，共 3 頁） after the file's name and
            // carries no path; a single page keeps both as they are.
            const QString name = count == 1 ? m_currentName
                                            : QStringLiteral("%1（第 %2 頁，共 %3 頁）")
                                                  .arg(m_currentName)
                                                  .arg(i + 1)
                                                  .arg(count);
            emit pageRead(name, count == 1 ? m_currentPath : QString(), outcome.pages[i].picture,
                          outcome.pages[i].reading);
        }
    }
    emit readingEnded();
}

void PictureReading::showProgress()
{
    if (!busy() || !m_window)
        return;
    // Made once and reused. The range 0 to 0 shows a busy bar until progressed() sets a maximum.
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
    // The size has to be settled before the placing below uses it.
    m_progress->adjustSize();
    if (m_anchor) {
        // Just under the box, so that what it holds stays in sight, and whole on its screen.
        QRect place(m_anchor->mapToGlobal(QPoint(0, m_anchor->height() + 4)), m_progress->size());
        if (const QScreen *screen = m_anchor->screen()) {
            const QRect room = screen->availableGeometry();
            // On a screen spanning 0 to 1919, a box 300 wide starts at 1619 at most. The inner max
            // keeps the upper bound from falling below the lower one, which std::clamp requires,
            // when the box is wider than the screen.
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
    // Stopping the delay keeps the box from appearing for a reading that ended before it ran out.
    m_progressDelay.stop();
    if (m_escape)
        m_escape->setEnabled(false);
    if (m_progress && m_progress->isVisible())
        m_progress->reset();
}

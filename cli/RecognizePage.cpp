// SPDX-License-Identifier: MIT
#include "Commands.h"
#include "PageOutput.h"

#include "Utf8.h"
#include "document/PageDocuments.h"
#include "hand/Hand.h"
#include "model/ModelFiles.h"
#include "model/PageReader.h"
#include "picture/ImageFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenzar::cli {

namespace {

using recognition::PageResult;
using recognition::RecognitionError;

constexpr std::string_view StandardInputName = "-";
// Each worker holds its own models and up to a page's pixels: a few are enough for two or four
// cores, and more would only cost memory.
constexpr unsigned MostWorkers = 4;

void setFailure(PageResult &page, const RecognitionError &error)
{
    page.error = error.what();
    page.errorCode = error.code();
}

// Reads every page of the file @p name with @p reader, made on first use. Standard input is
// read by one worker at a time.
PictureResult readFile(std::string_view name, std::unique_ptr<recognition::PageReader> &reader,
                       std::mutex &standardInput, bool keepPixels,
                       const recognition::hand::Hand *hand)
{
    PictureResult result;
    // The documents name the picture byte for byte, escaped as each format's syntax needs.
    const std::string shown(name);
    const auto failed = [&](const RecognitionError &error) {
        PageResult page;
        page.file = shown;
        setFailure(page, error);
        result.pages.assign(1, std::move(page));
        result.read.assign(1, false);
    };
    try {
        if (!reader)
            reader = std::make_unique<recognition::PageReader>();
        std::vector<std::uint8_t> bytes;
        if (name == StandardInputName) {
            const std::lock_guard lock(standardInput);
            bytes = recognition::ReadPictureDescriptor(STDIN_FILENO);
        } else {
            bytes = recognition::ReadPictureFile(std::string(name));
        }
        result.jpeg = bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
        if (keepPixels)
            result.resolution = pdf::PictureResolution(bytes);
        std::vector<recognition::DecodedImage> images = recognition::DecodeImagePages(bytes);
        bytes = {};
        const int count = static_cast<int>(images.size());
        for (int i = 0; i < count; ++i) {
            PageResult page;
            page.file = shown;
            page.page = i + 1;
            page.pageCount = count;
            bool read = false;
            try {
                page.reading = reader->Read(images[std::size_t(i)].view());
                if (hand)
                    page.reading =
                        hand->Read(images[std::size_t(i)].view(), std::move(page.reading));
                read = true;
                if (page.reading.amounts.empty())
                    setFailure(page, RecognitionError(recognition::PictureFault::NoNumeral));
            } catch (const RecognitionError &error) {
                setFailure(page, error);
            } catch (const std::bad_alloc &) {
                setFailure(page, RecognitionError(recognition::PictureFault::NotEnoughMemory));
            }
            // Each page's pixels go as soon as it is read, unless the output shows them.
            if (keepPixels)
                result.pixels.push_back(std::move(images[std::size_t(i)]));
            images[std::size_t(i)] = {};
            result.pages.push_back(std::move(page));
            result.read.push_back(read);
        }
    } catch (const RecognitionError &error) {
        failed(error);
    } catch (const std::bad_alloc &) {
        // One picture too large for the memory left: the others are still read.
        failed(RecognitionError(recognition::PictureFault::NotEnoughMemory));
    } catch (const std::exception &error) {
        // Anything else the models throw ends this picture, not the worker.
        PageResult page;
        page.file = shown;
        page.error = error.what();
        page.errorCode = "picture-unknown";
        result.pages.assign(1, std::move(page));
        result.read.assign(1, false);
    }
    return result;
}

// The progress line on standard error, while a run on a terminal lasts over a second.
class ProgressLine
{
public:
    explicit ProgressLine(std::size_t total)
        : m_total(total), m_start(std::chrono::steady_clock::now()),
          m_terminal(::isatty(STDERR_FILENO) == 1)
    {
    }
    ~ProgressLine() { clear(); }

    void show(std::size_t done)
    {
        if (!m_terminal || std::chrono::steady_clock::now() - m_start < std::chrono::seconds(1))
            return;
        std::string line = "\rquenzar-cli: " + std::to_string(done) + " of " +
                           std::to_string(m_total) + " pictures read\x1b[K";
        if (m_shown && line == m_line)
            return;
        std::fwrite(line.data(), 1, line.size(), stderr);
        m_line = std::move(line);
        std::fflush(stderr);
        m_shown = true;
    }

    /// Takes the line away, before a message or at the end.
    void clear()
    {
        if (!m_shown)
            return;
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        m_shown = false;
    }

private:
    std::size_t m_total;
    std::chrono::steady_clock::time_point m_start;
    bool m_terminal;
    bool m_shown = false;
    std::string m_line;
};

} // namespace

void ReadPicturesInOrder(std::span<char *const> files, bool keepPixels,
                         const std::function<bool(std::size_t, PictureResult &)> &each,
                         const recognition::hand::Hand *hand)
{
    const std::size_t count = files.size();
    std::vector<PictureResult> results(count);
    std::mutex lock;
    std::condition_variable finished;
    std::mutex standardInput;
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> stop = false;

    // A worker starts a picture only a few ahead of the one written next: a slow picture holds
    // back the results behind it, never more than this many, whatever the count of pictures.
    std::size_t written = 0;
    std::size_t lead = 1;
    std::condition_variable room;
    const auto work = [&] {
        // Not thread-safe: each worker has its own models.
        std::unique_ptr<recognition::PageReader> reader;
        for (;;) {
            const std::size_t i = next++;
            if (i >= count || stop)
                return;
            {
                std::unique_lock guard(lock);
                room.wait(guard, [&] { return stop || i < written + lead; });
            }
            if (stop)
                return;
            PictureResult result = readFile(files[i], reader, standardInput, keepPixels, hand);
            const std::lock_guard guard(lock);
            results[i] = std::move(result);
            results[i].done = true;
            finished.notify_all();
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workerCount = std::min<std::size_t>(count, std::min(cores, MostWorkers));
    lead = 2 * std::max<std::size_t>(1, workerCount);
    // The pages side by side and the model's threads inside each share the cores.
    recognition::SetModelThreads(int(cores / std::max<std::size_t>(1, workerCount)));
    std::vector<std::jthread> workers;
    workers.reserve(workerCount);
    {
        // The workers never take the signals that end a run: this thread takes them, between
        // the pictures it writes.
        const HeldSignals held;
        for (std::size_t i = 0; i < workerCount; ++i)
            workers.emplace_back(work);
    }
    // However this function is left, the workers take no further file before they are joined.
    struct StopWorkers
    {
        std::atomic<bool> &stop;
        std::mutex &lock;
        std::condition_variable &room;
        ~StopWorkers()
        {
            const std::lock_guard guard(lock);
            stop = true;
            room.notify_all();
        }
    } stopWorkers{stop, lock, room};

    ProgressLine progress(count);
    for (std::size_t i = 0; i < count; ++i) {
        PictureResult result;
        {
            std::unique_lock guard(lock);
            while (!results[i].done) {
                guard.unlock();
                progress.show(i);
                guard.lock();
                finished.wait_for(guard, std::chrono::milliseconds(200),
                                  [&] { return results[i].done; });
            }
            result = std::move(results[i]);
            results[i] = {};
            written = i + 1;
            room.notify_all();
        }
        progress.clear();
        if (!each(i, result)) {
            stop = true;
            break;
        }
    }
}

std::string MissingPlaceModel()
{
    try {
        recognition::FindModelFile("suzhou-lines.onnx");
    } catch (const RecognitionError &) {
        // Every picture says why the line model is missing.
        return {};
    }
    try {
        recognition::FindModelFile("suzhou-places.onnx");
    } catch (const RecognitionError &error) {
        return "the place model cannot be loaded: " + error.detail() +
               "; the amounts' values are left unknown";
    }
    return {};
}

void RecognizePages(Session &session, std::span<char *const> files, const PageOptions &options)
{
    if (const std::string missing = MissingPlaceModel(); !missing.empty())
        session.report({}, missing);
    PageOutput output(session, options);
    if (!output.open())
        return;
    ReadPicturesInOrder(
        files, options.format == PageFormat::Pdf,
        [&](std::size_t i, PictureResult &result) { return output.picture(files[i], result); },
        options.hand.get());
    output.finish();
}

} // namespace quenzar::cli

// SPDX-License-Identifier: MIT
#include "Commands.h"

#include "picture/ImageFile.h"
#include "document/PageDocuments.h"
#include "model/PageReader.h"
#include "Utf8.h"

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

// What one file gave: a result a page, or a single one holding why it was not read.
struct FileResult
{
    std::vector<PageResult> pages;
    // Whether each page was read (true also for a page with no amount, whose document is
    // written all the same).
    std::vector<bool> read;
    bool done = false;
};

void setFailure(PageResult &page, const RecognitionError &error)
{
    page.error = error.what();
    page.errorCode = error.code();
}

// Reads every page of the file @p name with @p reader, made on first use. Standard input is
// read by one worker at a time.
FileResult readFile(std::string_view name, std::unique_ptr<recognition::PageReader> &reader,
                    std::mutex &standardInput)
{
    FileResult result;
    const std::string shown = EscapedText(name);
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
                read = true;
                if (page.reading.amounts.empty())
                    setFailure(page, RecognitionError(recognition::PictureFault::NoNumeral));
            } catch (const RecognitionError &error) {
                setFailure(page, error);
            } catch (const std::bad_alloc &) {
                setFailure(page, RecognitionError(recognition::PictureFault::NotEnoughMemory));
            }
            // Each page's pixels go as soon as it is read.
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

// The file name that --output gives @p file: its last part without its extension, "stdin" for
// standard input.
std::string documentStem(std::string_view file)
{
    if (file == StandardInputName)
        return "stdin";
    const std::size_t slash = file.find_last_of('/');
    std::string_view stem = slash == std::string_view::npos ? file : file.substr(slash + 1);
    const std::size_t dot = stem.find_last_of('.');
    if (dot != std::string_view::npos && dot != 0)
        stem = stem.substr(0, dot);
    return std::string(stem);
}

std::string_view documentExtension(PageFormat format)
{
    switch (format) {
    case PageFormat::Text:
        return ".txt";
    case PageFormat::Json:
        return ".json";
    case PageFormat::Csv:
        return ".csv";
    case PageFormat::PageXml:
    case PageFormat::Alto:
        return ".xml";
    }
    return {};
}

std::string documentName(std::string_view file, int page, PageFormat format)
{
    std::string name = documentStem(file);
    if (page > 1)
        name += '-' + std::to_string(page);
    name += documentExtension(format);
    return name;
}

// The document of one page in @p format.
std::string pageDocument(const PageResult &page, PageFormat format)
{
    std::string document;
    switch (format) {
    case PageFormat::Text:
        recognition::AppendPageText(document, page);
        break;
    case PageFormat::Json:
        recognition::AppendPageJson(document, page);
        break;
    case PageFormat::Csv:
        document = recognition::PageCsvDocument(std::span(&page, 1));
        break;
    case PageFormat::PageXml:
        document = recognition::PageXmlDocument(page);
        break;
    case PageFormat::Alto:
        document = recognition::AltoDocument(page);
        break;
    }
    return document;
}

// Writes @p bytes to @p path, replacing a file left by an earlier run; the errno on failure.
int writeFile(const std::string &path, std::string_view bytes)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return errno;
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(descriptor);
            return error;
        }
        bytes.remove_prefix(std::size_t(written));
    }
    return ::close(descriptor) == 0 ? 0 : errno;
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

std::optional<std::string> PageOutputClash(std::span<char *const> files, PageFormat format)
{
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (documentName(files[i], 1, format) == documentName(files[j], 1, format))
                return documentName(files[i], 1, format);
        }
    }
    return std::nullopt;
}

void RecognizePages(Session &session, std::span<char *const> files, const PageOptions &options)
{
    const std::size_t count = files.size();
    std::vector<FileResult> results(count);
    std::mutex lock;
    std::condition_variable finished;
    std::mutex standardInput;
    std::atomic<std::size_t> next = 0;
    std::atomic<bool> stop = false;

    const auto work = [&] {
        // Not thread-safe: each worker has its own models.
        std::unique_ptr<recognition::PageReader> reader;
        for (;;) {
            const std::size_t i = next++;
            if (i >= count || stop)
                return;
            FileResult result = readFile(files[i], reader, standardInput);
            const std::lock_guard guard(lock);
            results[i] = std::move(result);
            results[i].done = true;
            finished.notify_all();
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workerCount = std::min<std::size_t>(count, std::min(cores, MostWorkers));
    std::vector<std::jthread> workers;
    workers.reserve(workerCount);
    for (std::size_t i = 0; i < workerCount; ++i)
        workers.emplace_back(work);
    // However this function is left, the workers take no further file before they are joined.
    struct StopWorkers
    {
        std::atomic<bool> &stop;
        ~StopWorkers() { stop = true; }
    } stopWorkers{stop};

    ProgressLine progress(count);
    std::set<std::string> written;
    const bool toFiles = !options.outputDirectory.empty();
    if (options.format == PageFormat::Csv && !toFiles)
        session.out.write(recognition::PageCsvHeader());

    for (std::size_t i = 0; i < count; ++i) {
        FileResult result;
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
        }
        progress.clear();
        const std::string_view name = files[i];
        for (std::size_t p = 0; p < result.pages.size(); ++p) {
            const PageResult &page = result.pages[p];
            const std::string where =
                page.pageCount > 1 ? "%s: page " + std::to_string(page.page) + ": " : "%s: ";
            if (!page.error.empty())
                session.report({}, where + page.error, name);
            if (toFiles) {
                if (!result.read[p])
                    continue;
                const std::string document = documentName(name, page.page, options.format);
                const std::string path = options.outputDirectory + '/' + document;
                if (!written.insert(document).second) {
                    session.report(
                        {}, where + "not written: an earlier picture was written as " + path, name);
                    continue;
                }
                if (const int error = writeFile(path, pageDocument(page, options.format)))
                    session.report({}, where + "cannot write " + path + ": " + std::strerror(error),
                                   name);
                continue;
            }
            switch (options.format) {
            case PageFormat::Text:
            case PageFormat::Json:
                session.out.write(pageDocument(page, options.format));
                break;
            case PageFormat::Csv: {
                // One header for the whole run, written first.
                std::string rows;
                recognition::AppendPageCsv(rows, page);
                session.out.write(rows);
                break;
            }
            case PageFormat::PageXml:
            case PageFormat::Alto:
                // One document on standard output: a file of several pages needs --output.
                if (page.pageCount > 1) {
                    if (p == 0)
                        session.report({},
                                       "%s: holds " + std::to_string(page.pageCount) +
                                           " pages, each its own document: give --output "
                                           "DIR",
                                       name);
                } else if (result.read[p]) {
                    session.out.write(pageDocument(page, options.format));
                }
                break;
            }
        }
        if (session.out.failed())
            stop = true;
        if (stop)
            break;
    }
}

} // namespace quenzar::cli

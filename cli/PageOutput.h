// SPDX-License-Identifier: MIT
#pragma once

#include "Commands.h"
#include "document/PageDocuments.h"
#include "picture/ImageFile.h"

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenzar {
class ExportFileWriter;
}

#include "pdf/SearchablePdf.h"

namespace quenzar::cli {

/// The extension of a document of @p format in an --output folder: ".txt", ".xml" ...
std::string_view PageDocumentExtension(PageFormat format);

/// What one picture file gave: a result a page, or a single one holding why it was not read.
struct PictureResult
{
    std::vector<recognition::PageResult> pages;
    /// Whether each page was read (true also for a page with no amount, whose document is
    /// written all the same).
    std::vector<bool> read;
    /// Each page's pixels, kept for the formats that show the picture (PDF); else empty.
    std::vector<recognition::DecodedImage> pixels;
    /// Whether the file was a JPEG, whose pixels a PDF keeps as a JPEG again.
    bool jpeg = false;
    /// The pixels an inch that the file states, for the size of a PDF's page.
    std::optional<pdf::Resolution> resolution;
    bool done = false;
};

/**
 * @brief Holds SIGINT, SIGTERM and SIGHUP back while it lives, in this thread and in the threads
 * it starts, so that a picture's output is written whole before one of them ends the process.
 */
class HeldSignals
{
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals &) = delete;
    HeldSignals &operator=(const HeldSignals &) = delete;

private:
    sigset_t m_previous;
};

/**
 * @brief Where recognize --page writes what it reads, picture by picture in the order given:
 * standard output, flushed after each picture; one file that every page goes to, replaced whole
 * once the last is in; or a folder of one document a page (one PDF a picture file), each
 * replaced whole.
 */
class PageOutput
{
public:
    PageOutput(Session &session, const PageOptions &options);
    ~PageOutput();
    PageOutput(const PageOutput &) = delete;
    PageOutput &operator=(const PageOutput &) = delete;

    /// Opens the output file, if there is one; false (with a message) when it cannot be made.
    bool open();
    /// Writes what the file @p name gave, and names its failures; false when nothing more can
    /// be written.
    bool picture(std::string_view name, PictureResult &result);
    /// Puts the output file in place; false (with a message) when that fails.
    bool finish();

private:
    // Where the document of @p page of the file @p name goes in the output folder.
    std::string documentPath(std::string_view name, int page) const;
    void writeDocument(std::string_view name, const std::string &document, std::string_view where,
                       int page);
    bool writeStream(const std::string &bytes);

    Session &m_session;
    PageOptions m_options;
    std::unique_ptr<ExportFileWriter> m_file;
    std::unique_ptr<pdf::SearchablePdf> m_pdf;
    std::set<std::string> m_written;
    bool m_holdSignals = false;
    bool m_headerWritten = false;
    bool m_anyPage = false;
};

/// The name of the document of @p page of the picture file @p file in an output folder:
/// NAME.EXT, NAME-2.EXT for a further page (a PDF a file).
std::string PageDocumentName(std::string_view file, int page, PageFormat format);

/// Without the place model (but with the line model), why every value is left unknown; else
/// empty. Said once a run, which then fails, though the digits are written.
std::string MissingPlaceModel();

/**
 * @brief Reads each picture file of @p files ("-" standard input) on a few threads, each with
 * its own models, and hands each one's result to @p each in the order of @p files, as soon as it
 * and those before it are read; @p each returning false ends the run. With @p keepPixels the
 * results hold their pages' pixels. With @p hand each page is read with that ledger's hand.
 */
void ReadPicturesInOrder(std::span<char *const> files, bool keepPixels,
                         const std::function<bool(std::size_t, PictureResult &)> &each,
                         const recognition::hand::Hand *hand = nullptr);

} // namespace quenzar::cli

// SPDX-License-Identifier: MIT
#include "PageOutput.h"

#include "ExportFile.h"
#include "Utf8.h"
#include "pdf/SearchablePdf.h"

#include <csignal>
#include <cstring>
#include <new>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenzar::cli {

namespace {

using recognition::PageResult;

constexpr std::string_view StandardInputName = "-";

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

} // namespace

std::string_view PageDocumentExtension(PageFormat format)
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
    case PageFormat::Hocr:
        return ".hocr";
    case PageFormat::Pdf:
        return ".pdf";
    }
    return {};
}

namespace {

// A PDF is one file a picture file, its pages in it; the other formats a document a page.
std::string documentName(std::string_view file, int page, PageFormat format)
{
    std::string name = documentStem(file);
    if (page > 1 && format != PageFormat::Pdf)
        name += '-' + std::to_string(page);
    name += PageDocumentExtension(format);
    return name;
}

// The document of one page in @p format, written to @p path (empty for standard output), the
// picture named relative to its folder.
std::string pageDocument(const PageResult &page, const PageOptions &options,
                         const std::string &path, bool alone)
{
    recognition::DocumentOptions document;
    document.pageVersion = options.pageVersion;
    document.altoVersion = options.altoVersion;
    document.outputPath = path;
    std::string bytes;
    switch (options.format) {
    case PageFormat::Text:
        recognition::AppendPageText(bytes, page);
        break;
    case PageFormat::Json:
        recognition::AppendPageJson(bytes, page);
        break;
    case PageFormat::Csv:
        // A file of its own has its header; in a stream, the run's one header comes first.
        if (alone)
            bytes = recognition::PageCsvDocument(std::span(&page, 1));
        else
            recognition::AppendPageCsv(bytes, page);
        break;
    case PageFormat::PageXml:
        bytes = recognition::PageXmlDocument(page, document);
        break;
    case PageFormat::Alto:
        bytes = recognition::AltoDocument(page, document);
        break;
    case PageFormat::Hocr:
        bytes = recognition::HocrDocument(page, document);
        break;
    case PageFormat::Pdf:
        break;
    }
    return bytes;
}

sigset_t heldSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, signal);
    return set;
}

std::string creator()
{
    return "Quenzar " QUENZAR_VERSION;
}

} // namespace

HeldSignals::HeldSignals()
{
    const sigset_t set = heldSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
}

HeldSignals::~HeldSignals()
{
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

std::string PageDocumentName(std::string_view file, int page, PageFormat format)
{
    return documentName(file, page, format);
}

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

PageOutput::PageOutput(Session &session, const PageOptions &options)
    : m_session(session), m_options(options)
{
    // Into a file, an interrupt waits for the picture's output to be written whole; a pipe or a
    // terminal, whose reader may stop reading, never holds one back.
    struct stat status;
    m_holdSignals = !options.outputFile.empty() || !options.outputDirectory.empty() ||
                    (::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode));
}

PageOutput::~PageOutput() = default;

bool PageOutput::open()
{
    if (m_options.outputFile.empty() && m_options.outputDirectory.empty())
        return true;
    // An interrupted run leaves no temporary file, and every file as it was or whole.
    RemoveTemporaryOnSignals();
    if (m_options.outputFile.empty())
        return true;
    try {
        m_file = std::make_unique<ExportFileWriter>(NativePath{m_options.outputFile});
    } catch (const ExportError &error) {
        m_session.report({}, error.pattern(), m_options.outputFile);
        return false;
    }
    return true;
}

bool PageOutput::writeStream(const std::string &bytes)
{
    if (bytes.empty())
        return true;
    if (m_file) {
        try {
            m_file->write(bytes);
        } catch (const ExportError &error) {
            m_session.report({}, error.pattern(), m_options.outputFile);
            m_file.reset();
            return false;
        }
        return true;
    }
    m_session.out.write(bytes);
    return !m_session.out.failed();
}

std::string PageOutput::documentPath(std::string_view name, int page) const
{
    return m_options.outputDirectory + '/' + documentName(name, page, m_options.format);
}

void PageOutput::writeDocument(std::string_view name, const std::string &document,
                               std::string_view where, int page)
{
    const std::string file = documentName(name, page, m_options.format);
    const std::string path = documentPath(name, page);
    if (!m_written.insert(file).second) {
        m_session.report(
            {}, std::string(where) + "not written: an earlier picture was written as " + path,
            name);
        return;
    }
    try {
        WriteExportFile(NativePath{path}, document);
    } catch (const ExportError &error) {
        m_session.report({}, error.pattern(), path);
    }
}

bool PageOutput::picture(std::string_view name, PictureResult &result)
{
    const bool toFolder = !m_options.outputDirectory.empty();
    const bool pdf = m_options.format == PageFormat::Pdf;
    const bool xml = m_options.format == PageFormat::PageXml ||
                     m_options.format == PageFormat::Alto || m_options.format == PageFormat::Hocr;
    std::string stream;
    if (m_options.format == PageFormat::Csv && !toFolder && !m_headerWritten) {
        stream = recognition::PageCsvHeader();
        m_headerWritten = true;
    }
    // A PDF of this picture alone, for a folder; the run's one PDF otherwise.
    std::unique_ptr<pdf::SearchablePdf> own;
    for (std::size_t p = 0; p < result.pages.size(); ++p) {
        const PageResult &page = result.pages[p];
        const std::string where =
            page.pageCount > 1 ? "%s: page " + std::to_string(page.page) + ": " : "%s: ";
        if (!page.error.empty())
            m_session.report({}, where + page.error, name);
        // A page not read has a JSON object of its error in a stream, and nothing else.
        if (!result.read[p] && (toFolder || pdf || xml))
            continue;
        if (pdf) {
            try {
                pdf::SearchablePdf *target = nullptr;
                if (toFolder) {
                    if (!own)
                        own = std::make_unique<pdf::SearchablePdf>(creator());
                    target = own.get();
                } else {
                    if (!m_pdf)
                        m_pdf = std::make_unique<pdf::SearchablePdf>(creator());
                    target = m_pdf.get();
                }
                if (p < result.pixels.size()) {
                    target->AddPage(result.pixels[p].view(), page.reading,
                                    result.jpeg ? pdf::SearchablePdf::Pixels::Jpeg
                                                : pdf::SearchablePdf::Pixels::Lossless,
                                    result.resolution);
                    m_anyPage = m_anyPage || !toFolder;
                }
            } catch (const pdf::PdfError &error) {
                m_session.report({}, where + error.what(), name);
            } catch (const std::bad_alloc &) {
                m_session.report({}, where + "not enough memory", name);
            }
            continue;
        }
        if (toFolder) {
            writeDocument(name, pageDocument(page, m_options, documentPath(name, page.page), true),
                          where, page.page);
            continue;
        }
        // One XML document a file or standard output: a picture of several pages needs a folder.
        if (xml && page.pageCount > 1) {
            if (p == 0)
                m_session.report({},
                                 "%s: holds " + std::to_string(page.pageCount) +
                                     " pages, each its own document: give --output DIR/",
                                 name);
            continue;
        }
        stream += pageDocument(page, m_options, m_options.outputFile, false);
    }
    result.pixels.clear();
    if (own && own->pages() > 0) {
        try {
            const std::string document = own->Bytes();
            own.reset();
            writeDocument(name, document, "%s: ", 1);
        } catch (const pdf::PdfError &error) {
            m_session.report({}, std::string("%s: ") + error.what(), name);
        }
    }
    if (stream.empty())
        return true;
    m_anyPage = true;
    // The picture's output whole, then flushed: a reader sees it at once, and a signal that
    // would end the run waits until it is written.
    std::optional<HeldSignals> held;
    if (m_holdSignals)
        held.emplace();
    if (!writeStream(stream))
        return false;
    if (!m_file)
        m_session.out.flush();
    return !m_session.out.failed();
}

bool PageOutput::finish()
{
    if (m_pdf && m_pdf->pages() > 0) {
        std::string bytes;
        try {
            bytes = m_pdf->Bytes();
        } catch (const pdf::PdfError &error) {
            m_session.report({}, error.what());
            return false;
        }
        m_pdf.reset();
        std::optional<HeldSignals> held;
        if (m_holdSignals)
            held.emplace();
        if (!writeStream(bytes))
            return false;
    }
    if (!m_file)
        return true;
    // A PDF with no page, or an XML document that was not read, is no file.
    const bool nothing =
        (m_options.format == PageFormat::Pdf || m_options.format == PageFormat::PageXml ||
         m_options.format == PageFormat::Alto || m_options.format == PageFormat::Hocr) &&
        !m_anyPage;
    if (nothing) {
        m_file.reset();
        return true;
    }
    if (m_options.format == PageFormat::Csv && !m_headerWritten &&
        !writeStream(recognition::PageCsvHeader()))
        return false;
    try {
        const HeldSignals held;
        m_file->finish();
    } catch (const ExportError &error) {
        m_session.report({}, error.pattern(), m_options.outputFile);
        m_file.reset();
        return false;
    }
    m_file.reset();
    return true;
}

} // namespace quenzar::cli

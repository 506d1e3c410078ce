// SPDX-License-Identifier: MIT
#include "Commands.h"
#include "PageOutput.h"

#include "ExportFile.h"

#include "Utf8.h"
#include "Utf8Text.h"
#include "document/PageDocuments.h"
#include "model/PageReader.h"
#include "picture/ImageFile.h"

#include <memory>
#include <new>
#include <optional>

#include <unistd.h>

namespace quenzar::cli {

namespace {

using recognition::Reading;
using recognition::RecognitionError;

// Reads pictures one after another on the calling thread and gives each one a record, whether or
// not it could be read. A picture passes through reading, decoding and the recognizer; its outcome
// is a page, a single reading or a failure text, and these are then turned into JSON or plain
// text. The record goes to a folder, to one output file or to standard output, in the order of the
// pictures given. A failed picture is reported through the session and the loop goes on, while a
// failed write to the one output file ends the run.
constexpr std::string_view StandardInputName = "-";

// Builds one object on a line of its own, such as {"file":"a.png",...,"error":"..."}. The
// reading's members sit between two commas written here, so they must come without braces or a
// trailing comma. The error key appears only when there is an error text.
void appendJson(std::string &line, std::string_view shownName, const Reading &reading,
                std::string_view error)
{
    line += "{\"file\":";
    quenzar::AppendJsonString(line, shownName);
    line += ',';
    recognition::AppendReadingJson(line, reading);
    if (!error.empty()) {
        line += ",\"error\":";
        quenzar::AppendJsonString(line, error);
    }
    line += "}\n";
}

} // namespace

void Recognize(Session &session, std::span<char *const> files, bool json, const PageOptions &output)
{
    // Into a file or a folder: each replaced whole, never left half written.
    std::unique_ptr<ExportFileWriter> file;
    if (!output.outputFile.empty() || !output.outputDirectory.empty())
        RemoveTemporaryOnSignals();
    if (!output.outputFile.empty()) {
        try {
            file = std::make_unique<ExportFileWriter>(NativePath{output.outputFile});
        } catch (const ExportError &error) {
            session.report({}, error.pattern(), output.outputFile);
            return;
        }
    }
    // The models are loaded once, for every picture of the run.
    std::unique_ptr<recognition::PageReader> recognizer;
    // A failed load does not end the run: every picture then takes this text as its failure, and
    // still gets its record.
    std::string loadFailure;
    try {
        recognizer = std::make_unique<recognition::PageReader>();
    } catch (const RecognitionError &error) {
        loadFailure = error.what();
    }
    std::string line;
    for (std::size_t i = 0; i < files.size() && !session.out.failed(); ++i) {
        const std::string_view name = files[i];
        const std::string shownName = EscapedText(name);
        Reading reading;
        // A picture that the core reads as a page gives its amounts, as recognize --page does.
        std::optional<recognition::PageResult> page;
        // Why the picture was not read, as the system or the reader says it.
        std::string failure;
        if (!recognizer) {
            failure = loadFailure;
        } else {
            try {
                std::vector<std::uint8_t> bytes =
                    name == StandardInputName ? recognition::ReadPictureDescriptor(STDIN_FILENO)
                                              : recognition::ReadPictureFile(std::string(name));
                const recognition::DecodedImage image = recognition::DecodeImageFile(bytes);
                bytes = {};
                recognition::PageReading read = recognizer->Read(image.view());
                // Three outcomes: a page with amounts is kept whole, a picture without amounts of
                // either kind joins the failures through the catch below, and any other picture
                // gives its first amount only.
                if (read.kind == recognition::PictureKind::Page && !read.amounts.empty()) {
                    page.emplace();
                    page->file = shownName;
                    page->reading = std::move(read);
                } else if (read.amounts.empty()) {
                    throw RecognitionError(recognition::PictureFault::NoNumeral);
                } else {
                    reading = std::move(read.amounts.front().reading);
                }
            } catch (const RecognitionError &error) {
                failure = error.what();
            } catch (const std::bad_alloc &) {
                // One picture too large for the memory left: the others are still read.
                failure = RecognitionError(recognition::PictureFault::NotEnoughMemory).what();
            }
        }
        if (!failure.empty()) {
            // The record below is still written after a failure, so it must start from a default
            // reading.
            reading = {};
            session.report({}, "%s: " + failure, name);
        }
        line.clear();
        if (page) {
            if (json)
                recognition::AppendPageJson(line, *page);
            else
                recognition::AppendPageText(line, *page);
        } else if (json) {
            appendJson(line, shownName, reading, failure);
        } else {
            line += reading.digits;
            line += '\t';
            line += shownName;
            line += '\n';
        }
        if (!output.outputDirectory.empty()) {
            // The page number is fixed at 1, so no name gets a number suffix: "scans/a.png"
            // becomes "a.json" or "a.txt" in the folder.
            const std::string path =
                output.outputDirectory + '/' +
                PageDocumentName(name, 1, json ? PageFormat::Json : PageFormat::Text);
            try {
                WriteExportFile(NativePath{path}, line);
            } catch (const ExportError &error) {
                session.report({}, error.pattern(), path);
            }
            continue;
        }
        if (file) {
            try {
                // Signals are held for this write alone; one that arrives meanwhile is delivered
                // when the block ends, so the slow reading between writes stays interruptible.
                const HeldSignals held;
                file->write(line);
            } catch (const ExportError &error) {
                session.report({}, error.pattern(), output.outputFile);
                // Leaves without reaching finish() below, which is called only when every write to
                // the file has succeeded.
                return;
            }
            continue;
        }
        // Each picture's line is seen as soon as it is read.
        session.out.write(line);
        session.out.flush();
    }
    // Reached with an empty list of pictures too, in which case the file is finished with nothing
    // written to it.
    if (file) {
        try {
            const HeldSignals held;
            file->finish();
        } catch (const ExportError &error) {
            session.report({}, error.pattern(), output.outputFile);
        }
    }
}

} // namespace quenzar::cli

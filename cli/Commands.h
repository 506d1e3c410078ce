// SPDX-License-Identifier: MIT
#pragma once

#include "Streams.h"
#include "WrittenAmount.h"
#include "document/PageRecord.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenzar::recognition::hand {
class Hand;
}

namespace quenzar::cli {

/// The message as the window shows it: a full stop follows when its last character has a code
/// above that of '.'.
std::string MessageText(std::string message);

/// What the commands share: standard output and the failures so far.
class Session
{
public:
    StandardOutput out;

    /// Writes "quenzar-cli: ", @p where and MessageText() of @p message to standard error and
    /// counts a failure. Standard output is flushed first, so that both keep their order. Bytes
    /// that are not UTF-8, control characters and backslashes are shown escaped, as ShownText()
    /// shows them.
    void report(std::string_view where, std::string_view message);

    /**
     * @brief report() of @p message with its "%s" replaced by @p echoed, a text that the user
     * gave: an argument, an input line or a file name.
     *
     * The text is shown as ShownText() shows it; when it is shortened, its length in bytes
     * follows it, after the quote that closes it when there is one: "'1…9' (2000 bytes) is not
     * a valid integer value".
     */
    void report(std::string_view where, std::string_view message, std::string_view echoed);

    bool failed() const noexcept { return m_failed; }

private:
    // Writes the message, escaped already, and counts the failure.
    void writeMessage(std::string_view where, std::string_view message);

    bool m_failed = false;
};

/// Writes each text, or each line of standard input, in Suzhou numerals, one line each.
void Encode(Session &session, std::span<char *const> texts);
/// Reads each text, or each line of standard input, back into digits, one line each.
void Decode(Session &session, std::span<char *const> texts);
/// Writes each amount, or each line of standard input, as a written amount in @p style: its two
/// rows, or one line each with @p oneLine.
void Write(Session &session, std::span<char *const> amounts, const AmountStyle &style,
           bool oneLine);
/// Reads each text, or each record of standard input, as a written amount: one line each, the
/// value and then a blank and the unit when there is one.
void Read(Session &session, std::span<char *const> texts);
/// Writes the preview lines from the first of @p bounds to the second, each number read by the
/// integer-reading rule.
void Range(Session &session, std::span<char *const> bounds);
/// Writes the text export of the lines of standard input to @p path.
void Export(Session &session, const char *path);

/// The documents of recognize --page.
enum class PageFormat { Text, Json, Csv, PageXml, Alto, Hocr, Pdf };

/// How recognize --page writes what it reads.
struct PageOptions
{
    PageFormat format = PageFormat::Text;
    /// Where each page's document is written, as NAME.EXT (a PDF a picture file); empty for none.
    std::string outputDirectory;
    /// The one file that every page's output goes to, replaced whole at the end; empty for none.
    /// Without either, the output goes to standard output.
    std::string outputFile;
    /// The versions of PAGE XML and ALTO written.
    recognition::PageXmlVersion pageVersion = recognition::PageXmlVersion::V2019;
    recognition::AltoVersion altoVersion = recognition::AltoVersion::V4;
    /// The ledger's hand each page is read with (recognize --page --hand); none for the models
    /// alone.
    std::shared_ptr<const recognition::hand::Hand> hand;
};

/**
 * @brief Reads the numeral in each picture file of @p files, "-" being standard input, with the
 * models loaded once: one line each, the digits read, a tab and the file's name; with @p json one
 * JSON object a line. A picture that the core reads as a page (recognition::PictureKind) gives
 * its amounts as RecognizePages() writes them in text or JSON. A file that cannot be read gives
 * empty digits and a message.
 */
void Recognize(Session &session, std::span<char *const> files, bool json,
               const PageOptions &output);

/**
 * @brief Reads the amounts on each page of each picture file of @p files, "-" being standard
 * input, on a few threads, and writes them in @p options' format in the order of @p files.
 *
 * A file or page that cannot be read, or that holds no amount, gives a message and counts as a
 * failure; its JSON object holds the error, the other formats leave it out.
 */
void RecognizePages(Session &session, std::span<char *const> files, const PageOptions &options);

/// The document name that two of @p files would both be written as by --output, if any.
std::optional<std::string> PageOutputClash(std::span<char *const> files, PageFormat format);

/// The name the OCR-D processor is installed under, beside quenzar-cli.
inline constexpr std::string_view OcrdProcessorName = "ocrd-quenzar-recognize";

/**
 * @brief The OCR-D processor: reads the pictures of a METS file group and adds a PAGE XML
 * document of each to another, by the OCR-D processors' command line (-m, -I, -O, -g, -p ...).
 * @p program names the processor in its usage. Returns the exit status.
 */
int Ocrd(Session &session, std::span<char *const> arguments, std::string_view program);

/**
 * @brief Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary file of a file being
 * replaced (RemoveExportTemporary()) before the process ends by that signal; a signal that is
 * ignored stays ignored. True when SIGPIPE is not ignored.
 */
bool RemoveTemporaryOnSignals();

/// Ends the process by @p signal, its temporary file removed first.
[[noreturn]] void EndBySignal(int signal);

} // namespace quenzar::cli

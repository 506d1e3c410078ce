// SPDX-License-Identifier: MIT
#include "Commands.h"

#include "ExportBytes.h"
#include "ExportFile.h"
#include "IntegerRule.h"
#include "Messages.h"
#include "PreviewRangeWriter.h"
#include "SuzhouDecoder.h"
#include "SuzhouEncoder.h"
#include "SuzhouPart.h"
#include "Utf8.h"
#include "Utf8Text.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace quenzar::cli {

namespace {

std::string lineWhere(std::uint64_t number)
{
    return "line " + std::to_string(number) + ": ";
}

// A TEXT or AMOUNT that is not UTF-8 is named by its place among the texts, and shown escaped.
void reportNotText(Session &session, std::string_view name, std::string_view text)
{
    session.report({}, std::string(name) + ": '%s' is not valid UTF-8", text);
}

std::string numbered(std::string_view noun, std::size_t number)
{
    return std::string(noun) + ' ' + std::to_string(number);
}

std::string readError(int error)
{
    return std::string("cannot read standard input: ") + std::strerror(error);
}

// A conversion appends the output of one text to a line, or gives the message of a rejected text,
// with "%s" where the text goes.
// The texts are named @p noun and their number in messages.
template <class Convert>
void convertEach(Session &session, std::span<char *const> texts, std::string_view noun,
                 Convert convert)
{
    std::u16string utf16;
    std::string line;
    // Where a text came from: an input line, or else an argument.
    std::uint64_t lineNumber = 0;
    std::size_t argument = 0;
    const auto one = [&](std::string_view text) {
        line.clear();
        if (!ToUtf16(text, utf16)) {
            if (lineNumber != 0)
                session.report(lineWhere(lineNumber), "not valid UTF-8");
            else
                reportNotText(session, numbered(noun, argument), text);
        } else if (const std::optional<std::string_view> message = convert(text, utf16, line)) {
            session.report(lineNumber != 0 ? lineWhere(lineNumber) : std::string(), *message, text);
            line.clear();
        }
        // A rejected text leaves its line empty, so that output lines match input lines.
        line.push_back('\n');
        session.out.write(line);
    };

    if (!texts.empty()) {
        for (std::size_t i = 0; i < texts.size() && !session.out.failed(); ++i) {
            argument = i + 1;
            one(texts[i]);
        }
        return;
    }
    // Output that waits for more input is written first, so that a pipe dialogue keeps moving.
    LineReader reader([&session] { session.out.flush(); });
    while (!session.out.failed()) {
        const std::optional<std::string_view> text = reader.next();
        if (!text)
            break;
        ++lineNumber;
        one(*text);
    }
    if (reader.error() != 0)
        session.report({}, readError(reader.error()));
}

std::optional<IntegerReading> readNumber(Session &session, std::string_view text,
                                         std::string_view name)
{
    std::u16string utf16;
    if (!ToUtf16(text, utf16)) {
        reportNotText(session, name, text);
        return std::nullopt;
    }
    const std::optional<IntegerReading> reading = ParseInteger(text);
    if (!reading)
        session.report({}, InvalidIntegerMessage, text);
    return reading;
}

// The export writes its file in pieces of about this many bytes.
constexpr std::size_t ExportChunk = std::size_t{1} << 16;

extern "C" void endExport(int signal)
{
    RemoveExportTemporary();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

void EndBySignal(int signal)
{
    endExport(signal);
    // A signal that is blocked arrives once it is let through.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::_Exit(128 + signal);
}

// The signals that end a process remove the export's temporary file first; the process then ends
// by the same signal, as a shell expects.
bool RemoveTemporaryOnSignals()
{
    bool pipeEnds = false;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction previous;
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = endExport;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        pipeEnds = pipeEnds || signal == SIGPIPE;
    }
    return pipeEnds;
}

std::string MessageText(std::string message)
{
    return ShownMessage(std::move(message));
}

void Session::report(std::string_view where, std::string_view message)
{
    writeMessage(where, EscapedText(message));
}

void Session::report(std::string_view where, std::string_view message, std::string_view echoed)
{
    const std::size_t slot = message.find("%s");
    if (slot == std::string_view::npos) {
        report(where, message);
        return;
    }
    auto [shown, shortened] = ShownText(echoed);
    std::string_view after = message.substr(slot + 2);
    if (shortened) {
        if (!after.empty() && after.front() == '\'') {
            shown += '\'';
            after.remove_prefix(1);
        }
        shown += " (" + std::to_string(echoed.size()) + " bytes)";
    }
    // Each part is escaped once: the message around the text, and the text as it is shown.
    std::string text = EscapedText(message.substr(0, slot));
    text += shown;
    text += EscapedText(after);
    writeMessage(where, text);
}

void Session::writeMessage(std::string_view where, std::string_view message)
{
    m_failed = true;
    out.flush();
    std::string text = "quenzar-cli: ";
    text += EscapedText(where);
    text += MessageText(std::string(message));
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void Encode(Session &session, std::span<char *const> texts)
{
    std::u16string glyphs;
    convertEach(session, texts, "text",
                [&glyphs](std::string_view text, std::u16string_view,
                          std::string &line) -> std::optional<std::string_view> {
                    const std::optional<IntegerReading> reading = ParseInteger(text);
                    if (!reading)
                        return InvalidIntegerMessage;
                    glyphs.clear();
                    AppendSuzhou(glyphs, reading->value, ForwardDigitText(text, *reading));
                    AppendUtf8(line, glyphs);
                    return std::nullopt;
                });
}

void Decode(Session &session, std::span<char *const> texts)
{
    convertEach(session, texts, "text",
                [](std::string_view, std::u16string_view utf16,
                   std::string &line) -> std::optional<std::string_view> {
                    line += DecodeSuzhou(utf16);
                    return std::nullopt;
                });
}

void Write(Session &session, std::span<char *const> amounts, const AmountStyle &style, bool oneLine)
{
    std::string message;
    std::u16string written;
    convertEach(session, amounts, "amount",
                [&](std::string_view text, std::u16string_view,
                    std::string &line) -> std::optional<std::string_view> {
                    try {
                        written.clear();
                        AppendWrittenAmount(written, WriteAmount(text, style), oneLine);
                        AppendUtf8(line, written);
                    } catch (const AmountError &error) {
                        // The error names the amount, which is the text echoed.
                        message = "'%s' " + error.reason();
                        return message;
                    }
                    return std::nullopt;
                });
}

void Read(Session &session, std::span<char *const> texts)
{
    std::string line;
    std::u16string read;
    // One record gives one line; a rejected one an empty line, and a message that names it as
    // the core shows it, its rows joined, after its first line when it comes from standard input.
    const auto readOne = [&](std::u16string_view record, std::uint64_t lineNumber) {
        line.clear();
        try {
            read.clear();
            AppendReadResult(read, ReadAmount(record));
            AppendUtf8(line, read);
        } catch (const AmountError &error) {
            session.report(lineNumber != 0 ? lineWhere(lineNumber) : std::string(),
                           "'%s' " + error.reason(), error.text());
            line.clear();
        }
        line.push_back('\n');
        session.out.write(line);
    };

    std::u16string utf16;
    if (!texts.empty()) {
        for (std::size_t i = 0; i < texts.size() && !session.out.failed(); ++i) {
            if (ToUtf16(texts[i], utf16)) {
                readOne(utf16, 0);
            } else {
                reportNotText(session, numbered("text", i + 1), texts[i]);
                session.out.put('\n');
            }
        }
        return;
    }

    AmountRecordSplitter records;
    std::uint64_t number = 0;
    LineReader reader([&session] { session.out.flush(); });
    while (!session.out.failed()) {
        const std::optional<std::string_view> text = reader.next();
        if (!text)
            break;
        ++number;
        if (ToUtf16(*text, utf16)) {
            records.push(utf16, number, readOne);
        } else {
            // A line that is not text takes the place of a record, and ends one that waits.
            records.finish(readOne);
            session.report(lineWhere(number), "not valid UTF-8");
            session.out.put('\n');
        }
    }
    records.finish(readOne);
    if (reader.error() != 0)
        session.report({}, readError(reader.error()));
}

void Range(Session &session, std::span<char *const> bounds)
{
    const auto from = readNumber(session, bounds[0], "FROM");
    const auto to = readNumber(session, bounds[1], "TO");
    if (!from || !to)
        return;
    PreviewRangeWriter lines(from->value, to->value);
    while (lines.remaining() != 0 && !session.out.failed()) {
        char *const room = session.out.reserve(PreviewRangeWriter::LineRoom);
        session.out.commit(lines.fill(room, session.out.available()));
    }
}

void Export(Session &session, const char *path)
{
    const bool pipeEnds = RemoveTemporaryOnSignals();
    std::optional<ExportFileWriter> writer;
    try {
        // The file named is written byte for byte: no text encoding stands between the argument
        // and the system.
        writer.emplace(NativePath{path});
        std::string chunk(TextExportMark);
        chunk.reserve(ExportChunk + 2 * (SuzhouPartLength + 2));
        std::u16string utf16;
        LineReader reader;
        std::uint64_t number = 0;
        while (const std::optional<std::string_view> line = reader.next()) {
            ++number;
            if (!ToUtf16(*line, utf16)) {
                // The export is given up, and every line that is not text is named.
                session.report(lineWhere(number), "not valid UTF-8");
                writer.reset();
            } else if (writer) {
                AppendTextExportLine(chunk, ExtractSuzhouPart(utf16));
                if (chunk.size() >= ExportChunk) {
                    writer->write(chunk);
                    chunk.clear();
                }
            }
        }
        if (reader.error() != 0) {
            session.report({}, readError(reader.error()));
            return;
        }
        if (!writer)
            return;
        writer->write(chunk);
        writer->finish();
    } catch (const ExportError &error) {
        writer.reset();
        // A reader that has gone away ends the export as it ends any command of a pipe, unless
        // SIGPIPE is ignored.
        if (error.systemError() == EPIPE && pipeEnds) {
            session.out.flush();
            EndBySignal(SIGPIPE);
        }
        session.report({}, error.pattern(), path);
    }
}

} // namespace quenzar::cli

#include "Commands.h"

#include "ExportBytes.h"
#include "ExportFile.h"
#include "IntegerRule.h"
#include "Messages.h"
#include "PreviewRangeWriter.h"
#include "SuzhouDecoder.h"
#include "SuzhouEncoder.h"
#include "Utf8.h"

#include <QFile>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace quenzar::cli {

namespace {

// The first text of encode and decode is the second argument, after the command.
constexpr std::size_t FirstTextArgument = 2;

std::string lineWhere(std::uint64_t number)
{
    return "line " + std::to_string(number) + ": ";
}

std::string argumentWhere(std::size_t number)
{
    return "argument " + std::to_string(number) + ": ";
}

std::string readError(int error)
{
    return std::string("cannot read standard input: ") + std::strerror(error);
}

// A conversion appends the output of one text to a line, or gives the message of a rejected text.
template <class Convert>
void convertEach(Session &session, std::span<char *const> texts, Convert convert)
{
    std::u16string utf16;
    std::string line;
    // Where a text came from: an input line, or else an argument.
    std::uint64_t lineNumber = 0;
    std::size_t argument = 0;
    const auto one = [&](std::string_view text) {
        line.clear();
        if (!ToUtf16(text, utf16)) {
            session.report(lineNumber != 0 ? lineWhere(lineNumber) : argumentWhere(argument),
                           "not valid UTF-8");
        } else if (std::optional<std::string> message = convert(text, utf16, line)) {
            session.report(lineNumber != 0 ? lineWhere(lineNumber) : std::string(),
                           std::move(*message));
            line.clear();
        }
        // A rejected text leaves its line empty, so that output lines match input lines.
        line.push_back('\n');
        session.out.write(line);
    };

    if (!texts.empty()) {
        for (std::size_t i = 0; i < texts.size() && !session.out.failed(); ++i) {
            argument = FirstTextArgument + i;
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
                                         std::size_t argument)
{
    std::u16string utf16;
    if (!ToUtf16(text, utf16)) {
        session.report(argumentWhere(argument), "not valid UTF-8");
        return std::nullopt;
    }
    try {
        return ReadInteger(text);
    } catch (const EConvertError &error) {
        session.report({}, error.message());
        return std::nullopt;
    }
}

} // namespace

std::string MessageText(std::string message)
{
    return ShownMessage(std::move(message));
}

void Session::report(std::string_view where, std::string message)
{
    m_failed = true;
    out.flush();
    std::string text = "quenzar-cli: ";
    text += where;
    text += MessageText(std::move(message));
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void Encode(Session &session, std::span<char *const> texts)
{
    std::u16string glyphs;
    convertEach(session, texts,
                [&glyphs](std::string_view text, std::u16string_view,
                          std::string &line) -> std::optional<std::string> {
                    IntegerReading reading;
                    try {
                        reading = ReadInteger(text);
                    } catch (const EConvertError &error) {
                        return error.message();
                    }
                    glyphs.clear();
                    AppendSuzhou(glyphs, reading.value, ForwardDigitText(text, reading));
                    AppendUtf8(line, glyphs);
                    return std::nullopt;
                });
}

void Decode(Session &session, std::span<char *const> texts)
{
    convertEach(session, texts,
                [](std::string_view, std::u16string_view utf16,
                   std::string &line) -> std::optional<std::string> {
                    line += DecodeSuzhou(utf16);
                    return std::nullopt;
                });
}

void Range(Session &session, std::string_view fromText, std::string_view toText)
{
    const auto from = readNumber(session, fromText, 2);
    const auto to = readNumber(session, toText, 3);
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
    TextExportBuilder builder;
    std::u16string utf16;
    LineReader reader;
    std::uint64_t number = 0;
    bool wellFormed = true;
    while (const std::optional<std::string_view> line = reader.next()) {
        ++number;
        if (!ToUtf16(*line, utf16)) {
            session.report(lineWhere(number), "not valid UTF-8");
            wellFormed = false;
        } else if (wellFormed) {
            builder.addLine(utf16);
        }
    }
    if (reader.error() != 0) {
        session.report({}, readError(reader.error()));
        return;
    }
    if (!wellFormed)
        return;
    try {
        WriteTextExportFile(QFile::decodeName(path), builder);
    } catch (const ExportError &error) {
        session.report({}, error.what());
    }
}

} // namespace quenzar::cli

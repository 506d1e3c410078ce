// SPDX-License-Identifier: MIT
// The core as the page sees it: every conversion, every line and every exported byte comes from
// here, so the page computes nothing of its own.

#include "ExportBytes.h"
#include "IntegerRule.h"
#include "LinePreprocess.h"
#include "Messages.h"
#include "PreviewLine.h"
#include "Recognizer.h"
#include "SuzhouDecoder.h"
#include "SuzhouEncoder.h"
#include "SuzhouGlyphs.h"
#include "SuzhouPart.h"
#include "Utf8Text.h"
#include "WrittenAmount.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace emscripten;

namespace {

val Success()
{
    val result = val::object();
    result.set("ok", true);
    result.set("message", std::string());
    return result;
}

// The number of characters of a UTF-8 text: the bytes that begin none.
double Characters(std::string_view text)
{
    return static_cast<double>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A text as a message quotes it: { quoted, shortened, length }. A long text is shortened like
// the command line shows it, and its length in characters is given, so that the reason after it
// stays in sight.
val Quote(std::string_view text)
{
    auto [quoted, shortened] = quenzar::ShownText(text);
    val result = val::object();
    result.set("quoted", quoted);
    result.set("shortened", shortened);
    result.set("length", Characters(text));
    return result;
}

// A failure that names the text it refused: { ok: false, message, quoted, shortened, length,
// reason }. The message is the English whole; the page words the parts in its own language.
val Failure(std::string_view text, std::string_view reason)
{
    val result = Quote(text);
    std::string message = "'" + result["quoted"].as<std::string>() + "'";
    if (result["shortened"].as<bool>())
        message += " (" + std::to_string(static_cast<long long>(Characters(text))) + " characters)";
    message += ' ';
    message += reason;
    result.set("ok", false);
    result.set("message", quenzar::ShownMessage(std::move(message)));
    result.set("reason", std::string(reason));
    return result;
}

val Failure(const quenzar::AmountError &error)
{
    if (error.message().starts_with('\''))
        return Failure(error.text(), error.reason());
    // A message of its own, naming no text.
    val result = val::object();
    result.set("ok", false);
    result.set("message", quenzar::ShownMessage(error.message()));
    result.set("reason", error.message());
    return result;
}

// The reason of a rejected integer text: the core's message after its quoted text.
constexpr std::string_view InvalidIntegerReason =
    quenzar::InvalidIntegerMessage.substr(quenzar::InvalidIntegerMessage.find("%s") + 4);

// The forward conversion of a box's text: { ok, text } or { ok: false, message }.
val Forward(const std::string &typed)
{
    quenzar::IntegerReading reading;
    try {
        reading = quenzar::ReadInteger(typed);
    } catch (const quenzar::EConvertError &) {
        return Failure(typed, InvalidIntegerReason);
    }
    val result = Success();
    result.set("text",
               quenzar::EncodeSuzhou(reading.value, quenzar::ForwardDigitText(typed, reading)));
    return result;
}

std::string Reverse(const std::u16string &text)
{
    return quenzar::DecodeSuzhou(text);
}

// The bounds of a range, the first box read first: { ok, from, to, count } or a failure. The
// count reaches 2^32, which a JavaScript number holds exactly.
val ReadRange(const std::string &fromText, const std::string &toText)
{
    const auto from = quenzar::ParseInteger(fromText);
    if (!from) {
        val failure = Failure(fromText, InvalidIntegerReason);
        failure.set("bound", std::string("from"));
        return failure;
    }
    const auto to = quenzar::ParseInteger(toText);
    if (!to) {
        val failure = Failure(toText, InvalidIntegerReason);
        failure.set("bound", std::string("to"));
        return failure;
    }
    val result = Success();
    result.set("from", from->value);
    result.set("to", to->value);
    result.set("count", static_cast<double>(quenzar::RangeLineCount(from->value, to->value)));
    return result;
}

std::u16string Line(std::int32_t n)
{
    return quenzar::PreviewLine(n);
}

// An amount written with a unit and the place-name options: { ok, digits, place, rows, line },
// rows and line being the two-line and the one-line text, or a failure.
val WriteAmount(const std::string &amount, const std::u16string &unit, bool simplified,
                bool fullwidthZero)
{
    try {
        const quenzar::WrittenAmount written =
            quenzar::WriteAmount(amount, {unit, simplified, fullwidthZero});
        val result = Success();
        result.set("digits", written.digits);
        result.set("place", written.place);
        result.set("rows", quenzar::FormatWrittenAmount(written));
        result.set("line", quenzar::FormatWrittenAmount(written, true));
        return result;
    } catch (const quenzar::AmountError &error) {
        return Failure(error);
    }
}

// A written amount read back: { ok, text, value, unit } or a failure.
val ReadAmount(const std::u16string &record)
{
    try {
        const quenzar::ReadResult read = quenzar::ReadAmount(record);
        val result = Success();
        result.set("text", quenzar::FormatReadResult(read));
        result.set("value", read.value);
        result.set("unit", read.unit);
        return result;
    } catch (const quenzar::AmountError &error) {
        return Failure(error);
    }
}

val Bytes(std::string_view bytes)
{
    // A copy, so that the page keeps it when the module's memory grows or is reused.
    return val::global("Uint8Array")
        .new_(
            typed_memory_view(bytes.size(), reinterpret_cast<const std::uint8_t *>(bytes.data())));
}

/**
 * An export of the preview lines of a range, made a chunk at a time so that the page stays
 * responsive and no chunk needs the whole file in memory. The chunks, joined in order, are the
 * bytes of the file that the window writes for the same lines.
 */
class RangeExport
{
public:
    RangeExport(const std::string &kind, std::int32_t from, double count)
        : m_csv(kind == "csv"), m_next(from), m_remaining(static_cast<std::uint64_t>(count))
    {
    }

    double remaining() const { return static_cast<double>(m_remaining); }

    // The next chunk, of at most @p lines lines; the file's leading mark only in the first.
    val next(double lines)
    {
        const std::uint64_t take = std::min(m_remaining, static_cast<std::uint64_t>(lines));
        std::string bytes = m_csv ? csvChunk(take) : textChunk(take);
        if (!m_first)
            bytes.erase(0, m_csv ? quenzar::CsvExportBuilder().bytes().size()
                                 : quenzar::TextExportBuilder().bytes().size());
        m_first = false;
        m_remaining -= take;
        return Bytes(bytes);
    }

private:
    template <class AddLine> void eachLine(std::uint64_t count, AddLine &&addLine)
    {
        for (std::uint64_t i = 0; i < count; ++i) {
            m_line.clear();
            quenzar::AppendPreviewLine(m_line, m_next);
            addLine(std::u16string_view(m_line));
            // The last line of the range ends the export before its number could overflow.
            if (i + 1 < count || m_remaining > count)
                ++m_next;
        }
    }

    std::string textChunk(std::uint64_t count)
    {
        quenzar::TextExportBuilder builder;
        builder.reserve(count, count * quenzar::SuzhouPartLength);
        eachLine(count, [&builder](std::u16string_view line) { builder.addLine(line); });
        return builder.bytes();
    }

    std::string csvChunk(std::uint64_t count)
    {
        quenzar::CsvExportBuilder builder;
        eachLine(count, [&builder](std::u16string_view line) { builder.addLine(line); });
        return builder.take();
    }

    bool m_csv;
    bool m_first = true;
    std::int32_t m_next;
    std::uint64_t m_remaining;
    std::u16string m_line;
};

/**
 * A picture read by the line model, in two halves around the model, which the page runs: the
 * picture's RGBA pixels prepared into the model's input, then the model's output decoded into
 * digits, each with its confidence and its box in the picture.
 */
class PictureLine
{
public:
    PictureLine(const val &rgba, int width, int height)
    {
        namespace line = quenzar::recognition::line;
        const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
        if (width <= 0 || height <= 0)
            return;
        if (pixels > quenzar::recognition::MaxImagePixels) {
            m_line.status = line::Status::TooLarge;
            return;
        }
        const std::size_t bytes = static_cast<std::size_t>(pixels) * 4;
        if (rgba["length"].as<double>() != static_cast<double>(bytes))
            return;
        std::vector<std::uint8_t> copy(bytes);
        val(typed_memory_view(copy.size(), copy.data())).call<void>("set", rgba);
        m_line = line::Prepare(copy.data(), width, height, 4, static_cast<std::size_t>(width) * 4,
                               quenzar::recognition::MaxImagePixels);
    }

    // "ok", or why the picture gives the model nothing: "badPixels", "tooLarge", "noInk".
    std::string status() const
    {
        using quenzar::recognition::line::Status;
        switch (m_line.status) {
        case Status::Ok:
            return "ok";
        case Status::TooLarge:
            return "tooLarge";
        case Status::NoInk:
            return "noInk";
        case Status::BadPixels:
            break;
        }
        return "badPixels";
    }

    // The model's input: a Float32Array of InputHeight x InputWidth values.
    val input() const
    {
        const std::vector<float> values = quenzar::recognition::line::ModelInput(m_line.input);
        return val::global("Float32Array").new_(typed_memory_view(values.size(), values.data()));
    }

    /**
     * The digits in the model's @p logits (ClassCount rows of FrameCount values, class by
     * class): { ok, digits, suzhou, glyphs: [{ digit, glyph, confidence, low, x, y, width,
     * height }] }, suzhou in glyph digits with 〇 for zero; { ok: false, reason: "noNumeral" }
     * when no digit is read.
     */
    val read(const val &logits) const
    {
        namespace line = quenzar::recognition::line;
        constexpr std::size_t count = static_cast<std::size_t>(line::ClassCount) * line::FrameCount;
        val result = val::object();
        if (m_line.status != line::Status::Ok || logits["length"].as<double>() != count) {
            result.set("ok", false);
            result.set("reason", std::string("badPixels"));
            return result;
        }
        std::vector<float> values(count);
        val(typed_memory_view(values.size(), values.data())).call<void>("set", logits);
        const std::vector<line::DecodedGlyph> decoded =
            line::DecodeCtc(values.data(), line::FrameCount, 1, line::FrameCount);
        if (decoded.empty()) {
            result.set("ok", false);
            result.set("reason", std::string("noNumeral"));
            return result;
        }
        std::string digits;
        std::u16string suzhou;
        val glyphs = val::array();
        for (const line::DecodedGlyph &glyph : decoded) {
            const line::Rect box = line::GlyphBox(m_line, glyph.firstFrame * line::FrameWidth,
                                                  glyph.endFrame * line::FrameWidth);
            const char16_t shown = glyph.digit == 0 ? u'\u3007' : quenzar::DigitGlyphs[glyph.digit];
            digits.push_back(static_cast<char>('0' + glyph.digit));
            suzhou.push_back(shown);
            val item = val::object();
            item.set("digit", glyph.digit);
            item.set("glyph", std::u16string(1, shown));
            item.set("confidence", glyph.confidence);
            item.set("low", glyph.confidence < quenzar::recognition::LowConfidence);
            item.set("x", box.x);
            item.set("y", box.y);
            item.set("width", box.width);
            item.set("height", box.height);
            glyphs.call<void>("push", item);
        }
        result.set("ok", true);
        result.set("digits", digits);
        result.set("suzhou", suzhou);
        result.set("glyphs", glyphs);
        return result;
    }

private:
    quenzar::recognition::line::PreparedLine m_line;
};

} // namespace

EMSCRIPTEN_BINDINGS(quenzar)
{
    function("forward", &Forward);
    function("reverse", &Reverse);
    function(
        "quote", +[](const std::string &text) { return Quote(text); });
    function("readRange", &ReadRange);
    function("line", &Line);
    function("writeAmount", &WriteAmount);
    function("readAmount", &ReadAmount);
    constant("capacity", static_cast<double>(quenzar::PreviewCapacity));
    class_<RangeExport>("RangeExport")
        .constructor<std::string, std::int32_t, double>()
        .function("remaining", &RangeExport::remaining)
        .function("next", &RangeExport::next);
    constant("maxPicturePixels", static_cast<double>(quenzar::recognition::MaxImagePixels));
    constant("pictureInputHeight", quenzar::recognition::line::InputHeight);
    constant("pictureInputWidth", quenzar::recognition::line::InputWidth);
    class_<PictureLine>("PictureLine")
        .constructor<const val &, int, int>()
        .function("status", &PictureLine::status)
        .function("input", &PictureLine::input)
        .function("read", &PictureLine::read);
}

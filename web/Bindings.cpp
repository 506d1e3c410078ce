// SPDX-License-Identifier: MIT
// The core as the page sees it: every conversion, every line and every exported byte comes from
// here, so the page computes nothing of its own. Built twice: whole, for pictures, pages and their
// review (quenzar-picture-core.js, loaded after the page can convert), and with
// QUENZAR_WEB_CONVERSION_ONLY, the conversions alone (inside the page, for its first number).
//
// Plain C functions, which quenzar-core.js wraps. The page writes a call's texts into the input
// area (UTF-8, or UTF-16 where the core reads UTF-16) and reads its answer from the result area:
// a JSON object, a text in UTF-8, or bytes.

#include "ExportBytes.h"
#include "IntegerRule.h"
#include "line/LinePreprocess.h"
#include "Messages.h"
#include "page/Page.h"
#include "PageWriters.h"
#include "picture/PictureCheck.h"
#include "page/PlaceRow.h"
#include "review/Review.h"
#include "PreviewLine.h"
#include "line/Reading.h"
#include "model/Recognizer.h"
#include "SuzhouDecoder.h"
#include "SuzhouEncoder.h"
#include "SuzhouGlyphs.h"
#include "SuzhouPart.h"
#include "Utf8Text.h"
#include "WrittenAmount.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::vector<std::uint8_t> input;
std::string result;

std::string_view inputText(std::size_t offset, std::size_t length)
{
    return {reinterpret_cast<const char *>(input.data()) + offset, length};
}

std::u16string inputUtf16(std::size_t offset, std::size_t units)
{
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), input.data() + offset, units * sizeof(char16_t));
    return text;
}

std::string utf8(std::u16string_view text)
{
    std::string out;
    quenzar::AppendUtf8(out, text);
    return out;
}

std::uint32_t setResult(std::string text)
{
    result = std::move(text);
    return static_cast<std::uint32_t>(result.size());
}

/// A JSON object written field by field.
class Object
{
public:
    Object &set(std::string_view name, std::string_view text)
    {
        key(name);
        quenzar::AppendJsonString(m_text, text);
        return *this;
    }
    Object &set(std::string_view name, std::u16string_view text) { return set(name, utf8(text)); }
    Object &set(std::string_view name, const char *text)
    {
        return set(name, std::string_view(text));
    }
    Object &set(std::string_view name, bool value)
    {
        key(name);
        m_text += value ? "true" : "false";
        return *this;
    }
    Object &set(std::string_view name, double value)
    {
        key(name);
        // Seventeen significant digits read back as the same double.
        char digits[32];
        m_text.append(digits, std::snprintf(digits, sizeof digits, "%.17g", value));
        return *this;
    }
    Object &set(std::string_view name, int value) { return set(name, static_cast<double>(value)); }
    Object &raw(std::string_view name, std::string_view json)
    {
        key(name);
        m_text += json;
        return *this;
    }

    std::string take()
    {
        m_text += m_text.empty() ? "{}" : "}";
        return std::move(m_text);
    }

private:
    void key(std::string_view name)
    {
        m_text += m_text.empty() ? '{' : ',';
        quenzar::AppendJsonString(m_text, name);
        m_text += ':';
    }

    std::string m_text;
};

Object success()
{
    return std::move(Object().set("ok", true).set("message", ""));
}

// The number of characters of a UTF-8 text: the bytes that begin none.
double characterCount(std::string_view text)
{
    return static_cast<double>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// A text as a message quotes it: { quoted, shortened, length }. A long text is shortened like
// the command line shows it, and its length in characters is given, so that the reason after it
// stays in sight.
Object quote(std::string_view text)
{
    auto [quoted, shortened] = quenzar::ShownText(text);
    return std::move(Object()
                         .set("quoted", quoted)
                         .set("shortened", shortened)
                         .set("length", characterCount(text)));
}

// A failure that names the text it refused: { ok: false, message, quoted, shortened, length,
// reason, code, detail }. The message is the English whole; the page words the parts in its own
// language, by the refusal's code and its detail (the character of a stray one; else empty).
Object failure(std::string_view text, quenzar::Refusal refusal, std::string_view detail = {})
{
    const std::string reason = quenzar::RefusalText(refusal, {detail});
    const auto [quoted, shortened] = quenzar::ShownText(text);
    const double length = characterCount(text);
    std::string message = "'" + quoted + "'";
    if (shortened)
        message += " (" + std::to_string(static_cast<long long>(length)) + " characters)";
    message += ' ';
    message += reason;
    return std::move(Object()
                         .set("quoted", quoted)
                         .set("shortened", shortened)
                         .set("length", length)
                         .set("ok", false)
                         .set("message", quenzar::ShownMessage(std::move(message)))
                         .set("reason", reason)
                         .set("code", quenzar::RefusalCode(refusal))
                         .set("detail", detail));
}

Object failure(const quenzar::AmountError &error)
{
    return failure(error.text(), error.refusal(), error.detail());
}

/**
 * An export of the preview lines of a range, made a chunk at a time so that the page stays
 * responsive and no chunk needs the whole file in memory. The chunks, joined in order, are the
 * bytes of the file that the window writes for the same lines.
 */
class RangeExport
{
public:
    RangeExport(bool csv, std::int32_t from, double count)
        : m_csv(csv), m_next(from), m_remaining(static_cast<std::uint64_t>(count))
    {
    }

    double remaining() const { return static_cast<double>(m_remaining); }

    // The next chunk, of at most @p lines lines; the file's leading mark only in the first.
    std::string next(double lines)
    {
        const std::uint64_t take = std::min(m_remaining, static_cast<std::uint64_t>(lines));
        std::string bytes = m_csv ? csvChunk(take) : textChunk(take);
        if (!m_first)
            bytes.erase(0, m_csv ? quenzar::CsvExportBuilder().bytes().size()
                                 : quenzar::TextExportBuilder().bytes().size());
        m_first = false;
        m_remaining -= take;
        return bytes;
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

#ifndef QUENZAR_WEB_CONVERSION_ONLY
namespace line = quenzar::recognition::line;

/// A picture file looked at a piece at a time before the browser decodes it.
struct PictureFileCheck
{
    quenzar::recognition::PictureCheck check;
    std::string refusal; ///< the answer of the first refusal, once there is one
};

std::string pictureRefusal(const quenzar::recognition::RecognitionError &error)
{
    return Object()
        .set("ok", false)
        .set("code", error.code())
        .set("message", error.what())
        .set("format", error.format())
        .set("width", static_cast<double>(error.width()))
        .set("height", static_cast<double>(error.height()))
        .take();
}

// A refusal of the check of a picture file. The page reads no TIFF, which browsers cannot
// decode: a TIFF is refused as a picture the page does not read, whatever else its check finds.
std::string checkRefusal(const quenzar::recognition::RecognitionError &error)
{
    if (error.format() != "TIFF")
        return pictureRefusal(error);
    return pictureRefusal(
        quenzar::recognition::RecognitionError(quenzar::recognition::PictureFault::NotAPicture,
                                               "the page does not read TIFF files", "TIFF"));
}

namespace recognition = quenzar::recognition;

/// A page being read: its pixels, held for as long as its session may look at them, the
/// session, and the page's reading once finished.
struct PageJob
{
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    std::unique_ptr<recognition::PageSession> session;
    recognition::PageReading reading;
};

/// A page under review, its amounts given one by one before the review begins.
struct PageReview
{
    int width = 0;
    int height = 0;
    recognition::PageLayout layout = recognition::PageLayout::Lines;
    std::vector<recognition::review::ReviewedAmount> given;
    recognition::review::Review review;
};

/// A refused correction or command: { ok: false, code, quoted, detail, message }, with the rule
/// of written amounts' own code as amount_code for "review-amount".
std::string reviewRefusal(const recognition::review::ReviewError &error)
{
    Object answer;
    answer.set("ok", false)
        .set("code", recognition::review::ReviewRefusalCode(error.refusal()))
        .set("quoted", utf8(error.text()))
        .set("detail", error.detail())
        .set("message", error.what());
    if (error.amountRefusal())
        answer.set("amount_code", quenzar::RefusalCode(*error.amountRefusal()));
    return answer.take();
}

std::string modelInput(const std::vector<std::uint8_t> &bytes)
{
    const std::vector<float> values = line::ModelInput(bytes);
    return std::string(reinterpret_cast<const char *>(values.data()),
                       values.size() * sizeof(float));
}

std::vector<float> inputFloats(std::uint32_t count)
{
    std::vector<float> values(count);
    std::memcpy(values.data(), input.data(), count * sizeof(float));
    return values;
}

// Whether @p count floats, in the input area, are the line model's output: a block a member.
bool memberOutputs(std::uint32_t count)
{
    return count != 0 && count % quenzar::recognition::MemberOutputSize == 0 &&
           std::size_t(count) * sizeof(float) <= input.size();
}

#endif // QUENZAR_WEB_CONVERSION_ONLY

} // namespace

extern "C" {

/// The input area, of at least @p bytes bytes, for the next call's texts.
EMSCRIPTEN_KEEPALIVE std::uint8_t *quenzar_input(std::uint32_t bytes)
{
    if (input.size() < bytes)
        input.resize(bytes);
    return input.data();
}

/// The last call's answer, of the length that the call returned.
EMSCRIPTEN_KEEPALIVE const char *quenzar_result()
{
    return result.data();
}

/// The most lines a range shows and exports.
EMSCRIPTEN_KEEPALIVE double quenzar_capacity()
{
    return static_cast<double>(quenzar::PreviewCapacity);
}

#ifndef QUENZAR_WEB_CONVERSION_ONLY
/// The most pixels of a picture read.
EMSCRIPTEN_KEEPALIVE double quenzar_max_picture_pixels()
{
    return static_cast<double>(quenzar::recognition::MaxImagePixels);
}

/// The largest picture file read, in bytes.
EMSCRIPTEN_KEEPALIVE double quenzar_max_picture_file_bytes()
{
    return static_cast<double>(quenzar::recognition::MaxImageFileBytes);
}

/// The size of the line model's input.
EMSCRIPTEN_KEEPALIVE int quenzar_picture_input_height()
{
    return line::InputHeight;
}

EMSCRIPTEN_KEEPALIVE int quenzar_picture_input_width()
{
    return line::InputWidth;
}

#endif // QUENZAR_WEB_CONVERSION_ONLY

/// The code of every refusal the core gives, as a JSON array of texts, so that a test can check
/// that the page has a wording for each.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_refusal_codes()
{
    std::string codes = "[";
    const auto add = [&codes](const char *code) {
        if (codes.size() > 1)
            codes += ',';
        quenzar::AppendJsonString(codes, code);
    };
    for (const quenzar::Refusal refusal : quenzar::AllRefusals())
        add(quenzar::RefusalCode(refusal));
#ifndef QUENZAR_WEB_CONVERSION_ONLY
    for (const quenzar::recognition::PictureFault fault : quenzar::recognition::AllPictureFaults())
        add(quenzar::recognition::PictureFaultCode(fault));
    for (const auto refusal : quenzar::recognition::review::AllReviewRefusals())
        add(quenzar::recognition::review::ReviewRefusalCode(refusal));
#endif
    return setResult(codes + "]");
}

/// The forward conversion of a box's text (UTF-8): { ok, text } or a failure.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_forward(std::uint32_t length)
{
    const std::string typed(inputText(0, length));
    quenzar::IntegerReading reading;
    try {
        reading = quenzar::ReadInteger(typed);
    } catch (const quenzar::EConvertError &error) {
        return setResult(failure(typed, error.refusal()).take());
    }
    return setResult(success()
                         .set("text", quenzar::EncodeSuzhou(
                                          reading.value, quenzar::ForwardDigitText(typed, reading)))
                         .take());
}

/// The digits of a Suzhou text (UTF-16), as a plain text.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_reverse(std::uint32_t units)
{
    return setResult(quenzar::DecodeSuzhou(inputUtf16(0, units)));
}

/// A text (UTF-8) as a message quotes it: { quoted, shortened, length }.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_quote(std::uint32_t length)
{
    return setResult(quote(inputText(0, length)).take());
}

/// The bounds of a range (two UTF-8 texts, one after the other), the first read first: { ok,
/// from, to, count } or a failure naming its bound. The count reaches 2^32, which a JavaScript
/// number holds exactly.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_read_range(std::uint32_t fromLength,
                                                      std::uint32_t toLength)
{
    const std::string_view fromText = inputText(0, fromLength);
    const std::string_view toText = inputText(fromLength, toLength);
    const auto from = quenzar::ParseInteger(fromText);
    if (!from)
        return setResult(
            failure(fromText, quenzar::Refusal::NotAnInteger).set("bound", "from").take());
    const auto to = quenzar::ParseInteger(toText);
    if (!to)
        return setResult(failure(toText, quenzar::Refusal::NotAnInteger).set("bound", "to").take());
    return setResult(
        success()
            .set("from", from->value)
            .set("to", to->value)
            .set("count", static_cast<double>(quenzar::RangeLineCount(from->value, to->value)))
            .take());
}

/// The preview line of @p n, as a plain text.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_line(std::int32_t n)
{
    return setResult(utf8(quenzar::PreviewLine(n)));
}

/// An amount (UTF-8, after the unit) written with a unit (UTF-16, first) and the place-name
/// options: { ok, digits, place, rows, line }, rows and line being the two-line and the one-line
/// text, or a failure.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_write_amount(std::uint32_t unitUnits,
                                                        std::uint32_t amountLength, bool simplified,
                                                        bool fullwidthZero)
{
    const std::u16string unit = inputUtf16(0, unitUnits);
    const std::string amount(inputText(unitUnits * sizeof(char16_t), amountLength));
    try {
        const quenzar::WrittenAmount written =
            quenzar::WriteAmount(amount, {unit, simplified, fullwidthZero});
        return setResult(success()
                             .set("digits", written.digits)
                             .set("place", written.place)
                             .set("rows", quenzar::FormatWrittenAmount(written))
                             .set("line", quenzar::FormatWrittenAmount(written, true))
                             .take());
    } catch (const quenzar::AmountError &error) {
        return setResult(failure(error).take());
    }
}

/// A written amount (UTF-16) read back: { ok, text, value, unit } or a failure.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_read_amount(std::uint32_t units)
{
    try {
        const quenzar::ReadResult read = quenzar::ReadAmount(inputUtf16(0, units));
        return setResult(success()
                             .set("text", quenzar::FormatReadResult(read))
                             .set("value", read.value)
                             .set("unit", read.unit)
                             .take());
    } catch (const quenzar::AmountError &error) {
        return setResult(failure(error).take());
    }
}

/// An export of @p count lines from @p from, as text or CSV; ended by quenzar_export_end().
EMSCRIPTEN_KEEPALIVE RangeExport *quenzar_export_start(bool csv, std::int32_t from, double count)
{
    return new RangeExport(csv, from, count);
}

EMSCRIPTEN_KEEPALIVE double quenzar_export_remaining(const RangeExport *maker)
{
    return maker->remaining();
}

/// The export's next chunk of at most @p lines lines, as bytes.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_export_next(RangeExport *maker, double lines)
{
    return setResult(maker->next(lines));
}

EMSCRIPTEN_KEEPALIVE void quenzar_export_end(RangeExport *maker)
{
    delete maker;
}

#ifndef QUENZAR_WEB_CONVERSION_ONLY
/**
 * A picture of @p width x @p height pixels, its @p bytes RGBA bytes in the input area, prepared
 * for the line model; ended by quenzar_picture_end(). Its bytes are read only when they are as
 * many as its size asks and that size is within the largest picture read.
 */
EMSCRIPTEN_KEEPALIVE line::PreparedLine *quenzar_picture_start(int width, int height,
                                                               std::uint32_t bytes)
{
    auto *prepared = new line::PreparedLine;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    if (width <= 0 || height <= 0)
        return prepared;
    if (pixels > quenzar::recognition::MaxImagePixels) {
        prepared->status = line::Status::TooLarge;
        return prepared;
    }
    if (static_cast<std::int64_t>(bytes) != pixels * 4)
        return prepared;
    *prepared = line::Prepare(input.data(), width, height, 4, static_cast<std::size_t>(width) * 4,
                              quenzar::recognition::MaxImagePixels);
    return prepared;
}

/// Why a picture gives the model nothing, as a plain text: "ok", "badPixels", "tooLarge" or
/// "noInk".
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_picture_status(const line::PreparedLine *prepared)
{
    switch (prepared->status) {
    case line::Status::Ok:
        return setResult("ok");
    case line::Status::TooLarge:
        return setResult("tooLarge");
    case line::Status::NoInk:
        return setResult("noInk");
    case line::Status::BadPixels:
        break;
    }
    return setResult("badPixels");
}

/// The model's input, as the bytes of InputHeight x InputWidth 32-bit floats.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_picture_input(const line::PreparedLine *prepared)
{
    const std::vector<float> values = line::ModelInput(prepared->input);
    return setResult(
        std::string(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(float)));
}

/**
 * The digits in the model's output, @p count 32-bit floats in the input area (ClassCount rows
 * of FrameCount values, class by class, a block for each member network): { ok: true } with the
 * fields of quenzar-cli recognize --json (AppendReadingJson: digits, suzhou, confidence,
 * glyphs: [{ digit, glyph, confidence, low, box }]); { ok: false, reason: "noNumeral" } when no
 * digit is read.
 */
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_picture_read(const line::PreparedLine *prepared,
                                                        std::uint32_t count)
{
    if (prepared->status != line::Status::Ok || !memberOutputs(count))
        return setResult(Object().set("ok", false).set("reason", "badPixels").take());
    const std::vector<float> values = inputFloats(count);
    const quenzar::recognition::Reading reading =
        quenzar::recognition::ReadLineOutput(*prepared, values.data(), values.size());
    if (reading.digits.empty())
        return setResult(Object().set("ok", false).set("reason", "noNumeral").take());
    std::string answer = "{\"ok\":true,";
    quenzar::recognition::AppendReadingJson(answer, reading);
    answer += '}';
    return setResult(std::move(answer));
}

EMSCRIPTEN_KEEPALIVE void quenzar_picture_end(line::PreparedLine *prepared)
{
    delete prepared;
}

/// The check of a picture file, fed by quenzar_check_feed() and ended by quenzar_check_end().
EMSCRIPTEN_KEEPALIVE PictureFileCheck *quenzar_check_start()
{
    return new PictureFileCheck;
}

/**
 * The next @p bytes of the file, in the input area: { ok: true } while nothing is refused, or
 * the refusal { ok: false, code, message, format, width, height }, given again for every later
 * piece.
 */
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_check_feed(PictureFileCheck *file, std::uint32_t bytes)
{
    if (file->refusal.empty()) {
        try {
            file->check.feed({input.data(), bytes});
        } catch (const quenzar::recognition::RecognitionError &error) {
            file->refusal = checkRefusal(error);
        }
    }
    return setResult(file->refusal.empty() ? Object().set("ok", true).take() : file->refusal);
}

/// The file's kind and size once every byte is fed: { ok: true, format: "png" | "jpeg" | "webp",
/// width, height }, or the refusal (a TIFF's: picture-not-a-picture, format "TIFF"). Frees the
/// check.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_check_end(PictureFileCheck *file)
{
    std::string answer = file->refusal;
    if (answer.empty()) {
        try {
            const quenzar::recognition::PictureHeader header = file->check.finish();
            if (header.format == quenzar::recognition::PictureFormat::Tiff)
                throw quenzar::recognition::RecognitionError(
                    quenzar::recognition::PictureFault::NotAPicture, {}, "TIFF");
            const char *const formats[] = {"png", "jpeg", "webp"};
            answer = Object()
                         .set("ok", true)
                         .set("format", formats[static_cast<int>(header.format)])
                         .set("width", static_cast<double>(header.width))
                         .set("height", static_cast<double>(header.height))
                         .take();
        } catch (const quenzar::recognition::RecognitionError &error) {
            answer = checkRefusal(error);
        }
    }
    delete file;
    return setResult(std::move(answer));
}

/**
 * A page of @p width x @p height pixels to read, ended by quenzar_page_end(); its RGBA pixels
 * are written at quenzar_page_pixels() before quenzar_page_begin(). Null for a size that is no
 * picture's or over the largest picture read.
 */
EMSCRIPTEN_KEEPALIVE PageJob *quenzar_page_start(int width, int height)
{
    if (width <= 0 || height <= 0 ||
        static_cast<std::int64_t>(width) * height > quenzar::recognition::MaxImagePixels)
        return nullptr;
    auto *job = new PageJob;
    job->width = width;
    job->height = height;
    job->pixels.resize(static_cast<std::size_t>(width) * height * 4);
    return job;
}

EMSCRIPTEN_KEEPALIVE std::uint8_t *quenzar_page_pixels(PageJob *job)
{
    return job->pixels.data();
}

/// Finds the page's candidate rows: { ok: true } (then quenzar_page_next() asks for the model
/// runs), or the picture's refusal { ok: false, code, message }.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_page_begin(PageJob *job)
{
    try {
        job->session = std::make_unique<recognition::PageSession>(
            recognition::PixelView{job->pixels.data(), job->width, job->height, 4,
                                   static_cast<std::size_t>(job->width) * 4});
    } catch (const recognition::RecognitionError &error) {
        return setResult(pictureRefusal(error));
    }
    return setResult(Object().set("ok", true).take());
}

/// The number of classes of the place model's output.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_place_class_count()
{
    return static_cast<std::uint32_t>(quenzar::recognition::place::ClassCount());
}

/// The model runs the reading asks for next (PageSession::Next()): { model: "digits", "places"
/// or "" once it needs no more, count, done, known }, done and known the runs for progress.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_page_next(PageJob *job)
{
    const recognition::ModelBatch &batch = job->session->Next();
    const char *model = batch.empty()                                      ? ""
                        : batch.model == recognition::PageModel::Digits ? "digits"
                                                                          : "places";
    return setResult(Object()
                         .set("model", model)
                         .set("count", static_cast<double>(batch.inputs.size()))
                         .set("done", static_cast<double>(job->session->RunsDone()))
                         .set("known", static_cast<double>(job->session->RunsKnown()))
                         .take());
}

/// The model's input for run @p index of the batch quenzar_page_next() gave, as the bytes of
/// 32-bit floats.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_page_input(PageJob *job, std::uint32_t index)
{
    return setResult(modelInput(*job->session->Next().inputs.at(index)));
}

/// The model's output for run @p index of the batch: @p count floats in the input area. False
/// when there is no such run, or a line model's output is not a block a member network.
EMSCRIPTEN_KEEPALIVE bool quenzar_page_give(PageJob *job, std::uint32_t index, std::uint32_t count)
{
    const recognition::ModelBatch &batch = job->session->Next();
    if (index >= batch.inputs.size() || std::size_t(count) * sizeof(float) > input.size() ||
        (batch.model == recognition::PageModel::Digits && !memberOutputs(count)))
        return false;
    job->session->Give(index, inputFloats(count).data(), count);
    return true;
}

/// The page's amounts, as the JSON of `quenzar-cli recognize --page --json` (named @p fileLength
/// bytes of UTF-8 in the input area); a cut line's is its one amount.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_page_finish(PageJob *job, std::uint32_t fileLength)
{
    const std::string file(inputText(0, fileLength));
    job->reading = job->session->Finish();
    return setResult(quenzar::web::PageJson(job->reading, file));
}

/// After quenzar_page_finish(): whether the picture is a "page" or one cut "line".
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_page_kind(const PageJob *job)
{
    return setResult(job->reading.kind == recognition::PictureKind::Line ? "line" : "page");
}

/// After quenzar_page_finish(), a cut line's reading as quenzar_picture_read() gives one: { ok:
/// true, digits, suzhou, confidence, glyphs, ... } or { ok: false, reason: "noNumeral" }.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_page_line_reading(const PageJob *job)
{
    if (job->reading.amounts.empty() || job->reading.amounts.front().reading.digits.empty())
        return setResult(Object().set("ok", false).set("reason", "noNumeral").take());
    std::string answer = "{\"ok\":true,";
    quenzar::recognition::AppendReadingJson(answer, job->reading.amounts.front().reading);
    answer += '}';
    return setResult(std::move(answer));
}

EMSCRIPTEN_KEEPALIVE void quenzar_page_end(PageJob *job)
{
    delete job;
}

/**
 * A page reading to review, of @p width x @p height pixels, ended by quenzar_review_end(); its
 * amounts are given by quenzar_review_amount() and quenzar_review_glyph(), in order, and the
 * review begins with quenzar_review_begin().
 */
EMSCRIPTEN_KEEPALIVE PageReview *quenzar_review_start(int width, int height, bool columns)
{
    auto *job = new PageReview;
    job->width = width;
    job->height = height;
    job->layout = columns ? recognition::PageLayout::Columns : recognition::PageLayout::Lines;
    return job;
}

/**
 * Gives an amount: its place, unit and place row (UTF-16), then its digits and value (UTF-8),
 * one after the other in the input area; its boxes (a place box of no width for none); its
 * confidences (the value's, the digits', the place row's), line confidence and missing glyph (-1
 * for none); whether the reader doubted it;
 * what the person did to it (0 read, 1 confirmed, 2 corrected) and whether the person drew it.
 */
EMSCRIPTEN_KEEPALIVE void
quenzar_review_amount(PageReview *job, std::uint32_t placeUnits, std::uint32_t unitUnits,
                      std::uint32_t placeRowUnits, std::uint32_t digitsLength,
                      std::uint32_t valueLength, int x, int y, int width, int height, int placeX,
                      int placeY, int placeWidth, int placeHeight, float confidence,
                      float digitsConfidence, float placeConfidence, float lineConfidence,
                      int missingAt, bool doubtful, int status, bool added)
{
    recognition::review::ReviewedAmount reviewed;
    recognition::PageAmount &amount = reviewed.amount;
    std::size_t at = 0;
    amount.place = inputUtf16(at, placeUnits);
    at += 2 * placeUnits;
    amount.unit = inputUtf16(at, unitUnits);
    at += 2 * unitUnits;
    amount.placeRow = inputUtf16(at, placeRowUnits);
    at += 2 * placeRowUnits;
    amount.reading.digits = std::string(inputText(at, digitsLength));
    at += digitsLength;
    amount.value = std::string(inputText(at, valueLength));
    amount.box = {x, y, width, height};
    if (placeWidth > 0)
        amount.placeBox = recognition::Box{placeX, placeY, placeWidth, placeHeight};
    amount.confidence = confidence;
    amount.digitsConfidence = digitsConfidence;
    amount.placeConfidence = placeConfidence;
    amount.reading.lineConfidence = lineConfidence;
    amount.reading.missingAt = missingAt;
    // The reader's doubt as it judged it, where its confidences alone do not tell it (a place the
    // page's regularity disagrees with).
    amount.placeIrregular = doubtful && !amount.doubtful();
    reviewed.status = status == 2   ? recognition::review::Status::Corrected
                      : status == 1 ? recognition::review::Status::Confirmed
                                    : recognition::review::Status::Read;
    reviewed.added = added;
    job->given.push_back(std::move(reviewed));
}

/// Gives a glyph of the last amount given.
EMSCRIPTEN_KEEPALIVE void quenzar_review_glyph(PageReview *job, int digit, float confidence, int x,
                                               int y, int width, int height)
{
    if (!job->given.empty())
        job->given.back().amount.reading.glyphs.push_back(
            {digit, confidence, {x, y, width, height}});
}

/// Begins the review of the amounts given, with nothing to undo.
EMSCRIPTEN_KEEPALIVE void quenzar_review_begin(PageReview *job)
{
    job->review =
        recognition::review::Review(job->width, job->height, job->layout, std::move(job->given));
    job->given.clear();
}

/**
 * The review as it stands: { page, status, added, doubtful, doubtful_count, can_undo, can_redo },
 * page the JSON of the amounts in order (as quenzar_page_finish() gives it, each corrected one
 * marked), status each amount's "read", "confirmed" or "corrected", doubtful whether it still
 * needs a look.
 */
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_review_state(const PageReview *job)
{
    const auto &review = job->review;
    std::string status = "[";
    std::string added = "[";
    std::string doubtful = "[";
    for (const auto &amount : review.Amounts()) {
        const char *comma = status.size() > 1 ? "," : "";
        status += comma;
        status += amount.status == recognition::review::Status::Corrected   ? "\"corrected\""
                  : amount.status == recognition::review::Status::Confirmed ? "\"confirmed\""
                                                                            : "\"read\"";
        added += comma;
        added += amount.added ? "true" : "false";
        doubtful += comma;
        doubtful += amount.Doubtful() ? "true" : "false";
    }
    return setResult(
        Object()
            .raw("page", quenzar::web::ReviewDocument(review, "", quenzar::web::ReviewKind::Json))
            .raw("status", status + "]")
            .raw("added", added + "]")
            .raw("doubtful", doubtful + "]")
            .set("doubtful_count", static_cast<double>(review.DoubtfulCount()))
            .set("can_undo", review.CanUndo())
            .set("can_redo", review.CanRedo())
            .take());
}

/**
 * Types a correction (@p units of UTF-16 in the input area) into field @p field (0 digits, 1 the
 * written amount, 2 the place row, 3 the place, 4 the unit) of amount @p index: { ok: true,
 * changed } or the refusal (reviewRefusal()).
 */
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_review_edit(PageReview *job, std::uint32_t index,
                                                       int field, std::uint32_t units)
{
    using recognition::review::Field;
    constexpr Field fields[] = {Field::Digits, Field::Suzhou, Field::PlaceRow, Field::Place,
                                Field::Unit};
    if (field < 0 || field > 4)
        return setResult(Object().set("ok", false).set("code", "review-no-such-field").take());
    try {
        const bool changed = job->review.Edit(index, fields[field], inputUtf16(0, units));
        return setResult(success().set("changed", changed).take());
    } catch (const recognition::review::ReviewError &error) {
        return setResult(reviewRefusal(error));
    }
}

/// Confirms amount @p index as read; false when it was typed or confirmed already, or is none.
EMSCRIPTEN_KEEPALIVE bool quenzar_review_confirm(PageReview *job, std::uint32_t index)
{
    try {
        return job->review.Confirm(index);
    } catch (const recognition::review::ReviewError &) {
        return false;
    }
}

/// Deletes amount @p index; false when there is none.
EMSCRIPTEN_KEEPALIVE bool quenzar_review_delete(PageReview *job, std::uint32_t index)
{
    try {
        job->review.Delete({index});
        return true;
    } catch (const recognition::review::ReviewError &) {
        return false;
    }
}

/// Adds the amount given last by quenzar_review_amount() (one the person drew, as the reader
/// read it) where it falls in the book's order; its index, or -1 when none was given.
EMSCRIPTEN_KEEPALIVE int quenzar_review_add(PageReview *job)
{
    if (job->given.empty())
        return -1;
    recognition::PageAmount amount = std::move(job->given.back().amount);
    job->given.clear();
    try {
        return static_cast<int>(job->review.Add(std::move(amount)));
    } catch (const recognition::review::ReviewError &) {
        return -1;
    }
}

/// Undoes (@p redo false) or redoes the last command; the index of the amount it touched, or -1.
EMSCRIPTEN_KEEPALIVE int quenzar_review_undo(PageReview *job, bool redo)
{
    const std::optional<std::size_t> index = redo ? job->review.Redo() : job->review.Undo();
    return index ? static_cast<int>(*index) : -1;
}

/// The next doubtful amount after @p from (-1 for none chosen), or before it when @p forward is
/// false, going round the page; -1 when none is left.
EMSCRIPTEN_KEEPALIVE int quenzar_review_next_doubtful(const PageReview *job, int from, bool forward)
{
    const std::optional<std::size_t> next = job->review.NextDoubtful(
        from < 0 ? std::nullopt : std::optional<std::size_t>(from), forward);
    return next ? static_cast<int>(*next) : -1;
}

/// The review's CSV, PAGE XML or JSON (@p kind 0, 1, 2) for the picture file named by
/// @p fileLength bytes of UTF-8 in the input area, followed by the time it is made.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_review_document(const PageReview *job, int kind,
                                                           std::uint32_t fileLength,
                                                           std::uint32_t createdLength)
{
    const std::string file(inputText(0, fileLength));
    const std::string created(inputText(fileLength, createdLength));
    using quenzar::web::ReviewKind;
    const ReviewKind which = kind == 0 ? ReviewKind::Csv
                             : kind == 1 ? ReviewKind::PageXml
                                         : ReviewKind::Json;
    return setResult(quenzar::web::ReviewDocument(job->review, file, which, created));
}

/// The place rows a person may type, as a JSON list of texts.
EMSCRIPTEN_KEEPALIVE std::uint32_t quenzar_review_vocabulary()
{
    std::string list = "[";
    for (const std::u16string &word : recognition::review::PlaceVocabulary()) {
        if (list.size() > 1)
            list += ',';
        quenzar::AppendJsonString(list, utf8(word));
    }
    return setResult(list + "]");
}

EMSCRIPTEN_KEEPALIVE void quenzar_review_end(PageReview *job)
{
    delete job;
}

#endif // QUENZAR_WEB_CONVERSION_ONLY

} // extern "C"

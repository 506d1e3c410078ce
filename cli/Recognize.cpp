// SPDX-License-Identifier: MIT
#include "Commands.h"

#include "ImageFile.h"
#include "Recognizer.h"
#include "SuzhouEncoder.h"
#include "Utf8.h"
#include "Utf8Text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenzar::cli {

namespace {

using recognition::Reading;
using recognition::RecognitionError;

constexpr std::string_view StandardInputName = "-";

// The bytes of a file, or the system's reason why there are none. Reading stops one byte beyond
// the largest file read, so that the decoder refuses a larger one without it being read whole.
struct FileBytes
{
    std::vector<std::uint8_t> bytes;
    std::string failure;
};

FileBytes readFile(std::string_view name)
{
    FileBytes file;
    const bool standardInput = name == StandardInputName;
    const int descriptor =
        standardInput ? STDIN_FILENO : ::open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        file.failure = std::strerror(errno);
        return file;
    }
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        std::uint64_t(status.st_size) <= recognition::MaxImageFileBytes) {
        file.bytes.reserve(std::size_t(status.st_size));
    }
    constexpr std::size_t Block = std::size_t{1} << 16;
    while (file.bytes.size() <= recognition::MaxImageFileBytes) {
        const std::size_t size = file.bytes.size();
        file.bytes.resize(size + Block);
        const ssize_t count = ::read(descriptor, file.bytes.data() + size, Block);
        file.bytes.resize(size + std::size_t(count > 0 ? count : 0));
        if (count > 0 || (count < 0 && errno == EINTR))
            continue;
        if (count < 0) {
            file.failure = std::strerror(errno);
            file.bytes = {};
        }
        break;
    }
    if (!standardInput)
        ::close(descriptor);
    return file;
}

void appendNumber(std::string &out, float value)
{
    if (!std::isfinite(value))
        value = 0;
    char digits[32];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 4).ptr;
    out.append(digits, end);
}

void appendJson(std::string &line, std::string_view shownName, const Reading &reading,
                std::string_view error)
{
    line += "{\"file\":";
    quenzar::AppendJsonString(line, shownName);
    line += ",\"digits\":";
    quenzar::AppendJsonString(line, reading.digits);
    std::u16string glyphs;
    AppendDigitGlyphs(glyphs, reading.digits, u'〇', true);
    std::string suzhou;
    AppendUtf8(suzhou, glyphs);
    line += ",\"suzhou\":";
    quenzar::AppendJsonString(line, suzhou);
    line += ",\"confidence\":";
    appendNumber(line, reading.confidence());
    line += ",\"glyphs\":[";
    for (std::size_t i = 0; i < reading.glyphs.size(); ++i) {
        const recognition::Glyph &glyph = reading.glyphs[i];
        if (i != 0)
            line += ',';
        line += "{\"digit\":" + std::to_string(glyph.digit) + ",\"confidence\":";
        appendNumber(line, glyph.confidence);
        line += ",\"box\":{\"x\":" + std::to_string(glyph.box.x) +
                ",\"y\":" + std::to_string(glyph.box.y) +
                ",\"width\":" + std::to_string(glyph.box.width) +
                ",\"height\":" + std::to_string(glyph.box.height) + "}}";
    }
    line += ']';
    if (!error.empty()) {
        line += ",\"error\":";
        quenzar::AppendJsonString(line, error);
    }
    line += "}\n";
}

} // namespace

void Recognize(Session &session, std::span<char *const> files, bool json)
{
    // The model is loaded once, for every picture of the run.
    std::unique_ptr<recognition::Recognizer> recognizer;
    std::string loadFailure;
    try {
        recognizer = std::make_unique<recognition::Recognizer>();
    } catch (const RecognitionError &error) {
        loadFailure = error.what();
    }
    std::string line;
    for (std::size_t i = 0; i < files.size() && !session.out.failed(); ++i) {
        const std::string_view name = files[i];
        const std::string shownName = EscapedText(name);
        Reading reading;
        // Why the picture was not read, as the system or the reader says it.
        std::string failure;
        if (!recognizer) {
            failure = loadFailure;
        } else {
            FileBytes file = readFile(name);
            failure = std::move(file.failure);
            if (failure.empty()) {
                try {
                    const recognition::DecodedImage image =
                        recognition::DecodeImageFile(file.bytes);
                    file.bytes = {};
                    reading = recognizer->Read(image.view());
                } catch (const RecognitionError &error) {
                    failure = error.what();
                }
            }
        }
        if (!failure.empty()) {
            reading = {};
            session.report({}, "%s: " + failure, name);
        }
        line.clear();
        if (json) {
            appendJson(line, shownName, reading, failure);
        } else {
            line += reading.digits;
            line += '\t';
            line += shownName;
            line += '\n';
        }
        session.out.write(line);
    }
}

} // namespace quenzar::cli

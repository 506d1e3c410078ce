// SPDX-License-Identifier: MIT
#include "Convert.h"

#include "PageOutput.h"
#include "document/DocumentReader.h"
#include "picture/ImageFile.h"
#include "picture/PictureFault.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace quenzar::cli {

namespace {

// Parses the command line of convert, then takes the documents one at a time: reads the bytes,
// parses them into pages, loads the pages' pixels when the output is a PDF, and hands the result
// to a PageOutput that is opened before the first document and finished after the last. A wrong
// call returns 2 before that output is opened. A document that fails is reported through the
// Session and skipped, and the Session's failure flag turns the final status into 1.
constexpr std::string_view Formats = "text, json, csv, page, alto, hocr or pdf";

// Gives the reason first, then the usage, both on standard error, and returns 2 so that the caller
// can return the call itself. A reason without "%s" leaves echoed empty.
int wrongCall(Session &session, std::string_view reason, std::string_view echoed = {})
{
    session.report({}, reason, echoed);
    const std::string usage = ConvertUsage();
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return 2;
}

// The whole name must match, case included: "json" is found, "JSON" and an empty name are not. A
// new format needs a row here and its name in Formats, which the error message quotes.
std::optional<PageFormat> formatNamed(std::string_view name)
{
    const struct
    {
        std::string_view name;
        PageFormat format;
    } formats[] = {{"text", PageFormat::Text}, {"json", PageFormat::Json},
                   {"csv", PageFormat::Csv},   {"page", PageFormat::PageXml},
                   {"alto", PageFormat::Alto}, {"hocr", PageFormat::Hocr},
                   {"pdf", PageFormat::Pdf}};
    for (const auto &each : formats) {
        if (each.name == name)
            return each.format;
    }
    return std::nullopt;
}

// The value of "--name VALUE" or "--name=VALUE" at @p i, which moves past it.
std::optional<std::string_view> valueOf(std::span<char *const> arguments, std::size_t &i,
                                        std::string_view name)
{
    // Expects an option that isValueOption() accepted for the same name. In "--format=csv" the '='
    // is at index 8, so the value starts at 9 and i stays. In "--format csv" the next argument is
    // taken, whatever it begins with, and i moves onto it, so that the caller's own ++i goes past
    // it.
    const std::string_view option = arguments[i];
    if (option.size() > name.size() && option[name.size()] == '=')
        return option.substr(name.size() + 1);
    // No value means that the option was the last argument. "--format=" gives an empty value
    // instead, which the caller has to refuse itself.
    if (i + 1 >= arguments.size())
        return std::nullopt;
    return std::string_view(arguments[++i]);
}

// The character after the name must be '=', so that a longer word with the same beginning, such as
// "--outputs", is still refused as an unknown option.
bool isValueOption(std::string_view option, std::string_view name)
{
    return option == name ||
           (option.starts_with(name) && option.size() > name.size() && option[name.size()] == '=');
}

// False also for a path that does not exist or cannot be examined; a symbolic link to a folder
// counts as one.
bool isDirectory(const std::string &path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The whole of standard input, or of the file @p name; the errno on failure.
int readAll(const std::string &name, std::string &bytes)
{
    std::FILE *file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (!file)
        return errno;
    char buffer[1 << 16];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, count);
    // fread() gives 0 at the end and on an error alike, so ferror() tells them apart. EIO stands
    // in for an errno of 0, which the caller would take for success. The error is kept before
    // fclose(), which may change errno.
    const int error = std::ferror(file) ? (errno ? errno : EIO) : 0;
    if (file != stdin)
        std::fclose(file);
    return error;
}

// The pictures' pixels, for the formats that show them: each page's from its picture file.
void addPixels(Session &session, std::string_view name, PictureResult &result)
{
    for (std::size_t p = 0; p < result.pages.size(); ++p) {
        const recognition::PageResult &page = result.pages[p];
        // The entry is added before anything can throw, so that pixels keeps one entry a page, at
        // the same index, even when the picture fails.
        result.pixels.emplace_back();
        try {
            const std::vector<std::uint8_t> bytes = recognition::ReadPictureFile(page.file);
            recognition::ImagePages pages(bytes);
            // Next() gives the pages in turn, so page 3 takes three calls, the first two images
            // being dropped. A picture that ends before the page asked for counts as damaged.
            for (int at = 1; at <= page.page; ++at) {
                std::optional<recognition::DecodedImage> image = pages.Next();
                if (!image)
                    throw recognition::RecognitionError(recognition::PictureFault::Damaged);
                if (at == page.page)
                    result.pixels.back() = std::move(*image);
            }
        } catch (const recognition::RecognitionError &error) {
            session.report({}, "%s: its picture " + page.file + ": " + error.what(), name);
            // Just this page is marked unread and the loop goes on with the next one; the report
            // above has already made the exit status 1.
            result.read[p] = false;
        }
    }
}

// Whether the document of @p name would be written over @p name itself in @p folder.
bool writtenOverItself(const std::string &name, const std::string &folder, PageFormat format)
{
    namespace fs = std::filesystem;
    // Standard input has no file to overwrite, and an empty folder means that the output is not
    // one file a page.
    if (name == "-" || folder.empty())
        return false;
    std::error_code error;
    const fs::path document = fs::weakly_canonical(fs::path(name), error);
    const fs::path target = fs::weakly_canonical(fs::path(folder), error);
    // Converting out/a.json to JSON with --output out/ would write the result onto its own source.
    // The paths are made canonical first, so that "./out" and "out" compare equal.
    return !error && document.parent_path() == target &&
           document.extension() == PageDocumentExtension(format);
}

} // namespace

std::string ConvertUsage()
{
    return "Usage: quenzar-cli convert [--format FORMAT] [--output DIR/ | --output FILE]\n"
           "                          [--page-version 2019|2013] [--alto-version 4|3] DOCUMENT...\n"
           "       quenzar-cli convert --help\n"
           "\n"
           "convert reads each DOCUMENT back into the amounts of its pages and writes them in\n"
           "FORMAT (text, the default, json, csv, page, alto, hocr or pdf), as recognize --page\n"
           "writes what it reads, without reading the pictures again: a page corrected in one\n"
           "tool goes on to the next. A DOCUMENT ('-' for standard input) is PAGE XML (as\n"
           "recognize --page writes it, or from Transkribus or eScriptorium, each TextLine an\n"
           "amount), ALTO, or the JSON lines of recognize --page --json. The picture a\n"
           "document names relative to its folder is found from there; pdf reads it, to show\n"
           "it under its text.\n"
           "--output, --page-version and --alto-version as recognize --page takes them: DIR/\n"
           "gets one file a page, named after the DOCUMENT; FILE gets everything, replaced\n"
           "whole.\n"
           "\n"
           "Exit status: 0 when every document was converted, 1 when one could not be read or\n"
           "written, 2 for a wrong call.\n";
}

int Convert(Session &session, std::span<char *const> arguments)
{
    PageOptions options;
    std::optional<std::string> output;
    std::vector<std::string> names;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        // After "--" everything is a DOCUMENT, even a name that begins with a dash; a lone "-" is
        // one anywhere, for standard input.
        if (optionsEnd || option == "-" || !option.starts_with('-')) {
            names.emplace_back(option);
        } else if (option == "--") {
            optionsEnd = true;
        } else if (option == "--help" || option == "-h") {
            session.out.write(ConvertUsage());
            return 0;
        } else if (isValueOption(option, "--format")) {
            const std::optional<std::string_view> name = valueOf(arguments, i, "--format");
            // A missing value and an unknown name both end up as no format, so one check refuses
            // both.
            const std::optional<PageFormat> format =
                name ? formatNamed(*name) : std::optional<PageFormat>();
            if (!format)
                return wrongCall(session, "--format takes " + std::string(Formats));
            options.format = *format;
        } else if (isValueOption(option, "--output")) {
            const std::optional<std::string_view> path = valueOf(arguments, i, "--output");
            if (!path || path->empty())
                return wrongCall(session, "--output takes a DIR/ or a FILE");
            output = std::string(*path);
        } else if (isValueOption(option, "--page-version")) {
            const std::optional<std::string_view> version = valueOf(arguments, i, "--page-version");
            // An empty optional equals no string, so a missing value falls through to the refusal
            // below.
            if (version == "2019")
                options.pageVersion = recognition::PageXmlVersion::V2019;
            else if (version == "2013")
                options.pageVersion = recognition::PageXmlVersion::V2013;
            else
                return wrongCall(session, "--page-version takes 2019 or 2013");
        } else if (isValueOption(option, "--alto-version")) {
            const std::optional<std::string_view> version = valueOf(arguments, i, "--alto-version");
            if (version == "4")
                options.altoVersion = recognition::AltoVersion::V4;
            else if (version == "3")
                options.altoVersion = recognition::AltoVersion::V3;
            else
                return wrongCall(session, "--alto-version takes 4 or 3");
        } else {
            return wrongCall(session, "unknown option '%s' of convert", option);
        }
    }
    if (names.empty())
        return wrongCall(session, "convert takes at least one DOCUMENT");
    // These point into the strings of names, so names must not change while files is in use.
    std::vector<char *> files;
    for (std::string &name : names)
        files.push_back(name.data());
    const bool xml = options.format == PageFormat::PageXml || options.format == PageFormat::Alto ||
                     options.format == PageFormat::Hocr;
    // A trailing slash asks for a folder even when none exists yet; without it, only an existing
    // folder counts and anything else is a file. back() needs a character, which holds because an
    // empty --output was refused above.
    if (output && (output->back() == '/' || isDirectory(*output))) {
        // Checked before the folder is made, so that a wrong call leaves nothing behind.
        if (const std::optional<std::string> clash = PageOutputClash(files, options.format))
            return wrongCall(
                session, "two DOCUMENTs would both be written as '%s' in the --output DIR", *clash);
        std::string folder = *output;
        // "out//" becomes "out", while "/" keeps its one character and does not become empty,
        // which would mean no folder.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error || !isDirectory(folder)) {
            session.report({}, "cannot make the folder '%s': " + error.message(), folder);
            return 1;
        }
        options.outputDirectory = folder;
    } else if (output) {
        options.outputFile = *output;
    } else if (options.format == PageFormat::Pdf && ::isatty(STDOUT_FILENO) == 1) {
        return wrongCall(session, "--format pdf writes no PDF to a terminal: give --output "
                                  "FILE.pdf or DIR/");
    }
    // Each of these documents is complete in itself, so several cannot follow one another in a
    // single file or on standard output.
    if (xml && names.size() > 1 && options.outputDirectory.empty())
        return wrongCall(session, "--format page, alto and hocr write a document a page: with "
                                  "several DOCUMENTs, give --output DIR/");

    PageOutput out(session, options);
    if (!out.open())
        return 1;
    for (const std::string &name : names) {
        // Tested for each document before it is read; the others are still converted.
        if (writtenOverItself(name, options.outputDirectory, options.format)) {
            session.report({}, "%s: not converted: its document would be written over it", name);
            continue;
        }
        std::string bytes;
        if (const int error = readAll(name, bytes)) {
            session.report({}, std::string("%s: ") + std::strerror(error), name);
            continue;
        }
        PictureResult result;
        try {
            result.pages = recognition::ReadPageDocuments(bytes, name);
        } catch (const recognition::DocumentError &error) {
            session.report({}, std::string("%s: ") + error.what(), name);
            continue;
        }
        // read runs parallel to pages. It has to be filled before addPixels(), which sets entries
        // of it back to false.
        for (const recognition::PageResult &page : result.pages)
            result.read.push_back(page.error.empty());
        if (options.format == PageFormat::Pdf)
            addPixels(session, name, result);
        result.done = true;
        // False ends the loop, but finish() below still runs to close the output.
        if (!out.picture(name, result))
            break;
    }
    if (!out.finish())
        return 1;
    // Covers the documents and pictures that were reported and passed over in the loop.
    return session.failed() ? 1 : 0;
}

} // namespace quenzar::cli

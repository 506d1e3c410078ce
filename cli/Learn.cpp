// SPDX-License-Identifier: MIT
#include "Learn.h"

#include "ExportFile.h"
#include "document/DocumentReader.h"
#include "hand/Hand.h"
#include "picture/ImageFile.h"
#include "picture/PictureFault.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace quenzar::cli {

namespace {

using recognition::hand::Hand;
using recognition::hand::HandError;

// Builds a hand from corrected documents and writes it to one file. Learn() parses the arguments,
// starts from an empty hand or from the one LoadHand() reads, and passes that one object to
// learnDocument() for each document, which pairs every page with its picture's pixels. The hand
// lives in memory until all documents have succeeded; the first failure returns 1 before anything
// is written, so the file at --output stays as it was. A wrong call prints the usage and returns
// 2.
int wrongCall(Session &session, std::string_view reason, std::string_view echoed = {})
{
    session.report({}, reason, echoed);
    const std::string usage = LearnUsage();
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return 2;
}

// The bytes of the file @p path, or empty with @p error set to why it cannot be read.
std::optional<std::string> fileBytes(const std::string &path, std::string &error)
{
    // Cleared so that a value left by an earlier call is not reported as the reason; a failed open
    // that sets no errno is given as ENOENT.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno ? errno : ENOENT);
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only a read error counts as failure here. An empty file gives an empty string, not nullopt,
    // and is left for the caller to judge.
    if (in.bad()) {
        error = std::strerror(errno ? errno : EIO);
        return std::nullopt;
    }
    return std::move(bytes).str();
}

// The pixels of page @p page (1-based) of the picture file @p path.
recognition::DecodedImage pictureOf(const std::string &path, int page)
{
    const std::vector<std::uint8_t> bytes = recognition::ReadPictureFile(path);
    recognition::ImagePages pages(bytes);
    // The loop has no bound of its own: it ends at the page asked for or by throwing when the
    // pages run out. Page 2 of a picture with one page throws Damaged on the second call.
    for (int at = 1;; ++at) {
        std::optional<recognition::DecodedImage> image = pages.Next();
        if (!image)
            throw recognition::RecognitionError(recognition::PictureFault::Damaged);
        if (at == page)
            return std::move(*image);
    }
}

// The picture @p file that the document @p document names: beside the document when it is found
// there, else as given.
std::string pictureName(const std::string &file, const std::string &document)
{
    namespace fs = std::filesystem;
    const fs::path path(file);
    // An absolute path is used as it stands. For "scans/a.png" named by "ledger/p1.json",
    // "ledger/scans/a.png" is tried first; if it does not exist, "scans/a.png" is returned and so
    // taken from the working directory.
    if (path.is_relative() && !file.empty()) {
        const fs::path beside = fs::path(document).parent_path() / path;
        std::error_code error;
        // The overload with an error code does not throw: a path that cannot be examined counts as
        // not found. Normalizing turns "ledger/../pics/a.png" into "pics/a.png".
        if (fs::exists(beside, error))
            return beside.lexically_normal().string();
    }
    return file;
}

// Learns every page of the CORRECTED document @p name into @p hand; false, with a message, when
// the document or one of its pictures cannot be read or a correction is refused.
bool learnDocument(Session &session, const std::string &name, Hand &hand)
{
    // Pages are learned as they are met, so on false the hand may already hold the earlier pages
    // of this document. The caller must then give the hand up, not save it.
    std::string error;
    const std::optional<std::string> bytes = fileBytes(name, error);
    if (!bytes) {
        session.report({}, "%s: " + error, name);
        return false;
    }
    // A file of nothing but blanks and line ends gets this plain message instead of whatever the
    // document reader would make of it.
    if (bytes->find_first_not_of(" \t\r\n") == std::string::npos) {
        session.report({}, "%s: the file is empty", name);
        return false;
    }
    std::vector<recognition::PageResult> pages;
    try {
        pages = recognition::ReadPageDocuments(*bytes, name);
    } catch (const recognition::DocumentError &failure) {
        session.report({}, std::string("%s: ") + failure.what(), name);
        return false;
    }
    for (const recognition::PageResult &page : pages) {
        const std::string which = recognition::PageResultName(page);
        // A page that carries an error has no reading to learn from, so the whole document is
        // refused rather than the page left out.
        if (!page.error.empty()) {
            session.report({}, "%s: " + which + " was not read: " + page.error, name);
            return false;
        }
        recognition::DecodedImage image;
        try {
            image = pictureOf(pictureName(page.file, name), page.page);
        } catch (const recognition::RecognitionError &failure) {
            session.report({}, "%s: its picture " + which + ": " + failure.what(), name);
            return false;
        }
        // A document that gives its page's size gives the picture's.
        if ((page.reading.width > 0 || page.reading.height > 0) &&
            (image.width != page.reading.width || image.height != page.reading.height)) {
            // One stated side is enough to make both count: a document that gives 1000x0 is
            // refused for a picture of 1000x1400, while 0x0 states no size and is let through. The
            // amounts are learned against these very pixels, so a picture of another size would
            // not fit them.
            session.report({},
                           "%s: its picture " + which + " is " + std::to_string(image.width) + "x" +
                               std::to_string(image.height) + ", the document's page " +
                               std::to_string(page.reading.width) + "x" +
                               std::to_string(page.reading.height),
                           name);
            return false;
        }
        // A refused correction arrives as a HandError and is reported with the page it belongs to,
        // so that the user knows which one to mend.
        try {
            hand.Learn(image.view(), page.reading.amounts);
        } catch (const HandError &failure) {
            session.report({}, "%s: " + which + ": " + failure.what(), name);
            return false;
        }
    }
    return true;
}

} // namespace

std::string LearnUsage()
{
    return "Usage: quenzar-cli learn [--hand OLD] --output HAND CORRECTED...\n"
           "       quenzar-cli learn --help\n"
           "\n"
           "learn learns a ledger's hand from pages a person has corrected, for recognize\n"
           "--page --hand HAND to read the next pages with. A CORRECTED document is the JSON\n"
           "lines of recognize --page --json with each amount's digits, place and unit set\n"
           "right (an amount the reading missed added with its box), or the PAGE XML that\n"
           "the window and the web page save; the picture it names is found relative to\n"
           "its folder, or as given. Every amount of a page counts as right. A picture\n"
           "learned from is known again by its pixels and gives back its corrected amounts\n"
           "whole; the place rows of the others are read beside their nearest learned\n"
           "place row, and an amount unlike the ledger's (its unit, its count of digits, its\n"
           "place) is marked doubtful. --hand OLD adds the pages to the hand in OLD; HAND\n"
           "(which may be OLD) is replaced whole, and left as it was when anything cannot\n"
           "be read.\n"
           "\n"
           "Exit status: 0 when the hand was written, 1 when a document, a picture or the\n"
           "old hand could not be read, a correction was refused or HAND could not be\n"
           "written, 2 for a wrong call.\n";
}

// A null result means that the reason has been reported already, so the caller only has to stop.
// The hand is shared and const: whoever wants to add to it must copy it first, as Learn() does.
std::shared_ptr<const Hand> LoadHand(Session &session, const std::string &path)
{
    std::string error;
    const std::optional<std::string> bytes = fileBytes(path, error);
    if (!bytes) {
        session.report({}, "%s: " + error, path);
        return {};
    }
    try {
        return std::make_shared<const Hand>(Hand::Load(*bytes));
    } catch (const HandError &failure) {
        session.report({}, std::string("%s: ") + failure.what(), path);
        return {};
    }
}

int Learn(Session &session, std::span<char *const> arguments)
{
    std::optional<std::string> output, old;
    std::vector<std::string> names;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        // A lone "-" is collected as a name here and refused later with a message of its own, not
        // as an unknown option.
        if (optionsEnd || option == "-" || !option.starts_with('-')) {
            names.emplace_back(option);
        } else if (option == "--") {
            optionsEnd = true;
        } else if (option == "--output" || option.starts_with("--output=") || option == "--hand" ||
                   option.starts_with("--hand=")) {
            // Only four forms reach this point, so the beginning alone tells the two options
            // apart.
            const bool isOutput = option.starts_with("--output");
            const std::string_view name = isOutput ? "--output" : "--hand";
            std::string value;
            // "--hand=old" is longer than "--hand", whose length is 6, so the value starts at 7,
            // after the '='. Otherwise the next argument is the value and ++i keeps it from being
            // read again as a document.
            if (option.size() > name.size())
                value = std::string(option.substr(name.size() + 1));
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            // A missing value, "--output=" and an empty argument all leave value empty and are
            // refused together. When an option is repeated, the last value counts.
            if (value.empty())
                return wrongCall(session, std::string(name) + " takes a file");
            (isOutput ? output : old) = value;
        } else {
            return wrongCall(session, "unknown option '%s' of learn", option);
        }
    }
    if (!output)
        return wrongCall(session, "learn writes its hand to --output HAND: give it");
    if (names.empty())
        return wrongCall(session, "learn takes at least one CORRECTED document");
    Hand hand;
    if (old) {
        const std::shared_ptr<const Hand> loaded = LoadHand(session, *old);
        if (!loaded)
            return 1;
        // A copy that can be changed; the file it came from is not touched by the learning.
        hand = *loaded;
    }
    for (const std::string &name : names) {
        // The name is refused when its turn comes, after earlier documents may have been learned;
        // that does no harm, as nothing has been written yet.
        if (name == "-") {
            session.report({}, "learn reads its CORRECTED documents from files, and finds their "
                               "pictures beside them: '-' is none");
            return 1;
        }
        if (!learnDocument(session, name, hand))
            return 1;
    }
    try {
        // Reached only when every document was learned. OLD was read completely before this, so
        // --output may name the same file.
        WriteExportFile(NativePath{*output}, hand.Save());
    } catch (const ExportError &error) {
        // The error gives a message pattern, into which report() puts the output's name.
        session.report({}, error.pattern(), *output);
        return 1;
    }
    return 0;
}

} // namespace quenzar::cli

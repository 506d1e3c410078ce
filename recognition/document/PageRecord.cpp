// SPDX-License-Identifier: MIT
#include "document/PageRecord.h"

#include "SuzhouEncoder.h"
#include "Utf8Text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#ifndef QUENZAR_DOCUMENT_VERSION
// Prepares one page for the document writers: MakeDocumentPage() turns a PageResult into a
// DocumentPage whose texts are UTF-8, whose confidences lie from 0 to 1 and whose boxes lie inside
// one another. The boxes are fitted from the outside in, page, region, line, word and glyph, each
// against the already fitted one around it, so the order of these steps matters. ReviewedPage()
// makes such a PageResult from a review, and the smaller functions give the names, dates and
// numbers that documents show.
#define QUENZAR_DOCUMENT_VERSION "1.0"
#endif

namespace quenzar::recognition {

namespace {

std::string utf8(std::u16string_view text)
{
    std::string out;
    AppendUtf8(out, text);
    return out;
}

std::string nowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, length);
}

float unit(float value)
{
    // NaN and both infinities become 0; the clamp alone would let NaN through.
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

// The span [start, start + length) put within [outerStart, outerStart + outerLength), at least
// two pixels long where the outer span has them, so that its polygon has an inside.
void spanWithin(int start, int length, int outerStart, int outerLength, int &outStart,
                int &outLength)
{
    const int outerEnd = outerStart + std::max(outerLength, 1);
    // One when the outer span has a single pixel, else two. An outer length of 0 or less has been
    // counted as one pixel before.
    const int least = std::min(2, outerEnd - outerStart);
    int first = std::clamp(start, outerStart, outerEnd);
    int end = std::clamp(start + std::max(length, 0), outerStart, outerEnd);
    if (end - first < least) {
        // At the far edge the span grows backwards: start 99, length 1 within 0 to 100 becomes 98
        // to 100. A span wholly outside ends as two pixels at the nearer edge, so start 150 gives
        // 98 to 100 too.
        if (first + least > outerEnd)
            first = outerEnd - least;
        end = first + least;
    }
    outStart = first;
    outLength = end - first;
}

Box within(const Box &inner, const Box &outer)
{
    // The two axes are fitted separately, and the result is never empty, even for an empty inner
    // box.
    Box box;
    spanWithin(inner.x, inner.width, outer.x, outer.width, box.x, box.width);
    spanWithin(inner.y, inner.height, outer.y, outer.height, box.y, box.height);
    return box;
}

// The row of a foot at @p foot (the last row of ink) drawn inside @p line: strictly between its
// top and bottom rows when it has three or more.
int footWithin(int foot, const Box &line)
{
    const int last = line.y + line.height - 1;
    // With fewer than three rows there is none strictly between, and the clamp below would get a
    // lower limit above its upper one, which is undefined.
    if (line.height < 3)
        return last;
    // For a line at y 10 with height 20 the last row is 29, so a foot of 29 becomes 28 and a foot
    // of 5 becomes 11.
    return std::clamp(foot, line.y + 1, last - 1);
}

} // namespace

std::string DocumentCreator()
{
    // The two literals are joined by the compiler, so a build that defines the version itself must
    // define it as a quoted string.
    return "Quenzar " QUENZAR_DOCUMENT_VERSION;
}

bool AmountDoubtful(const PageResult &result, std::size_t index)
{
    // The list may be shorter than the amounts; one without an entry counts as not reviewed. The
    // index itself must be valid, as at() throws otherwise.
    const bool reviewed = index < result.reviewed.size() && result.reviewed[index];
    return review::Doubtful(result.reading.amounts.at(index), reviewed);
}

PageResult ReviewedPage(const review::Review &review, std::string file)
{
    // Page number, page count and error keep the defaults of PageResult; a caller with a file of
    // several pages has to set them afterwards.
    PageResult result;
    result.file = std::move(file);
    result.reading = review.Reading();
    result.corrected = review.Corrected();
    result.reviewed = review.Reviewed();
    return result;
}

std::string ConfidenceText(float confidence)
{
    char digits[32];
    const int length = std::snprintf(digits, sizeof digits, "%.4f", double(unit(confidence)));
    return std::string(digits, std::size_t(std::max(length, 0)));
}

std::string PageResultName(const PageResult &result)
{
    if (result.pageCount <= 1)
        return result.file;
    return result.file + " (page " + std::to_string(result.page) + ')';
}

std::string DocumentImageName(const std::string &file, const std::string &outputPath)
{
    namespace fs = std::filesystem;
    // Without an output path there is no folder to start from, and "-" is not a path, so the name
    // is kept as given.
    if (outputPath.empty() || file == "-" || file.empty())
        return file;
    std::error_code error;
    // Uses the overload with an error code, so a failure gives back the original name instead of
    // throwing. The path is normalised as text, without looking at links on the disk.
    const fs::path image = fs::absolute(fs::path(file), error).lexically_normal();
    if (error)
        return file;
    const fs::path folder =
        fs::absolute(fs::path(outputPath), error).lexically_normal().parent_path();
    if (error)
        return file;
    // The path as seen from the document's folder: /scans/a.png for /scans/out/a.xml gives
    // ../a.png. It is empty when no such path exists, as between two Windows drives, and the name
    // is kept then. Slashes are written forward on each platform.
    const fs::path relative = image.lexically_relative(folder);
    return relative.empty() ? file : relative.generic_string();
}

DocumentPage MakeDocumentPage(const PageResult &result, const DocumentOptions &options)
{
    DocumentPage page;
    page.file = result.file;
    page.imageName = DocumentImageName(result.file, options.outputPath);
    page.page = result.page;
    // Keeps the count from falling below the page number, so that no document says page 3 of 1.
    page.pageCount = std::max(result.pageCount, result.page);
    page.width = std::max(result.reading.width, 0);
    page.height = std::max(result.reading.height, 0);
    page.layout = result.reading.layout;
    page.created = options.created.empty() ? nowText() : options.created;
    page.lastChange = options.lastChange.empty() ? page.created : options.lastChange;

    // A page of unknown size holds whatever is on it.
    const Box bounds = page.width > 0 && page.height > 0 ? Box{0, 0, page.width, page.height}
                                                         : Box{0, 0, INT_MAX / 2, INT_MAX / 2};
    const auto &amounts = result.reading.amounts;
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        const PageAmount &amount = amounts[i];
        DocumentAmount out;
        out.id = 'a' + std::to_string(i + 1);
        out.region =
            within(amount.placeBox ? Union(amount.box, *amount.placeBox) : amount.box, bounds);
        // Fitted to the region after that was cut to the page, so a line that leaves the page is
        // cut as well.
        out.line = within(amount.box, out.region);

        std::u16string shown;
        AppendDigitGlyphs(shown, amount.reading.digits, u'〇', true);
        out.glyphText = utf8(shown);
        // The foot for an amount without glyphs: the last row of its line.
        int foot = out.line.y + out.line.height - 1;
        if (!amount.reading.glyphs.empty()) {
            Box word = amount.reading.glyphs.front().box;
            for (const Glyph &glyph : amount.reading.glyphs)
                word = Union(word, glyph.box);
            out.word = within(word, out.line);
            // Starts again at the top of the word, so that the loop finds the lowest last row
            // among the fitted glyphs.
            foot = out.word->y;
            for (std::size_t g = 0; g < amount.reading.glyphs.size(); ++g) {
                const Glyph &glyph = amount.reading.glyphs[g];
                DocumentGlyph written;
                written.box = within(glyph.box, *out.word);
                written.digit = glyph.digit;
                written.confidence = unit(glyph.confidence);
                // A glyph without a character in the row keeps an empty text; substr() would throw
                // past the end.
                if (g < shown.size())
                    written.text = utf8(std::u16string_view(shown).substr(g, 1));
                foot = std::max(foot, written.box.y + written.box.height - 1);
                out.glyphs.push_back(std::move(written));
            }
        }
        out.baselineY = footWithin(foot, out.line);
        // The place line and its baseline are set together, so a writer that finds the one can
        // rely on the other.
        if (amount.placeBox) {
            out.placeLine = within(*amount.placeBox, out.region);
            out.placeBaselineY =
                footWithin(out.placeLine->y + out.placeLine->height - 1, *out.placeLine);
        }
        out.digits = amount.reading.digits;
        out.value = amount.value;
        out.unit = utf8(amount.unit);
        out.place = utf8(amount.place);
        out.placeRow = utf8(amount.placeRow);
        // A record made before the digits had a confidence of their own takes the page's rule.
        out.digitsConfidence = amount.digitsConfidence > 0 || amount.reading.glyphs.empty()
                                   ? unit(amount.digitsConfidence)
                                   : unit(DigitsConfidence(amount.reading));
        out.placeConfidence = unit(amount.placeConfidence);
        out.valueConfidence = unit(amount.confidence);
        out.lineConfidence = unit(amount.reading.lineConfidence);
        out.missingAt = amount.reading.missingAt;
        // Asked by index, so that a review of this amount counts as well as its reading.
        out.doubtful = AmountDoubtful(result, i);
        out.corrected = i < result.corrected.size() && result.corrected[i];
        page.amounts.push_back(std::move(out));
    }
    return page;
}

} // namespace quenzar::recognition

// SPDX-License-Identifier: MIT
// Reads ledger pages as `quenzar-cli recognize --page --json` does and prints each reading as one
// JSON line, for bench/page_cost.sh to score (--beside: a spread of the page beside a copy of
// itself); with --spread, times the reading of a spread made of a page beside its mirror image,
// on one thread (OpenCV too).
//
//   bench_pagecost [--rounds N] [--spread PICTURE] [--beside PICTURE]... PICTURE...
#include "Utf8Text.h"
#include "model/PageReader.h"
#include "picture/ImageFile.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <time.h>

namespace {

using namespace quenzar::recognition;

// Gives the processor time the calling thread has used so far, so only the difference of two calls
// means anything. Work on other threads is not counted; main holds OpenCV to one thread so that
// its share lands in this figure.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Makes a JSON string by putting a backslash before each quote and backslash. UTF-8 text passes
// through whole, because the bytes of its longer sequences are all 0x80 or above and cannot match
// either character.
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string utf8(const std::u16string &text)
{
    std::string out;
    quenzar::AppendUtf8(out, text);
    return out;
}

void printReading(const std::string &file, const PageReading &page)
{
    std::printf("{\"file\":%s,\"width\":%d,\"height\":%d,\"layout\":\"%s\",\"amounts\":[",
                quoted(file).c_str(), page.width, page.height,
                page.layout == PageLayout::Columns ? "columns" : "lines");
    for (std::size_t i = 0; i < page.amounts.size(); ++i) {
        const PageAmount &a = page.amounts[i];
        // The strings behind these c_str() pointers are temporaries that live until the printf
        // call ends, so they must be made inside the call. An amount with an empty value prints a
        // bare null, while empty digits, place or unit print as "".
        std::printf("%s{\"box\":[%d,%d,%d,%d],\"digits\":%s,\"place\":%s,\"unit\":%s,"
                    "\"value\":%s,\"confidence\":%.3f,\"doubtful\":%s}",
                    i ? "," : "", a.box.x, a.box.y, a.box.width, a.box.height,
                    quoted(a.reading.digits).c_str(), quoted(utf8(a.place)).c_str(),
                    quoted(utf8(a.unit)).c_str(),
                    a.value.empty() ? "null" : quoted(a.value).c_str(), double(a.confidence),
                    a.doubtful() ? "true" : "false");
    }
    std::printf("]}\n");
}

// The page beside its mirror image (or, @p copy, beside itself): a spread twice as wide, in
// three channels.
DecodedImage spreadOf(const DecodedImage &page, bool copy = false)
{
    const PixelView view = page.view();
    DecodedImage spread;
    spread.width = view.width * 2;
    spread.height = view.height;
    spread.channels = 3;
    // The cast comes first so that the whole product is computed in std::size_t rather than int.
    spread.pixels.resize(std::size_t(spread.width) * spread.height * 3);
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x) {
            // Rows are stepped by the stride in bytes, which may be more than width times
            // channels, and pixels within a row by the channel count.
            const std::uint8_t *in =
                view.data + view.stride * std::size_t(y) + std::size_t(x) * view.channels;
            for (int c = 0; c < 3; ++c) {
                // A picture with fewer than three channels has its first one repeated in all
                // three; a fourth channel is dropped.
                const std::uint8_t v = in[view.channels >= 3 ? c : 0];
                spread.pixels[(std::size_t(y) * spread.width + x) * 3 + c] = v;
                // For a page 100 wide the spread is 200 wide: column 0 goes to 199 when mirrored
                // and to 100 when copied, and column 99 goes to 100 or 199. Either way the right
                // half is filled exactly once.
                const int other = copy ? view.width + x : spread.width - 1 - x;
                spread.pixels[(std::size_t(y) * spread.width + other) * 3 + c] = v;
            }
        }
    return spread;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 3;
    std::string spread;
    std::vector<std::string> files;
    std::vector<std::string> beside;
    for (int i = 1; i < argc; ++i) {
        // The check on i + 1 keeps argv[++i] within the arguments, so an option standing last
        // without its value is taken as a picture name. At least one round is run, which the
        // minima below need to get a real value.
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--spread") == 0 && i + 1 < argc)
            spread = argv[++i];
        else if (std::strcmp(argv[i], "--beside") == 0 && i + 1 < argc)
            beside.push_back(argv[++i]);
        else
            files.push_back(argv[i]);
    }
    cv::setNumThreads(1);
    PageReader reader;
    // The decoded image is a temporary that lasts to the end of the statement, so its view stays
    // valid while the page is read.
    for (const std::string &file : files)
        printReading(file, reader.Read(DecodeImageFile(ReadPictureFile(file)).view()));
    for (const std::string &file : beside)
        printReading(file,
                     reader.Read(spreadOf(DecodeImageFile(ReadPictureFile(file)), true).view()));
    if (!spread.empty()) {
        // Decoding and building the spread happen once, before any clock starts, so neither is
        // part of the times.
        const DecodedImage image = spreadOf(DecodeImageFile(ReadPictureFile(spread)));
        double finding = 1e30;
        double whole = 1e30;
        std::size_t rows = 0;
        PageReading page;
        for (int round = 0; round < rounds; ++round) {
            double start = threadMilliseconds();
            {
                // The inner block ends the session before the clock is read, so finding covers its
                // construction, one call of Next and its destruction.
                PageSession session(image.view());
                rows = session.Next().inputs.size();
            }
            // Each figure keeps its own minimum, so the two printed times may come from different
            // rounds.
            finding = std::min(finding, threadMilliseconds() - start);
            start = threadMilliseconds();
            page = reader.Read(image.view());
            whole = std::min(whole, threadMilliseconds() - start);
        }
        // The timing goes to standard error, which leaves only JSON lines on standard output.
        std::fprintf(stderr,
                     "spread of %s beside its mirror: %dx%d (%.1f megapixels), %zu rows for the "
                     "line model, %zu amounts; best of %d on one thread: finding %.0f ms, "
                     "reading %.0f ms\n",
                     spread.c_str(), image.width, image.height,
                     double(image.width) * image.height / 1e6, rows, page.amounts.size(), rounds,
                     finding, whole);
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// Reads ledger pages and prints, for each, the amounts found and the time taken: the finding,
// the model runs and the whole page, on one thread (OpenCV too) unless told otherwise.
//
//   bench_page [--threads N] [--rounds N] PICTURE...
#include "picture/ImageFile.h"
#include "model/PageReader.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <time.h>

namespace {

using namespace quenzar::recognition;

// Processor time of the calling thread alone. Work that OpenCV gives to other threads is not
// counted, so with more than one thread the wall time is needed beside it. A clock at 2 s and
// 500,000,000 ns gives 2500.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    int threads = 1;
    int rounds = 1;
    bool json = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // The check on argc keeps the number's index inside argv. An option given last, with no
        // number after it, falls through to the end and is taken as a picture's name.
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else
            files.push_back(argv[i]);
    }
    cv::setNumThreads(threads);
    PageReader reader;
    // The variable names a folder that must already exist, as fopen() creates none; a file that
    // cannot be opened is passed over. The dump runs before the timed rounds and adds nothing to
    // their figures.
    if (const char *dump = std::getenv("QUENZAR_PAGE_DUMP")) {
        // The finder's candidates as the line model sees them, one PGM each.
        for (const std::string &file : files) {
            const DecodedImage image = DecodeImageFile(ReadPictureFile(file));
            PageSession session(image.view());
            int n = 0;
            // Batches are asked for until one comes back empty. Each input is answered under its
            // index in the batch before the next batch is requested.
            for (const ModelBatch *batch = &session.Next(); !batch->empty();
                 batch = &session.Next()) {
                const bool digits = batch->model == PageModel::Digits;
                for (std::size_t i = 0; i < batch->inputs.size(); ++i) {
                    const std::vector<std::uint8_t> &input = *batch->inputs[i];
                    // Only digit rows are run through the line model here; the other inputs get an
                    // empty answer.
                    if (digits)
                        session.Give(i, reader.lines().Logits(input));
                    else
                        session.Give(i, std::vector<float>());
                    // The number runs on through all batches of a picture, whatever their kind: a
                    // digit row numbered 7 becomes 7.pgm, and a place row after it place-8.pgm.
                    const std::string name = std::string(dump) + (digits ? "/" : "/place-") +
                                             std::to_string(n++) + ".pgm";
                    if (FILE *out = std::fopen(name.c_str(), "wb")) {
                        std::fprintf(out, "P5 %d %d 255\n", line::InputWidth, line::InputHeight);
                        std::fwrite(input.data(), 1, input.size(), out);
                        std::fclose(out);
                    }
                }
            }
        }
    }
    for (const std::string &file : files) {
        const DecodedImage image = DecodeImageFile(ReadPictureFile(file));
        // The two minimums are kept separately, so they may come from different rounds. Decoding
        // the picture stays outside both clocks.
        double best = 1e30;
        double bestWall = 1e30;
        PageReading page;
        for (int round = 0; round < rounds; ++round) {
            const double start = threadMilliseconds();
            const auto wallStart = std::chrono::steady_clock::now();
            page = reader.Read(image.view());
            best = std::min(best, threadMilliseconds() - start);
            bestWall = std::min(bestWall, std::chrono::duration<double, std::milli>(
                                              std::chrono::steady_clock::now() - wallStart)
                                              .count());
        }
        if (json) {
            // Enough of the page's reading for the scoring script.
            std::printf("{\"file\":\"%s\",\"milliseconds\":%.0f,\"amounts\":[", file.c_str(), best);
            for (std::size_t i = 0; i < page.amounts.size(); ++i) {
                const PageAmount &a = page.amounts[i];
                // The quotes go with the value: an empty one is written as a bare null, while 120
                // is written as the string "120". The comma stands before every entry but the
                // first.
                std::printf("%s{\"digits\":\"%s\",\"value\":%s%s%s,\"box\":[%d,%d,%d,%d]}",
                            i ? "," : "", a.reading.digits.c_str(), a.value.empty() ? "null" : "\"",
                            a.value.c_str(), a.value.empty() ? "" : "\"", a.box.x, a.box.y,
                            a.box.width, a.box.height);
            }
            std::printf("]}\n");
            // Skipping the plain report leaves one JSON object a line for each picture.
            continue;
        }
        {
            const double start = threadMilliseconds();
            // This session is given no answers: only its first batch is requested, and the size of
            // that batch is the number of rows printed.
            PageSession session(image.view());
            std::printf("finding: %.0f ms of this thread, %zu rows for the line model\n",
                        threadMilliseconds() - start, session.Next().inputs.size());
        }
        std::printf("%s: %dx%d, %zu amounts, %s, %.0f ms of this thread, %.0f ms wall\n",
                    file.c_str(), page.width, page.height, page.amounts.size(),
                    page.layout == PageLayout::Columns ? "columns" : "lines", best, bestWall);
        for (const PageAmount &amount : page.amounts) {
            std::string place;
            for (char16_t c : amount.placeRow)
                place += c < 0x80 ? char(c) : '?';
            // The place row is shown only by its length, counted in UTF-16 units.
            std::printf("  %s\t%s\t%zu place chars\t%d,%d,%d,%d\t%.3f\n",
                        amount.reading.digits.c_str(), amount.value.c_str(), amount.placeRow.size(),
                        amount.box.x, amount.box.y, amount.box.width, amount.box.height,
                        double(amount.confidence));
        }
    }
    return 0;
}

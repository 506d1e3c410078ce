// SPDX-License-Identifier: MIT
// Prints how fast pages are read: one spread (a page and its mirror side by side, 10.7 megapixels
// from the real ledger page) on one core, best of several rounds; then a batch of pages read side
// by side by W workers with T OpenCV threads, in pages a second against 0.6 × the cores in use ×
// one page's rate on one core.
//
//   bench_page_rate [--rounds N] [--pages N] [--workers W] [--threads T] [PAGE]
//
// PAGE is the ledger page (default: the shared dataset's left page). Without --workers, the
// batch is read by one worker, by a worker a core, and by 4 workers sharing every core.
#include "model/PageReader.h"
#include "picture/ImageFile.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

using namespace quenzar::recognition;

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The page and its mirror image side by side.
DecodedImage spreadOf(const DecodedImage &page)
{
    DecodedImage spread;
    spread.width = page.width * 2;
    spread.height = page.height;
    spread.channels = page.channels;
    spread.pixels.resize(std::size_t(spread.width) * spread.height * spread.channels);
    const std::size_t row = std::size_t(page.width) * page.channels;
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t *from = page.pixels.data() + row * y;
        std::uint8_t *to = spread.pixels.data() + 2 * row * y;
        std::memcpy(to, from, row);
        for (int x = 0; x < page.width; ++x)
            std::memcpy(to + row + std::size_t(x) * page.channels,
                        from + std::size_t(page.width - 1 - x) * page.channels,
                        std::size_t(page.channels));
    }
    return spread;
}

struct Batch
{
    double wall = 0;
    double cpu = 0;
};

// @p pages readings of @p page by @p workers threads, each with its own models.
Batch readBatch(const DecodedImage &page, int pages, int workers, int threads)
{
    cv::setNumThreads(threads);
    std::vector<std::unique_ptr<PageReader>> readers;
    for (int i = 0; i < workers; ++i)
        readers.push_back(std::make_unique<PageReader>());
    // The models warmed up before the clock starts.
    for (auto &reader : readers)
        reader->Read(page.view());
    std::atomic<int> next = 0;
    const double cpuStart = processSeconds();
    const double wallStart = wallSeconds();
    std::vector<std::thread> running;
    for (int w = 0; w < workers; ++w)
        running.emplace_back([&, w] {
            while (next++ < pages)
                readers[w]->Read(page.view());
        });
    for (std::thread &thread : running)
        thread.join();
    return {wallSeconds() - wallStart, processSeconds() - cpuStart};
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 5;
    int pages = 0;
    int workers = 0;
    int threads = 0;
    std::string file = "/work/shared/datasets/ledger-pages/left-page.jpg";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
            pages = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--workers") == 0 && i + 1 < argc)
            workers = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            file = argv[i];
    }
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const DecodedImage page = DecodeImageFile(ReadPictureFile(file));
    const DecodedImage spread = spreadOf(page);
    if (const char *save = std::getenv("QUENZAR_SAVE_SPREAD")) {
        // The spread as a PPM file, for other builds' benches.
        if (FILE *out = std::fopen(save, "wb")) {
            std::fprintf(out, "P6 %d %d 255\n", spread.width, spread.height);
            std::fwrite(spread.pixels.data(), 1, spread.pixels.size(), out);
            std::fclose(out);
        }
    }

    // The line model run a line at a time and in batches: the same outputs.
    {
        PageSession session(page.view());
        const ModelBatch &batch = session.Next();
        Recognizer lines;
        const std::vector<std::vector<float>> together = lines.Logits(batch.inputs);
        double most = 0;
        for (std::size_t i = 0; i < batch.inputs.size(); ++i) {
            const std::vector<float> alone = lines.Logits(*batch.inputs[i]);
            for (std::size_t k = 0; k < alone.size(); ++k)
                most = std::max(most, double(std::abs(alone[k] - together[i][k])));
        }
        std::printf("%zu lines run in batches of %zu: outputs within %.2g of a line at a time\n",
                    batch.inputs.size(), Network::BatchSize, most);
        for (int t : {1, 4}) {
            cv::setNumThreads(t);
            double alone = 1e30;
            double together = 1e30;
            for (int round = 0; round < 3; ++round) {
                double start = wallSeconds();
                for (const std::vector<std::uint8_t> *input : batch.inputs)
                    lines.Logits(*input);
                alone = std::min(alone, wallSeconds() - start);
                start = wallSeconds();
                lines.Logits(batch.inputs);
                together = std::min(together, wallSeconds() - start);
            }
            std::printf("  on %d thread(s): %.2f ms a line alone, %.2f ms in batches\n", t,
                        alone * 1e3 / double(batch.inputs.size()),
                        together * 1e3 / double(batch.inputs.size()));
        }
    }

    cv::setNumThreads(1);
    PageReader reader;
    double best = 1e30;
    double bestPage = 1e30;
    std::size_t amounts = 0;
    for (int round = 0; round < rounds; ++round) {
        double start = threadSeconds();
        amounts = reader.Read(spread.view()).amounts.size();
        best = std::min(best, threadSeconds() - start);
        start = threadSeconds();
        reader.Read(page.view());
        bestPage = std::min(bestPage, threadSeconds() - start);
    }
    std::printf("spread %dx%d (%.1f MP), one core: %.3f s (best of %d), %zu amounts\n",
                spread.width, spread.height, double(spread.width) * spread.height / 1e6, best,
                rounds, amounts);
    std::printf("page %dx%d, one core: %.3f s, %.2f pages a second\n", page.width, page.height,
                bestPage, 1 / bestPage);

    const auto report = [&](int w, int t) {
        const int count = pages > 0 ? pages : std::max(8, 2 * w);
        const Batch batch = readBatch(page, count, w, t);
        const int inUse = std::min(cores, std::max(w, w * t));
        const double rate = count / batch.wall;
        const double wanted = 0.6 * inUse / bestPage;
        std::printf(
            "batch of %d pages, %d workers × %d OpenCV threads (%d of %d cores): %.2f pages "
            "a second, %.3f s of processor a page; 0.6 × %d × one core's rate = %.2f: %s\n",
            count, w, t, inUse, cores, rate, batch.cpu / count, inUse, wanted,
            rate >= wanted ? "met" : "NOT met");
    };
    if (workers > 0) {
        report(workers, threads > 0 ? threads : 1);
    } else {
        report(1, 1);
        report(cores, 1);
        report(4, cores);
    }
    // A reading cancelled at times spread over it: how long after the ask it stops, on one core.
    {
        cv::setNumThreads(1);
        const DecodedImage &big = spread;
        double whole = 0;
        {
            const double start = wallSeconds();
            reader.Read(big.view());
            whole = wallSeconds() - start;
        }
        double worst = 0;
        for (int step = 1; step <= 8; ++step) {
            const double askAt = whole * step / 9;
            const double start = wallSeconds();
            double asked = 0;
            try {
                reader.Read(big.view(), [&](std::size_t, std::size_t) {
                    if (wallSeconds() - start < askAt)
                        return true;
                    if (asked == 0)
                        asked = start + askAt;
                    return false;
                });
            } catch (const PageReadingCancelled &) {
            }
            // Asked while the finder ran (no run yet to stop before): counted from the ask.
            worst = std::max(worst, wallSeconds() - (asked > 0 ? asked : start + askAt));
        }
        std::printf("cancel: a %.2f s reading of the spread stops at most %.0f ms after it is "
                    "asked (8 asks spread over it)\n",
                    whole, worst * 1e3);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.0f MiB\n", double(usage.ru_maxrss) / 1024);
    return 0;
}

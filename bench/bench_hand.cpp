// SPDX-License-Identifier: MIT
// A ledger's hand on a page whose amounts are known: across folds of its amounts (learn from the
// others, read the fold), the values read right without the hand and with it, with their spread
// over folds and seeds; then the time to learn the whole page and to read it with a hand and
// without.
//
//     bench_hand PAGE.json [FOLDS [SEEDS]]
//
// PAGE.json names its picture (`image`) beside it and gives each amount's `box`, `digits`,
// `place`, `unit` and `value` (as ../shared/datasets/ledger-pages/left-page.json does). Each
// amount's place row is the one the reader finds under it; the learning in the folds leaves the
// picture unknown, as another page of the ledger would be.
#include "Utf8Text.h"
#include "hand/Hand.h"
#include "model/PageReader.h"
#include "picture/ImageFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>

using namespace quenzar::recognition;

namespace {

// The JSON strings are UTF-8, while a PageAmount takes its place and unit as UTF-16.
std::u16string utf16(const std::string &text)
{
    std::u16string out;
    quenzar::ToUtf16(text, out);
    return out;
}

// The index of the amount of @p reading on @p box, or -1.
int matchOf(const Box &box, const PageReading &reading)
{
    for (std::size_t i = 0; i < reading.amounts.size(); ++i) {
        const Box both = Intersection(box, reading.amounts[i].box);
        // The overlap must cover more than half of the smaller box, so a tight box inside a loose
        // one still matches. With areas of 2000 and 1600, an overlap of 801 matches and one of 800
        // does not. The first amount to pass is returned, even if a later one overlaps more.
        if (2 * both.area() > std::min(box.area(), reading.amounts[i].box.area()))
            return int(i);
    }
    return -1;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Prints the mean, standard deviation and range of one figure per seed and fold. The deviation
// divides by n, not n - 1: 0.8 and 1.0 give a mean of 0.9 and an sd of 0.1. The values must not be
// empty, since the lowest and highest are read through iterators.
void spread(const char *what, const std::vector<double> &values)
{
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
    double var = 0;
    for (const double v : values)
        var += (v - mean) * (v - mean);
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::printf("%s %.3f (sd %.3f, %.3f to %.3f over %zu folds)\n", what, mean,
                std::sqrt(var / values.size()), *low, *high, values.size());
}

} // namespace

// One reading by the models alone serves both as the baseline and as the input that every fold's
// hand works on, so the counts before and after differ only by the hand. The timings further down
// make fresh readings instead.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_hand PAGE.json [FOLDS [SEEDS]]\n");
        return 2;
    }
    const int folds = argc > 2 ? std::atoi(argv[2]) : 5;
    const int seeds = argc > 3 ? std::atoi(argv[3]) : 3;
    std::ifstream in(argv[1]);
    const nlohmann::json truth = nlohmann::json::parse(in);
    const std::filesystem::path picture =
        std::filesystem::path(argv[1]).parent_path() / truth["image"].get<std::string>();
    const DecodedImage image = DecodeImageFile(ReadPictureFile(picture.string()));
    PageReader reader;
    const PageReading models = reader.Read(image.view());

    std::vector<PageAmount> amounts;
    for (const auto &a : truth["amounts"]) {
        PageAmount amount;
        amount.box = {a["box"][0], a["box"][1], a["box"][2], a["box"][3]};
        amount.reading.digits = a["digits"];
        amount.place = utf16(a["place"]);
        amount.unit = utf16(a["unit"]);
        amount.value = a["value"];
        // The place box is borrowed from the reader's amount on the same spot; an amount the
        // reader did not find keeps the default one.
        if (const int at = matchOf(amount.box, models); at >= 0)
            amount.placeBox = models.amounts[std::size_t(at)].placeBox;
        amounts.push_back(amount);
    }
    const std::size_t count = amounts.size();

    std::vector<double> before, after, doubtBefore, doubtAfter;
    // Seed 0 keeps the page's own order. Later seeds shuffle it with a generator started from a
    // fixed number, so a rerun of the same build gets the same folds.
    for (int seed = 0; seed < seeds; ++seed) {
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), 0);
        std::mt19937 random(unsigned(seed + 1));
        if (seed > 0)
            std::shuffle(order.begin(), order.end(), random);
        for (int fold = 0; fold < folds; ++fold) {
            std::vector<PageAmount> learned;
            std::vector<std::size_t> held;
            // Every amount is held back exactly once per seed and learned in the other folds. With
            // 12 amounts and 5 folds, fold 0 holds positions 0, 5 and 10, and the folds' sizes are
            // 3, 3, 2, 2 and 2.
            for (std::size_t k = 0; k < count; ++k)
                (int(k % std::size_t(folds)) == fold ? held.push_back(order[k])
                                                     : learned.push_back(amounts[order[k]]));
            // Each fold needs a new hand: one kept from the fold before would already have learned
            // amounts that are held back now.
            hand::Hand hand;
            hand.Learn(image.view(), learned, false);
            const PageReading withHand = hand.Read(image.view(), models);
            int right0 = 0, right1 = 0, doubt0 = 0, doubt1 = 0;
            // An amount with no match counts as not right and as doubtful, so missing it cannot
            // improve either figure.
            for (const std::size_t k : held) {
                const int a = matchOf(amounts[k].box, models);
                const int b = matchOf(amounts[k].box, withHand);
                right0 += a >= 0 && models.amounts[std::size_t(a)].value == amounts[k].value;
                right1 += b >= 0 && withHand.amounts[std::size_t(b)].value == amounts[k].value;
                doubt0 += a < 0 || models.amounts[std::size_t(a)].doubtful();
                doubt1 += b < 0 || withHand.amounts[std::size_t(b)].doubtful();
            }
            // Shares, not counts, go into the spread, so folds of unequal size weigh the same: 2
            // right of 3 gives 0.667, and 2 of 2 gives 1.
            before.push_back(double(right0) / held.size());
            after.push_back(double(right1) / held.size());
            doubtBefore.push_back(double(doubt0) / held.size());
            doubtAfter.push_back(double(doubt1) / held.size());
            std::printf("seed %d fold %d: %d of %zu right before, %d after; threshold %.3f "
                        "precision %.3f, %zu exemplars\n",
                        seed, fold, right0, held.size(), right1, hand.Threshold(), hand.Precision(),
                        hand.Exemplars().size());
        }
    }
    spread("values right before:", before);
    spread("values right after: ", after);
    spread("doubtful before:    ", doubtBefore);
    spread("doubtful after:     ", doubtAfter);

    // Learning the whole page, the picture known again, and reading with the hand and without.
    const auto start = std::chrono::steady_clock::now();
    hand::Hand hand;
    hand.Learn(image.view(), amounts);
    // Saving comes before the clock is read, so the printed learning time includes it.
    const std::string file = hand.Save();
    const auto learnedAt = std::chrono::steady_clock::now();
    std::printf("learning the page: %.3f s, its hand file %zu bytes\n", seconds(learnedAt - start),
                file.size());
    // The same amounts learned with the picture left unknown: this hand times a page it has not
    // met, the one above a page it has.
    hand::Hand other;
    other.Learn(image.view(), amounts, false);
    constexpr int Runs = 5;
    double without = 1e9, with = 1e9, known = 1e9;
    for (int run = 0; run < Runs; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        const PageReading plain = reader.Read(image.view());
        auto t1 = std::chrono::steady_clock::now();
        // Each timing with a hand includes a model reading of its own, so it stands for the whole
        // page and can be divided by the time without a hand.
        const PageReading read = other.Read(image.view(), reader.Read(image.view()));
        auto t2 = std::chrono::steady_clock::now();
        const PageReading whole = hand.Read(image.view(), reader.Read(image.view()));
        auto t3 = std::chrono::steady_clock::now();
        without = std::min(without, seconds(t1 - t0));
        with = std::min(with, seconds(t2 - t1));
        known = std::min(known, seconds(t3 - t2));
        if (run == 0) {
            const std::size_t right = std::count_if(
                whole.amounts.begin(), whole.amounts.end(), [&](const PageAmount &amount) {
                    // The truth is wrapped in a PageReading so that matchOf() can search it the
                    // other way round: the box comes from the reading, and the index points into
                    // the true amounts.
                    const int at = matchOf(amount.box, PageReading{0, 0, {}, amounts});
                    return at >= 0 && amounts[std::size_t(at)].value == amount.value &&
                           !amount.doubtful();
                });
            std::printf("the page read again with its hand: %zu of %zu right and sure\n", right,
                        count);
            (void)plain;
            (void)read;
        }
    }
    std::printf("reading the page: %.3f s without a hand, %.3f s with one (%.2fx), %.3f s known "
                "again (best of %d)\n",
                without, with, with / without, known, Runs);

    // A hand of a hundred pages: the page and 99 copies of it, each a grey level darker.
    hand::Hand hundred;
    DecodedImage copy = image;
    const auto hundredStart = std::chrono::steady_clock::now();
    for (int page = 0; page < 100; ++page) {
        hundred.Learn(copy.view(), amounts);
        // A byte stops at 0 instead of wrapping round to 255. This also runs after the last
        // Learn(), so while any byte is above 0 the copy ends one level darker than the last page
        // learned, and the reads below get that darker picture.
        for (auto &byte : copy.pixels)
            byte = byte ? byte - 1 : 0;
    }
    const auto hundredLearned = std::chrono::steady_clock::now();
    const std::string hundredFile = hundred.Save();
    const auto loadStart = std::chrono::steady_clock::now();
    const hand::Hand loaded = hand::Hand::Load(hundredFile);
    const auto loadEnd = std::chrono::steady_clock::now();
    double withHundred = 1e9;
    for (int run = 0; run < Runs; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        const PageReading read = loaded.Read(copy.view(), reader.Read(copy.view()));
        withHundred = std::min(withHundred, seconds(std::chrono::steady_clock::now() - t0));
    }
    std::printf("a hand of 100 pages: learned in %.2f s, its file %zu bytes, loaded in %.3f s; "
                "a page read with it in %.3f s (%.2fx)\n",
                seconds(hundredLearned - hundredStart), hundredFile.size(),
                seconds(loadEnd - loadStart), withHundred, withHundred / without);
    return 0;
}

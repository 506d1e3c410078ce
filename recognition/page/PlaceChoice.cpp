// SPDX-License-Identifier: MIT
#include "page/PlaceChoice.h"

#include "page/PlaceCalibration.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

namespace quenzar::recognition::page {

namespace {

// Each word's posterior among the words and nothing, at temperature.
std::vector<double> posteriors(const place::PlaceScores &scores, double temperature)
{
    std::vector<double> p(scores.words.size());
    // Subtracting the largest scaled score makes the largest exponential 1, so very low log scores
    // cannot all underflow and leave a zero sum.
    double top = scores.nothing / temperature;
    for (double s : scores.words)
        top = std::max(top, s / temperature);
    // Nothing's share enters the sum but not p, so the words' posteriors add up to 1 less the
    // chance that the row reads as nothing.
    double sum = std::exp(scores.nothing / temperature - top);
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = std::exp(scores.words[i] / temperature - top);
        sum += p[i];
    }
    for (double &v : p)
        v /= sum;
    return p;
}

int decimalsOf(std::size_t digits, std::size_t word)
{
    return Decimals(digits, place::ParsePlaceRow(place::Words()[word]).place);
}

} // namespace

int Decimals(std::size_t digits, std::u16string_view place) noexcept
{
    const int exponent = place::PlaceExponent(place);
    if (exponent < 0)
        return INT_MIN;
    // Five digits over 百 (exponent 2) give 5 - 1 - 2 = 2 decimals; one digit over 千 gives -3.
    return static_cast<int>(digits) - 1 - exponent;
}

std::vector<int> RegularDecimals(const std::vector<PlaceEvidence> &page, std::size_t except,
                                 double temperature)
{
    std::map<int, double> share;
    double whole = 0;
    for (std::size_t j = 0; j < page.size(); ++j) {
        // The row being judged is left out so that it cannot vote for its own reading.
        if (j == except || page[j].scores.empty() || page[j].digits == 0 || !page[j].teaches)
            continue;
        const std::vector<double> p = posteriors(page[j].scores, temperature);
        for (std::size_t w = 0; w < p.size(); ++w) {
            share[decimalsOf(page[j].digits, w)] += p[w];
            whole += p[w];
        }
    }
    std::vector<int> regular;
    // A row adds at most 1 to the whole, and less when it may read as nothing, so one other row
    // can never set the rule.
    if (whole < RegularEvidence)
        return regular;
    // The two neighbouring values that hold the most (the last digit for one of two places).
    int first = 0;
    double most = -1;
    // With shares of 1.5 at 1, 1.2 at 2 and 0.3 at 4, the pairs starting there hold 2.7, 1.2 and
    // 0.3, so first becomes 1. A tie keeps the lower value.
    for (const auto &[decimals, held] : share) {
        const auto next = share.find(decimals + 1);
        const double pair = held + (next != share.end() ? next->second : 0.0);
        if (pair > most) {
            most = pair;
            first = decimals;
        }
    }
    if (most < RegularShare * whole)
        return regular;
    // The pair holds at least half of the whole here, so one of its values holds a quarter or more
    // and the result cannot be empty.
    for (const int decimals : {first, first + 1}) {
        const auto held = share.find(decimals);
        if (held != share.end() && held->second >= LeastOfPair * whole)
            regular.push_back(decimals);
    }
    return regular;
}

std::vector<PlaceChoice> ChoosePlaces(const std::vector<PlaceEvidence> &page)
{
    const double temperature = calibration::Temperature;
    std::vector<PlaceChoice> choices(page.size());
    for (std::size_t i = 0; i < page.size(); ++i) {
        PlaceChoice &choice = choices[i];
        const place::PlaceScores &scores = page[i].scores;
        if (scores.empty())
            continue;
        choice.rowAlone = place::ChooseWord(scores, temperature);
        choice.word = choice.rowAlone;
        choice.regular = RegularDecimals(page, i, temperature);
        if (choice.regular.empty())
            continue;
        const auto regular = [&](int word) {
            return word >= 0 && std::find(choice.regular.begin(), choice.regular.end(),
                                          decimalsOf(page[i].digits, word)) != choice.regular.end();
        };
        // A weight of 0.05 lets an irregular word still win when it is over 20 times as likely as
        // the best regular one.
        std::vector<double> weight(scores.words.size());
        for (std::size_t w = 0; w < weight.size(); ++w)
            weight[w] = regular(static_cast<int>(w)) ? 1.0 : IrregularWeight;
        // The row chose a word: the regularity weighs the words, never makes it none.
        choice.word = place::ChooseWord(scores, temperature, weight, choice.rowAlone.word >= 0);
        const bool none = choice.rowAlone.word < 0 && choice.word.word < 0;
        // Both choices must be regular: a row whose irregular word was replaced by a regular one
        // still counts as doubtful.
        choice.agrees = none || (regular(choice.rowAlone.word) && regular(choice.word.word));
    }
    return choices;
}

} // namespace quenzar::recognition::page

// SPDX-License-Identifier: MIT
#include "line/LineConfidence.h"

#include "line/CtcScore.h"
#include "line/LineCalibration.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace quenzar::recognition::line {

static_assert(std::size(calibration::Weights) == LineFeatureCount,
              "the calibration has a weight for each measure");

namespace {

constexpr double Unlikely = -40; // the log probability of a reading the output cannot give

float logOf(double v)
{
    return static_cast<float>(std::log(std::max(v, 1e-4)));
}

// A member's frames turned into probabilities, and the runs of its likeliest class.
using Run = CtcRun;

CtcFrames framesOf(const float *logits, std::vector<Run> *runs)
{
    // Frame t of class c at c * FrameCount + t.
    std::vector<double> p(static_cast<std::size_t>(FrameCount) * ClassCount);
    for (int t = 0; t < FrameCount; ++t) {
        float top = logits[t];
        for (int c = 1; c < ClassCount; ++c)
            top = std::max(top, logits[c * FrameCount + t]);
        double sum = 0;
        double *frame = p.data() + static_cast<std::size_t>(t) * ClassCount;
        for (int c = 0; c < ClassCount; ++c)
            sum += frame[c] = std::exp(double(logits[c * FrameCount + t]) - top);
        for (int c = 0; c < ClassCount; ++c)
            frame[c] /= sum;
    }
    if (runs != nullptr)
        *runs = GreedyRuns(logits, FrameCount, ClassCount, 1, FrameCount);
    return CtcFrames::FromProbabilities(std::move(p), ClassCount);
}

std::vector<int> labelsOf(const std::vector<Run> &runs)
{
    std::vector<int> labels;
    for (const Run &run : runs)
        if (run.label != 0)
            labels.push_back(run.label);
    return labels;
}

// The members' frames, the runs of their likeliest classes and their own readings.
struct Members
{
    std::vector<CtcFrames> frames;
    std::vector<std::vector<Run>> runs;
    std::vector<std::vector<int>> readings;

    explicit Members(const LineOutput &output)
    {
        const std::size_t count = std::max<std::size_t>(output.members, 1);
        runs.resize(count);
        for (std::size_t k = 0; k < count; ++k) {
            frames.push_back(framesOf(output.member(k), &runs[k]));
            readings.push_back(labelsOf(runs[k]));
        }
    }

    // The mean over the members of log P(labels | member).
    double score(const std::vector<int> &labels) const
    {
        double sum = 0;
        for (const CtcFrames &p : frames)
            sum += std::max(Unlikely, p.LogProbability(labels));
        return sum / double(frames.size());
    }
};

// Each member's own reading scored (a reading that an earlier member reads too, once), and
// the member whose reading scores best: the first that reads it.
struct Choice
{
    std::vector<double> scores;
    std::size_t chosen = 0;
};

Choice chosenOf(const Members &members)
{
    Choice choice;
    const std::vector<std::vector<int>> &readings = members.readings;
    for (std::size_t k = 0; k < readings.size(); ++k) {
        const auto earlier =
            std::find(readings.begin(), readings.begin() + std::ptrdiff_t(k), readings[k]);
        choice.scores.push_back(earlier != readings.begin() + std::ptrdiff_t(k)
                                    ? choice.scores[std::size_t(earlier - readings.begin())]
                                    : members.score(readings[k]));
        if (choice.scores[k] > choice.scores[choice.chosen])
            choice.chosen = k;
    }
    return choice;
}

} // namespace

float DoubtfulBelow() noexcept
{
    return calibration::DoubtfulBelow;
}

LineJudgement JudgeLine(const LineOutput &output, int cropWidth, int cropHeight, int scaledWidth,
                        int scaledHeight)
{
    LineJudgement judgement;
    const Members members(output);
    const Choice choice = chosenOf(members);
    const std::size_t chosen = choice.chosen;
    const double best = choice.scores[chosen];
    judgement.member = chosen;
    std::vector<Run> glyphs;
    for (const Run &run : members.runs[chosen])
        if (run.label != 0)
            glyphs.push_back(run);
    const std::vector<int> &labels = members.readings[chosen];
    const std::size_t n = labels.size();

    auto &f = judgement.features;
    f[BestLogProbability] = static_cast<float>(best);

    // Readings one glyph longer, at each place, and one glyph shorter.
    std::vector<double> insertion(n + 1, Unlikely);
    std::vector<int> longer(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
        for (int digit = 1; digit < ClassCount; ++digit) {
            std::copy(labels.begin(), labels.begin() + std::ptrdiff_t(i), longer.begin());
            longer[i] = digit;
            std::copy(labels.begin() + std::ptrdiff_t(i), labels.end(),
                      longer.begin() + std::ptrdiff_t(i) + 1);
            insertion[i] = std::max(insertion[i], members.score(longer));
        }
    }
    double deletion = Unlikely;
    std::vector<int> shorter(n == 0 ? 0 : n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        std::copy(labels.begin(), labels.begin() + std::ptrdiff_t(i), shorter.begin());
        std::copy(labels.begin() + std::ptrdiff_t(i) + 1, labels.end(),
                  shorter.begin() + std::ptrdiff_t(i));
        deletion = std::max(deletion, members.score(shorter));
    }
    const double likeliestInsertion = *std::max_element(insertion.begin(), insertion.end());
    f[InsertionMargin] = static_cast<float>(std::clamp(likeliestInsertion - best, -40.0, 10.0));
    f[DeletionMargin] = static_cast<float>(std::clamp(deletion - best, -40.0, 10.0));

    double lowest = n == 0 ? 0.0 : 1.0;
    for (const Run &glyph : glyphs)
        lowest = std::min(lowest, glyph.probability / (glyph.endFrame - glyph.firstFrame));
    f[LowestGlyph] = logOf(1.0 - lowest);

    const double count = std::max<double>(1, double(n));
    f[InkPerGlyph] = logOf(double(std::max(cropWidth, 1)) / std::max(cropHeight, 1) / count);

    // Spacing, in frames: the glyphs' centres, the ink's end, and the pitch between glyphs
    // (for fewer than two glyphs, a glyph as wide as the line is high).
    std::vector<double> centres;
    for (const Run &glyph : glyphs)
        centres.push_back((glyph.firstFrame + glyph.endFrame) / 2.0);
    const double inkEnd = double(std::clamp(scaledWidth, 1, InputWidth)) / FrameWidth;
    // The line's height in frames, drawn as wide as Prepare() stretched the line.
    const double lineHeight = double(std::clamp(scaledHeight, 1, InputHeight));
    const double stretch = std::clamp(double(scaledWidth) * std::max(cropHeight, 1) /
                                          (double(std::max(cropWidth, 1)) * lineHeight),
                                      1.0, double(DigitStretch));
    const double heightFrames = lineHeight / FrameWidth * stretch;
    double pitch = heightFrames;
    std::vector<double> gaps;
    for (std::size_t i = 1; i < centres.size(); ++i)
        gaps.push_back(centres[i] - centres[i - 1]);
    if (!gaps.empty()) {
        std::vector<double> sorted = gaps;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2),
                         sorted.end());
        pitch = std::max(1.0, sorted[sorted.size() / 2]);
    }
    // The room at each place a glyph could be missing, in pitches: the gaps between glyphs,
    // and twice the space from an end of the ink to the glyph next to it.
    std::vector<double> room(n + 1, 0.0);
    if (n > 0) {
        room[0] = 2 * centres.front() / pitch;
        room[n] = 2 * std::max(0.0, inkEnd - centres.back()) / pitch;
        for (std::size_t i = 1; i < n; ++i)
            room[i] = gaps[i - 1] / pitch;
    }
    f[WidestGap] = logOf(gaps.empty() ? 1.0 : *std::max_element(gaps.begin(), gaps.end()) / pitch);
    f[EndRoom] = logOf(n == 0 ? 0.0 : std::max(room[0], room[n]) / 2);
    int longestRun = 0;
    for (const Run &glyph : glyphs)
        longestRun = std::max(longestRun, glyph.endFrame - glyph.firstFrame);
    f[LongestRun] = logOf(longestRun / pitch);
    f[GlyphCount] = logOf(count);
    double agreeing = 0;
    double rival = Unlikely;
    for (std::size_t k = 0; k < members.readings.size(); ++k) {
        if (members.readings[k] == labels)
            agreeing += 1;
        else
            rival = std::max(rival, choice.scores[k]);
    }
    f[MembersAgreeing] = static_cast<float>(agreeing / double(members.readings.size()));
    f[RivalMargin] = static_cast<float>(std::clamp(rival - best, -40.0, 10.0));

    double z = calibration::Bias;
    for (int i = 0; i < LineFeatureCount; ++i)
        z += calibration::Weights[i] * f[i];
    judgement.probability = static_cast<float>(1.0 / (1.0 + std::exp(-z)));
    // One glyph read over more frames than one and a half glyphs of the line's height take is
    // several glyphs merged, which no held-out line shows: doubtful whatever the measures say.
    if (longestRun > 1.5 * heightFrames)
        judgement.probability = std::min(judgement.probability, DoubtfulBelow() / 2);

    // Where a glyph would be missing: where the output finds a longer reading likeliest, else
    // where there is room for one.
    if (n > 0) {
        const auto roomiest = std::max_element(room.begin(), room.end());
        if (likeliestInsertion - best >= calibration::MissingMargin)
            judgement.missingAt =
                int(std::max_element(insertion.begin(), insertion.end()) - insertion.begin());
        else if (*roomiest >= calibration::MissingRoom)
            judgement.missingAt = int(roomiest - room.begin());
    }
    return judgement;
}

} // namespace quenzar::recognition::line

// SPDX-License-Identifier: MIT
#include "line/CtcScore.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quenzar::recognition::line {

// Null logits, no frames or fewer than two classes leave zero frames, and LogProbability() then
// answers Unlikely() to every text.
CtcFrames::CtcFrames(const float *logits, int frames, int classes, std::size_t frameStride,
                     std::size_t classStride)
    : m_frames(logits != nullptr && frames > 0 && classes > 1 ? frames : 0),
      m_classes(m_frames > 0 ? classes : 0),
      m_probabilities(static_cast<std::size_t>(m_frames) * m_classes)
{
    for (int t = 0; t < m_frames; ++t) {
        const auto logit = [&](int c) { return logits[c * classStride + t * frameStride]; };
        float top = logit(0);
        for (int c = 1; c < m_classes; ++c)
            top = std::max(top, logit(c));
        double sum = 0;
        double *p = m_probabilities.data() + static_cast<std::size_t>(t) * m_classes;
        for (int c = 0; c < m_classes; ++c) {
            // Taking the frame's largest logit off first makes the largest exponent 0, so finite
            // logits can't overflow exp() and the sum is at least 1.
            p[c] = std::exp(static_cast<double>(logit(c) - top));
            sum += p[c];
        }
        for (int c = 0; c < m_classes; ++c)
            p[c] /= sum;
    }
}

CtcFrames CtcFrames::FromProbabilities(std::vector<double> probabilities, int classes)
{
    CtcFrames frames;
    if (classes > 1 && probabilities.size() >= static_cast<std::size_t>(classes)) {
        frames.m_frames = static_cast<int>(probabilities.size() / classes);
        frames.m_classes = classes;
        // Drops a last frame that is cut short: 10 values at 4 classes give 2 frames and keep 8
        // values.
        probabilities.resize(static_cast<std::size_t>(frames.m_frames) * classes);
        frames.m_probabilities = std::move(probabilities);
    }
    return frames;
}

double CtcFrames::LogProbability(std::span<const int> labels) const
{
    if (m_frames == 0)
        return Unlikely();
    // The fewest frames that can spell the labels: 3 3 5 needs four, read as 3, blank, 3, 5.
    std::size_t needed = labels.size();
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] <= 0 || labels[i] >= m_classes)
            return Unlikely();
        if (i > 0 && labels[i] == labels[i - 1])
            ++needed; // a blank between
    }
    if (needed > static_cast<std::size_t>(m_frames))
        return Unlikely();
    // A blank stands before, between and after the labels, so labels 3 5 make the states 0 3 0 5
    // 0: even states are blanks, odd ones labels.
    const std::size_t states = 2 * labels.size() + 1;
    const auto label = [&](std::size_t s) { return s % 2 == 0 ? 0 : labels[s / 2]; };
    const auto p = [&](int t, int c) {
        return m_probabilities[static_cast<std::size_t>(t) * m_classes + c];
    };
    std::vector<double> alpha(states, 0.0);
    std::vector<double> next(states);
    alpha[0] = p(0, 0);
    if (states > 1)
        alpha[1] = p(0, label(1));
    double logScale = 0;
    double scale = 1;
    for (int t = 1; t < m_frames; ++t) {
        double sum = 0;
        for (std::size_t s = 0; s < states; ++s) {
            double a = alpha[s];
            if (s >= 1)
                a += alpha[s - 1];
            // The blank between two labels may be skipped only when they differ; equal labels
            // joined without it would read as one.
            if (s >= 2 && label(s) != 0 && label(s) != label(s - 2))
                a += alpha[s - 2];
            next[s] = a * p(t, label(s));
            sum += next[s];
        }
        // Written this way round so that a NaN sum ends here too.
        if (!(sum > 0))
            return Unlikely();
        // The scales multiplied, their logarithm taken only as the product nears double's ends.
        if (sum < 1e-100) {
            // Kept out of the running product, which such a small factor could underflow to 0,
            // whose logarithm is minus infinity.
            logScale += std::log(sum);
        } else if ((scale *= sum) < 1e-100 || scale > 1e100) {
            logScale += std::log(scale);
            scale = 1;
        }
        for (std::size_t s = 0; s < states; ++s)
            alpha[s] = next[s] / sum;
    }
    // An alignment may end on the last label or on the blank after it; with no labels, the single
    // blank state is all there is.
    const double end = alpha[states - 1] + (states > 1 ? alpha[states - 2] : 0.0);
    return end > 0 ? logScale + std::log(scale) + std::log(end) : Unlikely();
}

} // namespace quenzar::recognition::line

// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <span>
#include <vector>

/**
 * @file
 * How likely a CTC model's output makes one given text: the probability of its labels summed
 * over every alignment (the CTC forward pass), for choosing among the words of a closed
 * vocabulary. Plain C++, shared by every front-end.
 */
namespace quenzar::recognition::line {

/**
 * @brief The frames of one CTC output as probabilities (the softmax of each frame's logits),
 * against which texts are scored.
 */
class CtcFrames
{
public:
    /**
     * @brief Takes @p frames frames of @p classes logits, class 0 the blank; the logit of class
     * c at frame t is at @p logits[c * @p classStride + t * @p frameStride].
     */
    CtcFrames(const float *logits, int frames, int classes, std::size_t frameStride,
              std::size_t classStride);

    /**
     * @brief Takes frames already turned into probabilities: @p classes a frame, frame by frame
     * (class c of frame t at @p probabilities[t * @p classes + c]), class 0 the blank.
     */
    static CtcFrames FromProbabilities(std::vector<double> probabilities, int classes);

    /**
     * @brief log P(@p labels | output): the probability of the label sequence (each in
     * [1, classes)) over every alignment, a label repeated needing a blank between. The empty
     * sequence is the output read as blank throughout. Returns Unlikely() when the output cannot
     * give the labels (more labels than frames allow, or a label out of range).
     */
    double LogProbability(std::span<const int> labels) const;

    /// The log probability given to a sequence the output cannot give.
    static constexpr double Unlikely() noexcept { return -1e30; }

    int Frames() const noexcept { return m_frames; }
    int Classes() const noexcept { return m_classes; }

private:
    CtcFrames() = default;

    int m_frames = 0;
    int m_classes = 0;
    std::vector<double> m_probabilities; // frame by frame
};

} // namespace quenzar::recognition::line

// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

/**
 * @file
 * A model that reads one prepared line (LinePreprocess.h), loaded from its ONNX file and run
 * through OpenCV's dnn module.
 */
namespace quenzar::recognition {

/**
 * @brief One model file, loaded once and run on any number of prepared lines.
 *
 * Not thread-safe: one Network a thread.
 */
class Network
{
public:
    /**
     * @brief Loads the model file @p fileName, found by FindModelFile() (ModelFiles.h), whose
     * output is @p classCount rows of line::FrameCount logits for each of its member networks.
     *
     * Throws RecognitionError (ModelUnavailable) when the file is missing or is not a model that
     * can be run.
     */
    Network(std::string_view fileName, std::size_t classCount);
    ~Network();
    Network(const Network &) = delete;
    Network &operator=(const Network &) = delete;

    /**
     * @brief The model's output for one prepared line: classCount rows of line::FrameCount
     * logits, class by class, a block for each member network.
     *
     * Throws RecognitionError: Damaged for an input of the wrong size, NotEnoughMemory,
     * ModelUnavailable when the model fails or gives an output of another size.
     */
    std::vector<float> Logits(const std::vector<std::uint8_t> &input);

    /// The most prepared lines run together in one batch: on several threads a batch runs in
    /// about half the time a line each takes, and a reading still checks between batches whether
    /// it is cancelled.
    static constexpr std::size_t BatchSize = 16;

    /**
     * @brief The model's outputs for @p inputs, as Logits() gives each, run together in batches
     * of up to BatchSize lines. Throws as Logits().
     */
    std::vector<std::vector<float>> Logits(std::span<const std::vector<std::uint8_t> *const> inputs);

private:
    struct Model;
    std::unique_ptr<Model> m_model;
    std::size_t m_classCount;
};

/**
 * @brief Runs every model of the process on @p threads threads at most (at least one), in the
 * one pool that OpenCV keeps for them all: a reader of several pages side by side gives each
 * page the cores the others leave, so that the pages and the threads inside them share the
 * cores without asking for more threads than there are.
 */
void SetModelThreads(int threads);

} // namespace quenzar::recognition

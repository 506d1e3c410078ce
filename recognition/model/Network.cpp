// SPDX-License-Identifier: MIT
#include "model/Network.h"

#include "line/LinePreprocess.h"
#include "model/ModelFiles.h"
#include "picture/PictureFault.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <mutex>
#include <string>

#include <sys/resource.h>

namespace quenzar::recognition {

namespace {

// Worker threads take address space for their stacks. Under a limit on it (ulimit -v) a worker
// that cannot start ends the process from inside the thread library, so the network then runs
// on the calling thread alone.
void fitThreadsToAddressSpace()
{
    static std::once_flag once;
    // The check runs once in the process, so building another Network later does not undo a count
    // set through SetModelThreads().
    std::call_once(once, [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            cv::setNumThreads(1);
    });
}

} // namespace

void SetModelThreads(int threads)
{
    // Comes before the early return below: under a limit this is what brings the pool down to one
    // thread when no Network has been built yet.
    fitThreadsToAddressSpace();
    rlimit limit{};
    // The limit is read afresh, and under one the requested count is ignored.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return;
    // OpenCV takes a negative count as a request for its default, so anything below 1 is raised to
    // 1.
    cv::setNumThreads(std::max(1, threads));
}

// Defined here so that Network.h needs no OpenCV header.
struct Network::Model
{
    cv::dnn::Net net;
};

Network::Network(std::string_view fileName, std::size_t classCount)
    : m_model(std::make_unique<Model>()), m_classCount(classCount)
{
    fitThreadsToAddressSpace();
    // A missing file throws from here, with the folders looked in; the error further down is for a
    // file that was found but does not load.
    const std::string path = FindModelFile(fileName);
    try {
        m_model->net = cv::dnn::readNetFromONNX(path);
    } catch (const cv::Exception &) {
        // A file that fails to parse is turned into an empty net, so that it and a file that loads
        // as empty end in the same error.
        m_model->net = {};
    }
    if (m_model->net.empty())
        throw RecognitionError(PictureFault::ModelUnavailable,
                               path + " is not a model that can be run");
    // Pinned to OpenCV's own CPU code, so that the choice does not depend on the defaults of the
    // OpenCV build.
    m_model->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    m_model->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

// Deleting m_model needs the complete Model, so the destructor is defined after it and not in the
// header.
Network::~Network() = default;

std::vector<float> Network::Logits(const std::vector<std::uint8_t> &input)
{
    // A list of one pointer lets the batch overload do the work without copying the input. It
    // returns one output per input, so front() exists.
    const std::vector<std::uint8_t> *const one[] = {&input};
    return std::move(Logits(one).front());
}

std::vector<std::vector<float>>
Network::Logits(std::span<const std::vector<std::uint8_t> *const> inputs)
{
    constexpr std::size_t lineSize = std::size_t(line::InputHeight) * line::InputWidth;
    std::vector<std::vector<float>> outputs;
    outputs.reserve(inputs.size());
    // 40 inputs run as batches of 16, 16 and 8; an empty list runs nothing and returns an empty
    // list. An error in one batch discards the outputs of those before it.
    for (std::size_t from = 0; from < inputs.size(); from += BatchSize) {
        const std::size_t count = std::min(BatchSize, inputs.size() - from);
        std::vector<float> values;
        values.reserve(count * lineSize);
        for (std::size_t i = from; i < from + count; ++i) {
            // The blob's shape below assumes this size for each line, so a shorter one would have
            // OpenCV read past the values.
            if (inputs[i]->size() != lineSize)
                throw RecognitionError(PictureFault::Damaged, "a prepared line has the wrong size");
            const std::vector<float> one = line::ModelInput(*inputs[i]);
            values.insert(values.end(), one.begin(), one.end());
        }
        const int shape[] = {int(count), 1, line::InputHeight, line::InputWidth};
        // The Mat wraps the values without copying them, so they must stay alive and unchanged
        // while it is in use.
        const cv::Mat blob(4, shape, CV_32F, values.data());
        cv::Mat out;
        try {
            m_model->net.setInput(blob);
            out = m_model->net.forward();
        } catch (const cv::Exception &error) {
            if (error.code == cv::Error::StsNoMem)
                throw RecognitionError(PictureFault::NotEnoughMemory);
            throw RecognitionError(PictureFault::ModelUnavailable, error.err);
        }
        // The lines' outputs one after another, each whole blocks of the model's classes.
        const std::size_t block = m_classCount * line::FrameCount;
        // With 11 classes and 48 frames a block is 528 floats: 16 lines of three members give
        // 25344 floats, 1584 a line, which is three blocks.
        if (out.total() == 0 || out.total() % count != 0 || (out.total() / count) % block != 0)
            throw RecognitionError(PictureFault::ModelUnavailable,
                                   "its output has an unexpected size");
        // The lines are cut out below by plain pointer arithmetic, which needs the data in one
        // piece.
        const cv::Mat contiguous = out.isContinuous() ? out : out.clone();
        const float *data = contiguous.ptr<float>();
        const std::size_t each = contiguous.total() / count;
        for (std::size_t i = 0; i < count; ++i)
            outputs.emplace_back(data + i * each, data + (i + 1) * each);
    }
    return outputs;
}

} // namespace quenzar::recognition

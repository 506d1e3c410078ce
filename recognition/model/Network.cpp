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
    std::call_once(once, [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            cv::setNumThreads(1);
    });
}

} // namespace

void SetModelThreads(int threads)
{
    fitThreadsToAddressSpace();
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return;
    cv::setNumThreads(std::max(1, threads));
}

struct Network::Model
{
    cv::dnn::Net net;
};

Network::Network(std::string_view fileName, std::size_t classCount)
    : m_model(std::make_unique<Model>()), m_classCount(classCount)
{
    fitThreadsToAddressSpace();
    const std::string path = FindModelFile(fileName);
    try {
        m_model->net = cv::dnn::readNetFromONNX(path);
    } catch (const cv::Exception &) {
        m_model->net = {};
    }
    if (m_model->net.empty())
        throw RecognitionError(PictureFault::ModelUnavailable,
                               path + " is not a model that can be run");
    m_model->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    m_model->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
}

Network::~Network() = default;

std::vector<float> Network::Logits(const std::vector<std::uint8_t> &input)
{
    if (input.size() != static_cast<std::size_t>(line::InputHeight) * line::InputWidth)
        throw RecognitionError(PictureFault::Damaged, "a prepared line has the wrong size");
    const int shape[] = {1, 1, line::InputHeight, line::InputWidth};
    std::vector<float> values = line::ModelInput(input);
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
    const std::size_t block = m_classCount * line::FrameCount;
    if (out.total() == 0 || out.total() % block != 0)
        throw RecognitionError(PictureFault::ModelUnavailable, "its output has an unexpected size");
    const cv::Mat contiguous = out.isContinuous() ? out : out.clone();
    const float *data = contiguous.ptr<float>();
    return std::vector<float>(data, data + contiguous.total());
}

} // namespace quenzar::recognition

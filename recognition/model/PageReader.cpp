// SPDX-License-Identifier: MIT
#include "model/PageReader.h"

#include "model/ModelFiles.h"
#include "page/PlaceRow.h"

#include <algorithm>

namespace quenzar::recognition {

PageReader::PageReader()
{
    // Without its file the place rows are left unread; a file that is there must load.
    try {
        FindModelFile("suzhou-places.onnx");
    } catch (const RecognitionError &) {
        return;
    }
    m_places = std::make_unique<Network>("suzhou-places.onnx", place::ClassCount());
    m_placesRun = [this](const std::vector<std::uint8_t> &input) {
        return m_places->Logits(input);
    };
}

PageReader::~PageReader() = default;

PageReading PageReader::Read(const PixelView &page, const PageProgress &progress)
{
    // ReadPage() with each model's runs batched (Network::BatchSize): the progress is told of
    // each run as ReadPage() tells it, and a cancel stops the reading before the next batch.
    PageSession session(page);
    const auto go = [&] {
        if (progress && !progress(session.RunsDone(), session.RunsKnown()))
            throw PageReadingCancelled{};
    };
    for (const ModelBatch *batch = &session.Next(); !batch->empty(); batch = &session.Next()) {
        const bool digits = batch->model == PageModel::Digits;
        if (!digits && !m_places)
            break;
        for (std::size_t from = 0; from < batch->inputs.size(); from += Network::BatchSize) {
            go();
            const std::span<const std::vector<std::uint8_t> *const> chunk(
                batch->inputs.data() + from,
                std::min(Network::BatchSize, batch->inputs.size() - from));
            const std::vector<std::vector<float>> outputs =
                digits ? m_lines.Logits(chunk) : m_places->Logits(chunk);
            for (std::size_t i = 0; i < outputs.size(); ++i) {
                if (i > 0)
                    go();
                session.Give(from + i, outputs[i]);
            }
        }
    }
    go();
    return session.Finish();
}

} // namespace quenzar::recognition

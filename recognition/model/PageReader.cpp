// SPDX-License-Identifier: MIT
#include "model/PageReader.h"

#include "model/ModelFiles.h"
#include "page/PlaceRow.h"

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
    const ModelRun digits = [this](const std::vector<std::uint8_t> &input) {
        return m_lines.Logits(input);
    };
    return ReadPage(page, digits, m_placesRun, progress);
}

} // namespace quenzar::recognition

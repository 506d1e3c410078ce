// SPDX-License-Identifier: MIT
#include "PageReader.h"

namespace quenzar::recognition {

// Reads a page by lending ReadPage a callback that sends each input to m_lines, so the page code
// needs no model itself.
PageReader::PageReader() = default;
PageReader::~PageReader() = default;

PageReading PageReader::Read(const PixelView &page, const PageProgress &progress)
{
    const ModelRun digits = [this](const std::vector<std::uint8_t> &input) {
        return m_lines.Logits(input);
    };
    return ReadPage(page, digits, {}, progress);
}

} // namespace quenzar::recognition

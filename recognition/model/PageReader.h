// SPDX-License-Identifier: MIT
#pragma once

#include "model/Network.h"
#include "page/Page.h"
#include "model/Recognizer.h"

#include <memory>

/**
 * @file
 * The desktop's page reader: PageSession driven with the models run through OpenCV's dnn module.
 */
namespace quenzar::recognition {

/**
 * @brief The line model and the place model, loaded once and used for any number of pages.
 *
 * Not thread-safe: one PageReader a thread.
 */
class PageReader
{
public:
    /// Loads the models. Throws RecognitionError (ModelUnavailable) when the line model cannot be
    /// loaded; without the place model, place rows are left unread.
    PageReader();
    ~PageReader();
    PageReader(const PageReader &) = delete;
    PageReader &operator=(const PageReader &) = delete;

    /// ReadPage() with these models.
    PageReading Read(const PixelView &page, const PageProgress &progress = {});

    /// The line model, for reading one cut line.
    Recognizer &lines() noexcept { return m_lines; }

private:
    Recognizer m_lines;
    /// The place model (suzhou-places.onnx), when its file is installed.
    std::unique_ptr<Network> m_places;
    /// m_places run as ReadPage() takes it; empty without the place model.
    ModelRun m_placesRun;
};

} // namespace quenzar::recognition

// SPDX-License-Identifier: MIT
#include "Page.h"

#include "PictureFault.h"
#include "PlaceRow.h"

#include <utility>

namespace quenzar::recognition {

// Reads the amounts on a page by preparing the whole picture as a single line and letting the
// caller run the model on it. The constructor checks the view and prepares the line, DigitLines()
// hands it out, SetDigitLogits() turns the model's output into a reading, and Finish() gathers the
// readings into amounts. Lines and readings share one index, so the two vectors must keep the same
// length. ReadPage() drives these steps in that order with the caller's model functions.
struct PageSession::State
{
    PixelView page;
    std::vector<line::PreparedLine> digitLines;
    std::vector<Reading> digitReadings;
    std::vector<line::PreparedLine> placeLines;
};

PageSession::PageSession(const PixelView &page) : m_state(std::make_unique<State>())
{
    if (page.data == nullptr || page.width <= 0 || page.height <= 0)
        throw RecognitionError(PictureFault::NoPixels);
    if (page.channels != 1 && page.channels != 3 && page.channels != 4)
        throw RecognitionError(PictureFault::Damaged, "its pixels have " +
                                                          std::to_string(page.channels) +
                                                          " channels, not 1, 3 or 4");
    // The casts to unsigned rely on the check above having refused zero and negative sizes.
    CheckImageSize(std::uint64_t(page.width), std::uint64_t(page.height));
    // Widening before the multiplication keeps it out of int arithmetic. A 100 pixel wide RGB page
    // needs a stride of at least 300.
    if (page.stride < static_cast<std::size_t>(page.width) * page.channels)
        throw RecognitionError(PictureFault::Damaged, "its rows are shorter than its width");
    m_state->page = page;
    line::PreparedLine whole = line::Prepare(page.data, page.width, page.height, page.channels,
                                             page.stride, MaxImagePixels);
    // A page without ink adds no line, so it is no error: Finish() then gives the page's size and
    // no amounts.
    if (whole.status == line::Status::Ok)
        m_state->digitLines.push_back(std::move(whole));
    m_state->digitReadings.resize(m_state->digitLines.size());
}

// Defaulted here, where State is complete, as deleting it through the unique_ptr requires.
PageSession::~PageSession() = default;
PageSession::PageSession(PageSession &&) noexcept = default;
PageSession &PageSession::operator=(PageSession &&) noexcept = default;

const std::vector<line::PreparedLine> &PageSession::DigitLines() const
{
    return m_state->digitLines;
}

void PageSession::SetDigitLogits(std::size_t index, const float *logits)
{
    // An index past the last line throws std::out_of_range from at().
    m_state->digitReadings.at(index) = ReadLineOutput(m_state->digitLines.at(index), logits);
}

const std::vector<line::PreparedLine> &PageSession::PlaceLines()
{
    return m_state->placeLines;
}

void PageSession::SetPlaceLogits(std::size_t, const float *, std::size_t) {}

PageReading PageSession::Finish()
{
    PageReading reading;
    reading.width = m_state->page.width;
    reading.height = m_state->page.height;
    for (std::size_t i = 0; i < m_state->digitLines.size(); ++i) {
        Reading &digits = m_state->digitReadings[i];
        // Also skips a line that was never given logits, whose reading is still
        // default-constructed.
        if (digits.digits.empty())
            continue;
        PageAmount amount;
        const line::Rect crop = m_state->digitLines[i].crop;
        amount.box = {crop.x, crop.y, crop.width, crop.height};
        // Must come before the move below, which takes the reading's contents. For the same reason
        // Finish() is meant to be called once.
        amount.confidence = digits.confidence();
        amount.reading = std::move(digits);
        reading.amounts.push_back(std::move(amount));
    }
    return reading;
}

PageReading ReadPage(const PixelView &page, const ModelRun &digits, const ModelRun &places,
                     const PageProgress &progress)
{
    PageSession session(page);
    const std::size_t lines = session.DigitLines().size();
    std::size_t done = 0;
    // Runs before each model call, so with one line the progress function sees 0 of 1 and is not
    // called again at completion. Returning false abandons the page by exception.
    const auto step = [&](std::size_t total) {
        if (progress && !progress(done, total))
            throw PageReadingCancelled{};
    };
    for (std::size_t i = 0; i < lines; ++i) {
        step(lines);
        const std::vector<float> logits = digits(session.DigitLines()[i].input);
        session.SetDigitLogits(i, logits.data());
        ++done;
    }
    if (places) {
        const std::vector<line::PreparedLine> &rows = session.PlaceLines();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            step(lines + rows.size());
            const std::vector<float> logits = places(rows[i].input);
            session.SetPlaceLogits(i, logits.data(), logits.size());
            ++done;
        }
    }
    return session.Finish();
}

} // namespace quenzar::recognition

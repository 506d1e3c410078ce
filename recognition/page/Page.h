// SPDX-License-Identifier: MIT
#pragma once

#include "line/LinePreprocess.h"
#include "line/Reading.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/**
 * @file
 * Reading a ledger page: every written amount on it found, its digit row and the place row under
 * its first digit read, and its value worked out by the rule of typed written amounts.
 *
 * Plain C++ with no model in it: the page is read in stages, and a front-end runs the models
 * between them (PageSession), so that the desktop (through OpenCV's dnn, ReadPage()) and the web
 * page (through onnxruntime-web) find and read the same amounts in the same picture.
 */
namespace quenzar::recognition {

/// How the writing of a page runs.
enum class PageLayout {
    Lines,  ///< rows left to right, top to bottom
    Columns ///< columns right to left, each top to bottom
};

/// One written amount found on a page.
struct PageAmount
{
    /// The digit row read: its digits and glyphs, their boxes in the page's pixels.
    Reading reading;
    /// The digit row, in the page's pixels.
    Box box;
    /// The place row under (or beside) the first digit, when there is one.
    std::optional<Box> placeBox;
    /// The place row as read, such as 十萬元; empty when there is none or it cannot be read.
    std::u16string placeRow;
    /// The place of the first digit in the place row (十萬), empty for the units place or when
    /// unknown.
    std::u16string place;
    /// The unit in the place row (元), empty for none or when unknown.
    std::u16string unit;
    /// The value, as `read` gives it ("40.22"), or empty when the place row is missing,
    /// unreadable or doubtful: never guessed.
    std::string value;
    /// How sure the reader is of the digit row: its lowest glyph and the line's own confidence
    /// (which falls when a glyph may be dropped or merged), in [0, 1].
    float digitsConfidence = 0;
    /// How sure the reader is of the place row (0 when there is none or it was not read).
    float placeConfidence = 0;
    /// How sure the reader is of the value: the digits and the place row together (the digits'
    /// alone for a cut line, which has no value).
    float confidence = 0;

    /// True when the amount is worth a second look: a glyph or the place row read with less
    /// than LowConfidence, no value (no place row, or one not read), or its digit row doubtful
    /// as a whole (Reading::doubtful(): a glyph may be dropped or misread).
    bool doubtful() const noexcept
    {
        return confidence < LowConfidence || value.empty() || reading.doubtful();
    }
};

/// What a page reads as.
struct PageReading
{
    int width = 0;
    int height = 0;
    PageLayout layout = PageLayout::Lines;
    /// The amounts in reading order.
    std::vector<PageAmount> amounts;
};

/**
 * @brief A model run by a front-end: the logits for one prepared input (line::InputHeight rows
 * of line::InputWidth bytes), class by class.
 */
using ModelRun = std::function<std::vector<float>(const std::vector<std::uint8_t> &input)>;

/**
 * @brief Called as the reading goes on with the model runs done and to do; returning false
 * cancels the reading.
 */
using PageProgress = std::function<bool(std::size_t done, std::size_t total)>;

/// Thrown by ReadPage() when its PageProgress asks it to stop.
struct PageReadingCancelled
{
};

/**
 * @brief The reading of one page in stages, each model run left to the caller.
 *
 * 1. The constructor finds the rows of ink that may be written amounts.
 * 2. DigitLines() are the candidates, prepared for the line model; SetDigitLogits() takes the
 *    line model's output for each.
 * 3. PlaceLines() (valid once every digit line has its logits) are the place rows under the
 *    amounts chosen; SetPlaceLogits() takes the place model's output for each.
 * 4. Finish() gives the amounts in reading order.
 */
class PageSession
{
public:
    /**
     * @brief Finds the candidate rows in @p page.
     *
     * Throws RecognitionError for pixels that are not a picture (as Recognizer::Read()).
     */
    explicit PageSession(const PixelView &page);
    ~PageSession();
    PageSession(PageSession &&) noexcept;
    PageSession &operator=(PageSession &&) noexcept;

    /// The candidate digit rows, prepared for the line model.
    const std::vector<line::PreparedLine> &DigitLines() const;
    /// Takes the line model's output for DigitLines()[@p index]: @p count floats, a block of
    /// line::ClassCount rows of line::FrameCount values a member network (ReadLineOutput()).
    void SetDigitLogits(std::size_t index, const float *logits, std::size_t count);

    /// The place rows to read, prepared for the place model; needs every digit line's logits.
    const std::vector<line::PreparedLine> &PlaceLines();
    /// Takes the place model's output for PlaceLines()[@p index].
    void SetPlaceLogits(std::size_t index, const float *logits, std::size_t count);

    /// The amounts found, in reading order. A place row without logits is left unread.
    PageReading Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/**
 * @brief The book's reading order of @p amounts on a page of @p layout, as Finish() gives it:
 * indexes into @p amounts (columns right to left, each top to bottom; or lines top to bottom,
 * each left to right).
 */
std::vector<std::size_t> ReadingOrder(const std::vector<PageAmount> &amounts, PageLayout layout);

/// The confidence of a digit row as PageAmount::digitsConfidence holds it.
float DigitsConfidence(const Reading &reading) noexcept;

/**
 * @brief Reads @p page through PageSession with the models @p digits and @p places.
 *
 * @p places may be empty: the place rows are then left unread and every value empty.
 * Throws PageReadingCancelled when @p progress returns false, RecognitionError for a picture
 * that cannot be read (as Recognizer::Read()); a page with no amount gives an empty list.
 */
PageReading ReadPage(const PixelView &page, const ModelRun &digits, const ModelRun &places,
                     const PageProgress &progress = {});

} // namespace quenzar::recognition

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
    /// How sure the reader is of the digit row: the line's own probability of being read right
    /// (Reading::lineConfidence, calibrated on held-out lines; it weighs the lowest glyph and
    /// falls when a glyph may be dropped or merged), in [0, 1].
    float digitsConfidence = 0;
    /// How sure the reader is of the place row: the posterior of the word read among the
    /// vocabulary's words and nothing (0 when there is none or it was not read).
    float placeConfidence = 0;
    /// How sure the reader is of the value: the digits' confidence times the place row's (0 on
    /// a page without a place row read; the digits' alone for a cut line, which has no value).
    float confidence = 0;
    /// True when the place row and the page's regularity disagree on the place (the decimals
    /// it gives the amount are not those the page's other amounts agree on).
    bool placeIrregular = false;

    /// True when the value may be wrong: its confidence under LowConfidence, no value (no place
    /// row, or one not read), a place the page's regularity disagrees with, or its digit row
    /// doubtful as a whole (Reading::doubtful(): a glyph may be dropped or misread).
    bool doubtful() const noexcept
    {
        return confidence < LowConfidence || value.empty() || placeIrregular ||
               reading.doubtful();
    }
};

/// What kind of answer a picture gives.
enum class PictureKind {
    Page, ///< a page: its amounts, each over its place row when it has one
    Line  ///< one cut line of digits, read whole as the line model reads a line: no value
};

/// What a page reads as.
struct PageReading
{
    int width = 0;
    int height = 0;
    PageLayout layout = PageLayout::Lines;
    /// The amounts in reading order; for a cut line, at most one (none when it reads as no digit).
    std::vector<PageAmount> amounts;
    /// Whether the picture is a page or one cut line (PageSession's rule).
    PictureKind kind = PictureKind::Page;
};

/// The models a page's reading runs.
enum class PageModel {
    Digits, ///< the line model: a row of digit glyphs
    Places  ///< the place model: a place row such as 十萬元
};

/// Model runs that a PageSession asks for: one model, on each of the prepared inputs.
struct ModelBatch
{
    PageModel model = PageModel::Digits;
    /// The prepared inputs, line::InputHeight rows of line::InputWidth bytes each (owned by the
    /// session, valid until its next Give()).
    std::vector<const std::vector<std::uint8_t> *> inputs;
    bool empty() const noexcept { return inputs.empty(); }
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
 * @brief The reading of one picture in stages, each model run left to the caller: the one
 * driver of the desktop's runner (ReadPage()) and the web page's.
 *
 *     PageSession session(pixels);
 *     for (const ModelBatch *batch = &session.Next(); !batch->empty(); batch = &session.Next())
 *         for (std::size_t i = 0; i < batch->inputs.size(); ++i)
 *             session.Give(i, run(batch->model, *batch->inputs[i]));
 *     PageReading reading = session.Finish();
 *
 * The session decides, once, whether the picture is a page or one cut line (PictureKind). A
 * picture one line high is one cut line, read whole as the line model reads a line, unless a
 * place row read under an amount of it gives that amount a value. One line high is no higher
 * than three times its tallest row of ink; or than three times its tallest broad part of ink,
 * the ink no higher than twice that part (glyphs drawn so large that they join); or, at most
 * 1,000,000 pixels, no higher than wide or with its ink no higher than three and a half times
 * its tallest part (one glyph). A cut line of one row with nothing under it costs one run of
 * the line model. Any other picture is a page: each row of ink that may be an amount is read by
 * the line model, then the place rows under the amounts found by the place model.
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

    /**
     * @brief The model runs to do next: the same batch until each of its inputs has been given
     * its output, then the next stage's; empty once the reading needs no more (then Finish()).
     */
    const ModelBatch &Next();
    /**
     * @brief Takes the model's output for Next().inputs[@p index]: @p count floats, a block of
     * the model's classes (line::ClassCount or place::ClassCount() rows of line::FrameCount
     * values, class by class) a member network.
     */
    void Give(std::size_t index, const float *logits, std::size_t count);
    void Give(std::size_t index, const std::vector<float> &logits)
    {
        Give(index, logits.data(), logits.size());
    }
    /// The model runs given so far, and the runs known to be needed in all (grows as the stages
    /// go on), for a progress bar.
    std::size_t RunsDone() const noexcept;
    std::size_t RunsKnown() const noexcept;

    /// The answer: a page's amounts in reading order, or one cut line's reading. Inputs left
    /// without output are left unread (a place row then gives no value).
    PageReading Finish();

private:
    // The stages, as Next() and Give() drive them.
    void SetDigitLogits(std::size_t index, const float *logits, std::size_t count);
    const std::vector<line::PreparedLine> &PlaceLines();
    void SetPlaceLogits(std::size_t index, const float *logits, std::size_t count);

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

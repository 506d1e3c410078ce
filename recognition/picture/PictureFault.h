// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

/**
 * @file
 * Why a picture is refused. Each fault has a stable code that front-ends key their own wordings
 * by, and an English sentence that quenzar-cli prints after the picture's name. Plain C++, built
 * for the web page too.
 */
namespace quenzar::recognition {

/// The largest picture read, in pixels (width times height).
inline constexpr std::int64_t MaxImagePixels = 40'000'000;

/// The largest picture file read, in bytes: room for a picture of MaxImagePixels with 16-bit RGB
/// samples stored without compression. A reader of files need not read further.
inline constexpr std::size_t MaxImageFileBytes = std::size_t{256} << 20;

/// Why a picture was refused.
enum class PictureFault {
    CannotOpen,      ///< the file cannot be opened or read: detail() is the system's reason
    Empty,           ///< the file is empty
    FileTooLarge,    ///< the file holds more than MaxImageFileBytes
    NotAPicture,     ///< not a PNG, JPEG, WebP or TIFF file
    Damaged,         ///< format() names the kind, detail() the decoder's reason
    Unsupported,     ///< format() names the kind, detail() the feature that is not read
    TooManyPixels,   ///< width() × height() is over MaxImagePixels
    TooMuchWork,     ///< a JPEG whose scans would cost more decoding than any real picture's
    NoPixels,        ///< a picture of no width or no height
    NoNumeral,       ///< no numeral found in the picture
    NotEnoughMemory, ///< memory ran out while this picture was decoded or read
    ModelUnavailable ///< a model file is missing or cannot be loaded: detail() says which
};

struct PixelView;

/**
 * @brief Throws RecognitionError for pixels that are not a picture: no data or no size
 * (NoPixels), a channel count other than 1, 3 or 4 or rows shorter than the width (Damaged), more
 * than MaxImagePixels (TooManyPixels, from the size alone).
 */
void CheckPixels(const PixelView &pixels);

/// The stable code of @p fault, such as "picture-no-numeral".
const char *PictureFaultCode(PictureFault fault) noexcept;

/// Every fault, in the order declared: for checks that each one has a wording.
std::span<const PictureFault> AllPictureFaults() noexcept;

/// A picture refused, with the reason's parts; what() is the English sentence.
class RecognitionError : public std::runtime_error
{
public:
    explicit RecognitionError(PictureFault fault, std::string detail = {}, std::string format = {},
                              std::uint64_t width = 0, std::uint64_t height = 0);

    PictureFault fault() const noexcept { return m_fault; }
    /// PictureFaultCode(fault()).
    const char *code() const noexcept { return PictureFaultCode(m_fault); }
    /// The system's or the decoder's own reason, in English; may be empty.
    const std::string &detail() const noexcept { return m_detail; }
    /// The kind of picture file: "PNG", "JPEG", "WebP" or "TIFF"; may be empty.
    const std::string &format() const noexcept { return m_format; }
    std::uint64_t width() const noexcept { return m_width; }
    std::uint64_t height() const noexcept { return m_height; }

private:
    PictureFault m_fault;
    std::string m_detail;
    std::string m_format;
    std::uint64_t m_width;
    std::uint64_t m_height;
};

/// @p count written with its thousands grouped by commas: 40,000,000.
std::string GroupedNumber(std::uint64_t count);

/**
 * @brief Refuses a picture of @p width × @p height pixels that has none (NoPixels) or more than
 * MaxImagePixels (TooManyPixels): "the picture is 8000 × 5001 pixels, over the limit of
 * 40,000,000 pixels". For front-ends that know a picture's size before its pixels.
 */
void CheckImageSize(std::uint64_t width, std::uint64_t height,
                    std::int64_t maxPixels = MaxImagePixels);

} // namespace quenzar::recognition

// SPDX-License-Identifier: MIT
#include "picture/PictureFault.h"

#include "picture/Pixels.h"

namespace quenzar::recognition {

namespace {

// Turns a refused picture into a code, an English sentence and an exception, and holds the size
// checks that throw it. CheckPixels tests what a front-end lends and hands the size on to
// CheckImageSize; both throw RecognitionError, whose constructor builds the sentence from the
// fault and its parts for what(). PictureFaultCode maps the same fault to a fixed key. A new fault
// has to be added to this table and to both switches.
constexpr PictureFault Faults[] = {
    PictureFault::CannotOpen,    PictureFault::Empty,           PictureFault::FileTooLarge,
    PictureFault::NotAPicture,   PictureFault::Damaged,         PictureFault::Unsupported,
    PictureFault::TooManyPixels, PictureFault::TooMuchWork,     PictureFault::NoPixels,
    PictureFault::NoNumeral,     PictureFault::NotEnoughMemory, PictureFault::ModelUnavailable,
};

// Each fault uses just the parts its wording needs. Damaged with format "PNG" and detail "bad
// header" gives "the PNG picture cannot be read: bad header"; with both empty it gives "the
// picture cannot be read".
std::string sentence(PictureFault fault, const std::string &detail, const std::string &format,
                     std::uint64_t width, std::uint64_t height)
{
    const std::string kind = format.empty() ? "picture" : format + " picture";
    switch (fault) {
    case PictureFault::CannotOpen:
        return detail.empty() ? "the file cannot be read" : detail;
    case PictureFault::Empty:
        return "the file is empty";
    case PictureFault::FileTooLarge:
        // The shift turns bytes into MiB, so the 256 in the sentence follows the constant.
        return "the file holds more than " + std::to_string(MaxImageFileBytes >> 20) +
               " MiB, more than any picture that is read";
    case PictureFault::NotAPicture:
        return "not a picture that can be read: PNG, JPEG, WebP and TIFF files are read";
    case PictureFault::Damaged:
    case PictureFault::Unsupported:
        return "the " + kind + " cannot be read" + (detail.empty() ? "" : ": " + detail);
    case PictureFault::TooManyPixels:
        return "the picture is " + std::to_string(width) + " × " + std::to_string(height) +
               " pixels, over the limit of " + GroupedNumber(MaxImagePixels) + " pixels";
    case PictureFault::TooMuchWork:
        // A detail replaces the stock reason here, where for Damaged and Unsupported it is added
        // after a colon.
        return "the " + kind + " cannot be read: " +
               (detail.empty() ? "its scans would take far more work to decode than a picture "
                                 "of its size needs"
                               : detail);
    case PictureFault::NoPixels:
        return "the picture has no pixels";
    case PictureFault::NoNumeral:
        return "no numeral found in the picture";
    case PictureFault::NotEnoughMemory:
        return "not enough memory";
    case PictureFault::ModelUnavailable:
        return "the recognition model cannot be loaded" + (detail.empty() ? "" : ": " + detail);
    }
    // Each declared fault returns above, so this is reached only by a value outside the
    // enumeration.
    return detail;
}

} // namespace

// The codes are string literals: the pointer stays valid for the whole run and is not to be freed.
const char *PictureFaultCode(PictureFault fault) noexcept
{
    switch (fault) {
    case PictureFault::CannotOpen:
        return "picture-cannot-open";
    case PictureFault::Empty:
        return "picture-empty";
    case PictureFault::FileTooLarge:
        return "picture-file-too-large";
    case PictureFault::NotAPicture:
        return "picture-not-a-picture";
    case PictureFault::Damaged:
        return "picture-damaged";
    case PictureFault::Unsupported:
        return "picture-unsupported";
    case PictureFault::TooManyPixels:
        return "picture-too-many-pixels";
    case PictureFault::TooMuchWork:
        return "picture-too-much-work";
    case PictureFault::NoPixels:
        return "picture-no-pixels";
    case PictureFault::NoNumeral:
        return "picture-no-numeral";
    case PictureFault::NotEnoughMemory:
        return "picture-not-enough-memory";
    case PictureFault::ModelUnavailable:
        return "picture-model-unavailable";
    }
    return "picture-unknown";
}

std::span<const PictureFault> AllPictureFaults() noexcept
{
    return Faults;
}

// The base is initialized before the members, so sentence() reads detail and format before they
// are moved from.
RecognitionError::RecognitionError(PictureFault fault, std::string detail, std::string format,
                                   std::uint64_t width, std::uint64_t height)
    : std::runtime_error(sentence(fault, detail, format, width, height)), m_fault(fault),
      m_detail(std::move(detail)), m_format(std::move(format)), m_width(width), m_height(height)
{
}

std::string GroupedNumber(std::uint64_t count)
{
    std::string digits = std::to_string(count);
    // Commas go in from the right, so those already placed never shift the next position: 40000000
    // becomes 40000,000 and then 40,000,000. A count of three digits or fewer gets none.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, ',');
    return digits;
}

void CheckImageSize(std::uint64_t width, std::uint64_t height, std::int64_t maxPixels)
{
    if (width == 0 || height == 0)
        throw RecognitionError(PictureFault::NoPixels);
    // Each side is held to the limit first, so that the product of two huge sides cannot wrap
    // around 64 bits and pass as a small number.
    const auto most = std::uint64_t(maxPixels);
    if (width > most || height > most || width * height > most)
        throw RecognitionError(PictureFault::TooManyPixels, {}, {}, width, height);
}

void CheckPixels(const PixelView &pixels)
{
    // Negative sizes must be caught before the casts to unsigned below, which would turn them into
    // huge ones and report TooManyPixels instead.
    if (pixels.data == nullptr || pixels.width <= 0 || pixels.height <= 0)
        throw RecognitionError(PictureFault::NoPixels);
    if (pixels.channels != 1 && pixels.channels != 3 && pixels.channels != 4)
        throw RecognitionError(PictureFault::Damaged, "its pixels have " +
                                                          std::to_string(pixels.channels) +
                                                          " channels, not 1, 3 or 4");
    CheckImageSize(std::uint64_t(pixels.width), std::uint64_t(pixels.height));
    // The stride is in bytes: an RGB row of 100 pixels needs at least 300, and more is accepted as
    // padding. The product is taken in std::size_t, not int.
    if (pixels.stride < static_cast<std::size_t>(pixels.width) * pixels.channels)
        throw RecognitionError(PictureFault::Damaged, "its rows are shorter than its width");
}

} // namespace quenzar::recognition

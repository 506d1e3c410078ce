// SPDX-License-Identifier: MIT
#pragma once

#include "picture/PictureFault.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

/**
 * @file
 * A picture file looked at before any decoder sees it: its kind and size from its header (a
 * TIFF's from its first directory), and a JPEG's scans against the work a picture of its size
 * needs. Plain C++, built for the web page
 * too.
 */
namespace quenzar::recognition {

/// The kinds of picture file that are read.
enum class PictureFormat { Png, Jpeg, Webp, Tiff };

/// What a picture file's header says.
struct PictureHeader
{
    PictureFormat format = PictureFormat::Png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// "PNG", "JPEG", "WebP" or "TIFF".
const char *PictureFormatName(PictureFormat format) noexcept;

/**
 * @brief The most block decodings that the scans of a JPEG whose every component together holds
 * @p frameBlocks blocks may ask for.
 *
 * A baseline picture decodes each block once; a progressive one a few times over (four to eight
 * passes for the usual scripts). Twelve full passes, or 8 million blocks for a small picture,
 * keep the decoding of any picture of up to MaxImagePixels within about two seconds; a file
 * that repeats its scans to cost more is refused with TooMuchWork.
 */
std::uint64_t JpegBlockBudget(std::uint64_t frameBlocks) noexcept;

/**
 * @brief Looks at a picture file before any decoder does: its kind and size from its header,
 * for a JPEG the work of its scans, walked marker by marker, and for a TIFF (classic or BigTIFF)
 * the size of its first page, from the entries of its first directory wherever it lies.
 *
 * The bytes may come in pieces of any size (a page hands a file over a piece at a time); the
 * check keeps only the header bytes it needs. Throws RecognitionError as soon as the bytes seen
 * so far are refused: Empty (at finish()), FileTooLarge, NotAPicture, NoPixels, TooManyPixels,
 * Damaged (a JPEG without a frame, or with a scan before it; a TIFF whose first directory, or a
 * value it points to, lies beyond the file's end) or TooMuchWork.
 */
class PictureCheck
{
public:
    explicit PictureCheck(std::int64_t maxPixels = MaxImagePixels) : m_maxPixels(maxPixels) {}

    /// Looks at the next @p bytes of the file.
    void feed(std::span<const std::uint8_t> bytes);
    /// The file's header, once every byte has been fed.
    PictureHeader finish();

private:
    void identify();
    void feedJpeg(std::span<const std::uint8_t> bytes);
    void jpegSegment();
    void identifyTiff();
    void feedTiff(std::span<const std::uint8_t> bytes);
    void tiffEntry();

    std::int64_t m_maxPixels;
    std::uint64_t m_size = 0;
    bool m_known = false;
    PictureHeader m_header;
    std::vector<std::uint8_t> m_start; ///< the first bytes, until the header is read

    // The JPEG walk.
    enum class JpegState { Marker, Code, LengthHigh, LengthLow, Body, Entropy, EntropyMarker, End };
    JpegState m_state = JpegState::Marker;
    std::uint8_t m_code = 0;
    std::size_t m_remaining = 0;
    std::vector<std::uint8_t> m_segment; ///< the body of a frame or scan header being read
    bool m_keepSegment = false;
    bool m_frameSeen = false;
    struct Component
    {
        std::uint8_t id;
        std::uint64_t blocks;
    };
    std::vector<Component> m_components;
    std::uint64_t m_budget = 0;
    std::uint64_t m_blocksDecoded = 0;

    // The TIFF walk: the bytes of the first directory, kept an entry at a time.
    enum class TiffState { Count, Entries, Next, End };
    TiffState m_tiffState = TiffState::Count;
    bool m_tiffLittle = true;
    bool m_bigTiff = false;
    std::uint64_t m_position = 0;  ///< the offset in the file of the next byte fed
    std::uint64_t m_directory = 0; ///< the offset of the next byte of the first directory
    std::uint64_t m_entriesLeft = 0;
    std::vector<std::uint8_t> m_field; ///< the count or entry being read
    std::uint64_t m_tiffEnd = 0;       ///< where the last of the first directory's values ends
    std::uint64_t m_tiffWidth = 0;
    std::uint64_t m_tiffHeight = 0;
    bool m_tiffWidthSeen = false;
    bool m_tiffHeightSeen = false;
};

/// PictureCheck of a whole file held in memory.
PictureHeader CheckPictureFile(std::span<const std::uint8_t> bytes,
                               std::int64_t maxPixels = MaxImagePixels);

} // namespace quenzar::recognition

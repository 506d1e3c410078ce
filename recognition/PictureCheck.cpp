// SPDX-License-Identifier: MIT
#include "PictureCheck.h"

#include <algorithm>
#include <cstring>

namespace quenzar::recognition {

namespace {

// Enough for every header read: PNG's IHDR ends at byte 24, WebP's frame sizes at byte 30.
constexpr std::size_t HeaderBytes = 32;

// An array of bytes, not a string literal, so sizeof counts the eight signature bytes and no
// terminating null.
constexpr std::uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Each byte is widened to 32 unsigned bits before its shift; a byte of 0x80 or more, promoted to
// int, would reach the sign bit. The bytes 00 00 04 B0 give 1200.
std::uint32_t bigEndian32(const std::uint8_t *at)
{
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 |
           at[3];
}

// Starts at the last byte, so the first ends up least significant: 20 03 gives 0x0320, or 800. At
// most four bytes fit the result.
std::uint32_t littleEndian(const std::uint8_t *at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

// The length is compared first, so memcmp stays within the buffer and a short file simply does not
// match.
bool startsWith(const std::vector<std::uint8_t> &bytes, const void *prefix, std::size_t size,
                std::size_t at = 0)
{
    return bytes.size() >= at + size && std::memcmp(bytes.data() + at, prefix, size) == 0;
}

// Frame headers: SOF0 to SOF15 but for DHT (C4), JPG (C8) and DAC (CC).
bool isFrame(std::uint8_t code)
{
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

constexpr std::uint8_t StartOfScan = 0xDA;
constexpr std::uint8_t EndOfImage = 0xD9;

// Being noreturn, it lets callers go on to index the bytes they have just checked. The format
// comes first here but last in RecognitionError.
[[noreturn]] void damaged(const char *format, const char *detail)
{
    throw RecognitionError(PictureFault::Damaged, detail, format);
}

} // namespace

const char *PictureFormatName(PictureFormat format) noexcept
{
    switch (format) {
    case PictureFormat::Png:
        return "PNG";
    case PictureFormat::Jpeg:
        return "JPEG";
    case PictureFormat::Webp:
        break;
    }
    return "WebP";
}

// The floor of 8,000,000 blocks leaves small pictures room for many scans. The factor of 12 takes
// over above 666,666 blocks: a frame of 1,000,000 may cost 12,000,000.
std::uint64_t JpegBlockBudget(std::uint64_t frameBlocks) noexcept
{
    return std::max<std::uint64_t>(12 * frameBlocks, 8'000'000);
}

// Takes the file in pieces of any size, in file order. The first 32 bytes are gathered for
// identify(); after that a JPEG goes on through feedJpeg(), while for PNG and WebP only the
// running size is still checked.
void PictureCheck::feed(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    m_size += bytes.size();
    if (m_size > MaxImageFileBytes)
        throw RecognitionError(PictureFault::FileTooLarge);
    if (!m_known) {
        // Takes no more than the header still lacks: with 10 bytes held and 50 arriving, 22 are
        // copied and 28 stay in the span for the JPEG parser.
        const std::size_t taken = std::min(bytes.size(), HeaderBytes - m_start.size());
        m_start.insert(m_start.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(taken));
        bytes = bytes.subspan(taken);
        if (m_start.size() < HeaderBytes)
            return;
        identify();
    }
    if (m_header.format == PictureFormat::Jpeg)
        feedJpeg(bytes);
}

// Call once after the last feed(). A file under 32 bytes has not been identified by then, so that
// happens here, and its format's own length checks decide whether it is cut short.
PictureHeader PictureCheck::finish()
{
    if (m_size == 0)
        throw RecognitionError(PictureFault::Empty);
    if (!m_known)
        identify();
    // A JPEG's size is known only once its frame header has been parsed, so without one there is
    // no width or height to return.
    if (m_header.format == PictureFormat::Jpeg && !m_frameSeen)
        damaged("JPEG", m_size < HeaderBytes ? "it is cut short" : "it holds no frame");
    return m_header;
}

void PictureCheck::identify()
{
    // Set before the buffer is emptied: from here on feed() must not gather header bytes again, as
    // m_start no longer tells how far it got.
    m_known = true;
    const std::vector<std::uint8_t> &start = m_start;
    const std::size_t size = start.size();
    if (startsWith(start, PngSignature, sizeof PngSignature)) {
        m_header.format = PictureFormat::Png;
        // The height's last byte is at offset 23, so the indexing below needs 24 bytes.
        if (size < 24)
            damaged("PNG", "it is cut short");
        // The first chunk's type follows the 8-byte signature and the chunk's 4-byte length, hence
        // offset 12.
        if (!startsWith(start, "IHDR", 4, 12))
            damaged("PNG", "it does not begin with its header");
        m_header.width = bigEndian32(&start[16]);
        m_header.height = bigEndian32(&start[20]);
    } else if (size >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF) {
        m_header.format = PictureFormat::Jpeg;
        // The first marker follows the start-of-image marker.
        const std::vector<std::uint8_t> rest(start.begin() + 2, start.end());
        // The parser works on the copy, which also holds any segments within the first 32 bytes;
        // feed() then passes on what follows them.
        m_start.clear();
        feedJpeg(rest);
        // Leaves before the size check below, since the frame may not have arrived yet;
        // jpegSegment() checks the size when it does.
        return;
    } else if (startsWith(start, "RIFF", 4) && startsWith(start, "WEBP", 4, 8)) {
        m_header.format = PictureFormat::Webp;
        if (size < 30)
            damaged("WebP", "it is cut short");
        // The first chunk's data: 12 bytes of RIFF header, then the chunk's 4-byte type and 4-byte
        // length.
        const std::uint8_t *const frame = &start[20];
        if (startsWith(start, "VP8 ", 4, 12)) {
            if (frame[3] != 0x9D || frame[4] != 0x01 || frame[5] != 0x2A)
                damaged("WebP", "it is damaged");
            // The low 14 bits are the size; the two above them hold a scaling hint and are masked
            // off.
            m_header.width = littleEndian(frame + 6, 2) & 0x3FFF;
            m_header.height = littleEndian(frame + 8, 2) & 0x3FFF;
        } else if (startsWith(start, "VP8L", 4, 12)) {
            if (frame[0] != 0x2F)
                damaged("WebP", "it is damaged");
            // Width and height are packed as 14 bits each, both stored less one: a 640 by 480
            // picture holds 639 in the low bits and 479 in the next.
            const std::uint32_t bits = littleEndian(frame + 1, 4);
            m_header.width = (bits & 0x3FFF) + 1;
            m_header.height = (bits >> 14 & 0x3FFF) + 1;
        } else if (startsWith(start, "VP8X", 4, 12)) {
            // The canvas size is stored as two 24-bit numbers, each less one, after four bytes of
            // flags and reserved bits.
            m_header.width = littleEndian(frame + 4, 3) + 1;
            m_header.height = littleEndian(frame + 7, 3) + 1;
        } else {
            damaged("WebP", "it is damaged");
        }
    } else {
        throw RecognitionError(PictureFault::NotAPicture);
    }
    CheckImageSize(m_header.width, m_header.height, m_maxPixels);
    m_start.clear();
    m_start.shrink_to_fit();
}

// Walks the markers one state at a time. The state, the length left and the kept segment are
// members, so a piece may end anywhere, even between 0xFF and its code or inside a length. An
// empty span does nothing.
void PictureCheck::feedJpeg(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t *at = bytes.data();
    const std::uint8_t *const end = at + bytes.size();
    while (at != end) {
        switch (m_state) {
        case JpegState::Marker:
            // Bytes between markers are skipped, as the decoder skips them.
            at = static_cast<const std::uint8_t *>(std::memchr(at, 0xFF, std::size_t(end - at)));
            if (!at)
                return;
            ++at;
            m_state = JpegState::Code;
            break;
        case JpegState::EntropyMarker:
        case JpegState::Code: {
            const std::uint8_t code = *at++;
            const bool entropy = m_state == JpegState::EntropyMarker;
            // Leaves only the switch: the state stays as it is, so the next byte is tried as the
            // code.
            if (code == 0xFF)
                break; // a fill byte
            if (entropy && (code == 0x00 || (code >= 0xD0 && code <= 0xD7))) {
                m_state = JpegState::Entropy; // a stuffed byte, or a restart marker
                break;
            }
            // The End state ignores whatever follows, in this piece and in later ones.
            if (code == EndOfImage) {
                m_state = JpegState::End;
                return;
            }
            if (code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) {
                m_state = JpegState::Marker; // no segment follows
                break;
            }
            m_code = code;
            m_state = JpegState::LengthHigh;
            break;
        }
        case JpegState::LengthHigh:
            // The length is big-endian and counts its own two bytes: 00 11 is 17, which leaves 15
            // bytes of body.
            m_remaining = std::size_t(*at++) << 8;
            m_state = JpegState::LengthLow;
            break;
        case JpegState::LengthLow:
            m_remaining |= *at++;
            if (m_remaining < 2)
                damaged("JPEG", "a marker's length is wrong");
            m_remaining -= 2;
            // Only frame and scan headers are stored; other segments are counted past, so large
            // metadata takes no memory here.
            m_keepSegment = isFrame(m_code) || m_code == StartOfScan;
            m_segment.clear();
            m_state = JpegState::Body;
            // A segment without a body is complete already; waiting for the Body state would put
            // it off until another byte came.
            if (m_remaining == 0)
                jpegSegment();
            break;
        case JpegState::Body: {
            // The body may go on in the next piece, so only what this one holds is taken.
            const std::size_t taken = std::min(m_remaining, std::size_t(end - at));
            if (m_keepSegment)
                m_segment.insert(m_segment.end(), at, at + taken);
            at += taken;
            m_remaining -= taken;
            if (m_remaining == 0)
                jpegSegment();
            break;
        }
        case JpegState::Entropy:
            at = static_cast<const std::uint8_t *>(std::memchr(at, 0xFF, std::size_t(end - at)));
            if (!at)
                return;
            ++at;
            m_state = JpegState::EntropyMarker;
            break;
        case JpegState::End:
            return;
        }
    }
}

// Runs once a segment's body is complete. A frame header sets the size, the blocks of each
// component and the budget; each scan header then adds its cost to the running total. Other
// segments only return the parser to looking for markers.
void PictureCheck::jpegSegment()
{
    const std::vector<std::uint8_t> &body = m_segment;
    m_state = JpegState::Marker;
    if (isFrame(m_code)) {
        if (m_frameSeen)
            damaged("JPEG", "it holds two frames");
        // The size is tested for 6 first, so that body[5], the number of components, can be read;
        // each component then takes 3 bytes.
        if (body.size() < 6 || body.size() < 6 + 3 * std::size_t(body[5]) || body[5] == 0)
            damaged("JPEG", "its frame header is cut short");
        const std::uint32_t height = std::uint32_t(body[1]) << 8 | body[2];
        const std::uint32_t width = std::uint32_t(body[3]) << 8 | body[4];
        if (height == 0 && width != 0)
            throw RecognitionError(PictureFault::Unsupported,
                                   "its height is given only after its scans", "JPEG");
        CheckImageSize(width, height, m_maxPixels);
        m_header.width = width;
        m_header.height = height;
        m_frameSeen = true;
        // Kept as int because a shifted or masked byte is promoted to int, and std::max needs both
        // arguments of one type.
        int most[2] = {1, 1};
        for (std::size_t i = 0; i < body[5]; ++i) {
            const std::uint8_t sampling = body[6 + 3 * i + 1];
            if ((sampling >> 4) < 1 || (sampling >> 4) > 4 || (sampling & 15) < 1 ||
                (sampling & 15) > 4)
                damaged("JPEG", "its sampling factors are wrong");
            most[0] = std::max(most[0], sampling >> 4);
            most[1] = std::max(most[1], sampling & 15);
        }
        // Every scan decodes whole units of the largest sampling: the blocks of a component
        // counted with that padding bound its cost from above.
        const std::uint64_t across =
            (width + 8u * unsigned(most[0]) - 1) / (8u * unsigned(most[0]));
        // With largest sampling 2 by 2, a 1000 by 600 frame is 63 units across and 38 down. A 2 by
        // 2 component then has 126 * 76 = 9576 blocks, and a 1 by 1 component 2394.
        const std::uint64_t down = (height + 8u * unsigned(most[1]) - 1) / (8u * unsigned(most[1]));
        std::uint64_t frameBlocks = 0;
        for (std::size_t i = 0; i < body[5]; ++i) {
            const std::uint8_t sampling = body[6 + 3 * i + 1];
            const std::uint64_t blocks = across * (sampling >> 4) * down * (sampling & 15);
            m_components.push_back({body[6 + 3 * i], blocks});
            frameBlocks += blocks;
        }
        m_budget = JpegBlockBudget(frameBlocks);
    } else if (m_code == StartOfScan) {
        if (!m_frameSeen)
            damaged("JPEG", "a scan comes before its frame");
        if (body.empty() || body.size() < 1 + 2 * std::size_t(body[0]))
            damaged("JPEG", "a scan header is cut short");
        for (std::size_t i = 0; i < body[0]; ++i) {
            const std::uint8_t id = body[1 + 2 * i];
            const auto component = std::find_if(m_components.begin(), m_components.end(),
                                                [id](const Component &c) { return c.id == id; });
            if (component == m_components.end())
                damaged("JPEG", "a scan names a component its frame does not hold");
            // Each scan is charged its components' full block count, even if it only refines them,
            // so a progressive file pays again for every pass.
            m_blocksDecoded += component->blocks;
        }
        if (m_blocksDecoded > m_budget)
            throw RecognitionError(PictureFault::TooMuchWork, {}, "JPEG");
        // Compressed data follows a scan header, where 0xFF 0x00 is data and restart markers do
        // not end the scan.
        m_state = JpegState::Entropy;
    }
}

PictureHeader CheckPictureFile(std::span<const std::uint8_t> bytes, std::int64_t maxPixels)
{
    PictureCheck check(maxPixels);
    check.feed(bytes);
    return check.finish();
}

} // namespace quenzar::recognition

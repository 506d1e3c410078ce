// SPDX-License-Identifier: MIT
#include "picture/PictureCheck.h"

#include <algorithm>
#include <cstring>

namespace quenzar::recognition {

namespace {

// Enough for every header read: PNG's IHDR ends at byte 24, WebP's frame sizes at byte 30.
constexpr std::size_t HeaderBytes = 32;

// A plain byte array has no closing zero, so sizeof gives exactly the eight bytes that identify()
// compares.
constexpr std::uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Each byte is widened to 32 bits before its shift: as a plain int, a first byte of 0x80 or more
// would not fit when moved up by 24.
std::uint32_t bigEndian32(const std::uint8_t *at)
{
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 |
           at[3];
}

std::uint32_t littleEndian(const std::uint8_t *at, int bytes)
{
    // Starts from the last byte, the most significant: 20 03 read as two bytes gives 0x03, then
    // 0x0320, which is 800. More than four bytes would push the high ones out of the result.
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

bool startsWith(const std::vector<std::uint8_t> &bytes, const void *prefix, std::size_t size,
                std::size_t at = 0)
{
    // The length is tested first, so a start shorter than the prefix gives false and nothing past
    // its end is read. identify() relies on this for files of a few bytes.
    return bytes.size() >= at + size && std::memcmp(bytes.data() + at, prefix, size) == 0;
}

// Frame headers: SOF0 to SOF15 but for DHT (C4), JPG (C8) and DAC (CC).
bool isFrame(std::uint8_t code)
{
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// A TIFF's byte-order mark and version: 42 for a classic file, 43 for a BigTIFF.
bool isTiff(const std::vector<std::uint8_t> &start)
{
    if (start.size() < 4 || start[0] != start[1] || (start[0] != 'I' && start[0] != 'M'))
        return false;
    const bool little = start[0] == 'I';
    // Both orders give the same number: 2A 00 after "II" and 00 2A after "MM" are each 42.
    const unsigned version = little ? start[2] | start[3] << 8 : start[2] << 8 | start[3];
    return version == 42 || version == 43;
}

// The most entries a TIFF directory holds: a classic file counts them in 16 bits.
constexpr std::uint64_t MostTiffEntries = 0xFFFF;

constexpr std::uint8_t StartOfScan = 0xDA;
constexpr std::uint8_t EndOfImage = 0xD9;

// Being marked as not returning, it may end a branch that gives no value, as in tiffEntry(), where
// the size would otherwise be used unset.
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
        return "WebP";
    case PictureFormat::Tiff:
        break;
    }
    return "TIFF";
}

std::uint64_t JpegBlockBudget(std::uint64_t frameBlocks) noexcept
{
    // The floor decides up to 666,666 blocks, as 12 times that is 7,999,992; larger frames get
    // twelve times their own blocks.
    return std::max<std::uint64_t>(12 * frameBlocks, 8'000'000);
}

void PictureCheck::feed(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    // The whole piece is counted before any of it is read, so the size limit also covers bytes
    // that the walks skip or that follow the end of the picture.
    m_size += bytes.size();
    if (m_size > MaxImageFileBytes)
        throw RecognitionError(PictureFault::FileTooLarge);
    // Pieces of 10, 10 and 20 bytes give 10, 10 and 12 to the header; the 8 left over go on to the
    // walk below. A file that ends before 32 bytes is identified by finish() instead.
    if (!m_known) {
        const std::size_t taken = std::min(bytes.size(), HeaderBytes - m_start.size());
        m_start.insert(m_start.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(taken));
        bytes = bytes.subspan(taken);
        if (m_start.size() < HeaderBytes)
            return;
        // For a JPEG or TIFF this also walks the bytes in m_start, so it must run before the rest
        // of the piece is fed, or the walk would see the file out of order.
        identify();
    }
    if (m_header.format == PictureFormat::Jpeg)
        feedJpeg(bytes);
    else if (m_header.format == PictureFormat::Tiff)
        feedTiff(bytes);
}

PictureHeader PictureCheck::finish()
{
    if (m_size == 0)
        throw RecognitionError(PictureFault::Empty);
    // Only a file shorter than HeaderBytes gets here unidentified; identify() then tests the
    // length each format needs.
    if (!m_known)
        identify();
    if (m_header.format == PictureFormat::Jpeg && !m_frameSeen)
        damaged("JPEG", m_size < HeaderBytes ? "it is cut short" : "it holds no frame");
    // The file's length is known only now, so this is where the furthest end noted by the TIFF
    // walk can be compared with it. A value that ends exactly at the last byte passes.
    if (m_header.format == PictureFormat::Tiff &&
        (m_tiffState != TiffState::End || m_size < m_tiffEnd))
        damaged("TIFF", "it is cut short");
    return m_header;
}

void PictureCheck::identify()
{
    m_known = true;
    const std::vector<std::uint8_t> &start = m_start;
    const std::size_t size = start.size();
    if (startsWith(start, PngSignature, sizeof PngSignature)) {
        m_header.format = PictureFormat::Png;
        if (size < 24)
            damaged("PNG", "it is cut short");
        if (!startsWith(start, "IHDR", 4, 12))
            damaged("PNG", "it does not begin with its header");
        // The signature takes 8 bytes, the chunk's length and name 4 each, so the width lies at 16
        // and the height at 20.
        m_header.width = bigEndian32(&start[16]);
        m_header.height = bigEndian32(&start[20]);
    } else if (size >= 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF) {
        m_header.format = PictureFormat::Jpeg;
        // The first marker follows the start-of-image marker.
        const std::vector<std::uint8_t> rest(start.begin() + 2, start.end());
        // The JPEG walk keeps what it needs in its own members. It also checks the size when it
        // meets the frame header, hence the return before the shared check below, where width and
        // height would still be 0.
        m_start.clear();
        feedJpeg(rest);
        return;
    } else if (startsWith(start, "RIFF", 4) && startsWith(start, "WEBP", 4, 8)) {
        m_header.format = PictureFormat::Webp;
        if (size < 30)
            damaged("WebP", "it is cut short");
        // The RIFF header takes 12 bytes and the chunk's name and length 8 more, so the chunk's
        // data begins at 20.
        const std::uint8_t *const frame = &start[20];
        if (startsWith(start, "VP8 ", 4, 12)) {
            if (frame[3] != 0x9D || frame[4] != 0x01 || frame[5] != 0x2A)
                damaged("WebP", "it is damaged");
            // The upper two bits of each field hold a scaling hint, not size: 0x4320 is masked to
            // 0x0320, 800.
            m_header.width = littleEndian(frame + 6, 2) & 0x3FFF;
            m_header.height = littleEndian(frame + 8, 2) & 0x3FFF;
        } else if (startsWith(start, "VP8L", 4, 12)) {
            if (frame[0] != 0x2F)
                damaged("WebP", "it is damaged");
            // Width and height are stored less one in 14 bits each, from the lowest bit up: 800 by
            // 600 is stored as 799 and, 14 bits higher, 599.
            const std::uint32_t bits = littleEndian(frame + 1, 4);
            m_header.width = (bits & 0x3FFF) + 1;
            m_header.height = (bits >> 14 & 0x3FFF) + 1;
        } else if (startsWith(start, "VP8X", 4, 12)) {
            m_header.width = littleEndian(frame + 4, 3) + 1;
            m_header.height = littleEndian(frame + 7, 3) + 1;
        } else {
            damaged("WebP", "it is damaged");
        }
    } else if (isTiff(start)) {
        m_header.format = PictureFormat::Tiff;
        identifyTiff();
        return;
    } else {
        throw RecognitionError(PictureFault::NotAPicture);
    }
    CheckImageSize(m_header.width, m_header.height, m_maxPixels);
    m_start.clear();
    m_start.shrink_to_fit();
}

// All progress is held in members, so a piece may end anywhere, even between the two bytes of a
// length, and the next call goes on from there.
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
            // The state stays as it is, so the byte after a run of 0xFF is still read as the
            // marker's code.
            if (code == 0xFF)
                break; // a fill byte
            // These codes leave the scan running. Any other code ends it and is handled below like
            // a marker between segments.
            if (entropy && (code == 0x00 || (code >= 0xD0 && code <= 0xD7))) {
                m_state = JpegState::Entropy; // a stuffed byte, or a restart marker
                break;
            }
            if (code == EndOfImage) {
                m_state = JpegState::End;
                return;
            }
            // Reading a length after one of these would take the next marker's bytes for it and
            // lose the walk's place.
            if (code == 0x00 || code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) {
                m_state = JpegState::Marker; // no segment follows
                break;
            }
            m_code = code;
            m_state = JpegState::LengthHigh;
            break;
        }
        case JpegState::LengthHigh:
            m_remaining = std::size_t(*at++) << 8;
            m_state = JpegState::LengthLow;
            break;
        case JpegState::LengthLow:
            m_remaining |= *at++;
            // The length counts its own two bytes: 00 11 is 17, which leaves a body of 15.
            if (m_remaining < 2)
                damaged("JPEG", "a marker's length is wrong");
            m_remaining -= 2;
            // Other segments are only counted past, so metadata takes no memory here.
            m_keepSegment = isFrame(m_code) || m_code == StartOfScan;
            m_segment.clear();
            m_state = JpegState::Body;
            // The Body state runs only when another byte arrives, so an empty body is handled at
            // once.
            if (m_remaining == 0)
                jpegSegment();
            break;
        case JpegState::Body: {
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

void PictureCheck::jpegSegment()
{
    const std::vector<std::uint8_t> &body = m_segment;
    // The next marker is expected by default; only an accepted scan header changes this to
    // Entropy, at the end.
    m_state = JpegState::Marker;
    if (isFrame(m_code)) {
        // A second frame would add its components to the first one's and replace the budget that
        // the scans are counted against.
        if (m_frameSeen)
            damaged("JPEG", "it holds two frames");
        // Six bytes hold the precision, height, width and number of components, then come three
        // for each component: three components need 15. The first test keeps body[5] from being
        // read out of range.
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
        const std::uint64_t down = (height + 8u * unsigned(most[1]) - 1) / (8u * unsigned(most[1]));
        // For 8000 by 5000 with sampling 2x2, 1x1 and 1x1, across is 500 and down 313 (312.5
        // rounded up). The blocks are 626,000 and twice 156,500, together 939,000, which gives a
        // budget of 11,268,000.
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
            // A scan is charged all the blocks of each component it names, even if it refines only
            // part of their data. With 939,000 blocks in the frame, twelve full scans reach the
            // budget exactly and pass; the thirteenth is refused.
            m_blocksDecoded += component->blocks;
        }
        if (m_blocksDecoded > m_budget)
            throw RecognitionError(PictureFault::TooMuchWork, {}, "JPEG");
        m_state = JpegState::Entropy;
    }
}

namespace {

std::uint64_t readTiff(const std::uint8_t *at, int bytes, bool little)
{
    std::uint64_t value = 0;
    // The most significant byte is taken first: the last one in a little-endian file, the first
    // one otherwise. Eight bytes fill the result exactly.
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | at[little ? bytes - 1 - i : i];
    return value;
}

} // namespace

void PictureCheck::identifyTiff()
{
    // The bytes are moved to a local because they are walked again at the end, while the member is
    // emptied for good.
    const std::vector<std::uint8_t> start = std::move(m_start);
    m_start.clear();
    m_start.shrink_to_fit();
    m_tiffLittle = start[0] == 'I';
    m_bigTiff = readTiff(&start[2], 2, m_tiffLittle) == 43;
    // A classic header holds a 4-byte directory offset at 4. A BigTIFF one holds the offset size
    // (8) at 4, two zero bytes at 6 and an 8-byte offset at 8.
    const std::size_t headerSize = m_bigTiff ? 16 : 8;
    if (start.size() < headerSize)
        damaged("TIFF", "it is cut short");
    if (m_bigTiff && (readTiff(&start[4], 2, m_tiffLittle) != 8 || start[6] != 0 || start[7] != 0))
        damaged("TIFF", "its header is damaged");
    m_directory =
        m_bigTiff ? readTiff(&start[8], 8, m_tiffLittle) : readTiff(&start[4], 4, m_tiffLittle);
    if (m_directory == 0)
        damaged("TIFF", "it holds no page");
    if (m_directory < headerSize)
        damaged("TIFF", "its first directory overlaps its header");
    // The directory may lie anywhere, before or after the pixels: the bytes seen so far are
    // walked again from the start of the file.
    m_position = 0;
    // With a classic directory at offset 8, the 32 bytes hold its count, one entry and 10 bytes of
    // the second, which wait in m_field for the next piece.
    feedTiff(start);
}

void PictureCheck::feedTiff(std::span<const std::uint8_t> bytes)
{
    const std::uint64_t at = m_position;
    m_position += bytes.size();
    const std::size_t offsetSize = m_bigTiff ? 8 : 4;
    // A piece that ends before the directory only moves m_position on. m_directory is never behind
    // the start of the piece, so the subtraction below cannot wrap.
    while (m_tiffState != TiffState::End && m_directory < m_position) {
        const std::size_t wanted = m_tiffState == TiffState::Count     ? (m_bigTiff ? 8 : 2)
                                   : m_tiffState == TiffState::Entries ? (m_bigTiff ? 20 : 12)
                                                                       : offsetSize;
        const std::size_t from = std::size_t(m_directory - at);
        const std::size_t taken = std::min(wanted - m_field.size(), bytes.size() - from);
        m_field.insert(m_field.end(), bytes.begin() + std::ptrdiff_t(from),
                       bytes.begin() + std::ptrdiff_t(from + taken));
        m_directory += taken;
        // The piece is used up; the rest of this count, entry or offset is taken from the next
        // one.
        if (m_field.size() < wanted)
            return;
        switch (m_tiffState) {
        case TiffState::Count:
            m_entriesLeft = readTiff(m_field.data(), int(wanted), m_tiffLittle);
            if (m_entriesLeft == 0)
                damaged("TIFF", "its first directory is empty");
            // Only a BigTIFF, with its 8-byte count, can go over this; the limit bounds how many
            // entries are walked.
            if (m_entriesLeft > MostTiffEntries)
                damaged("TIFF", "its first directory is damaged");
            m_tiffState = TiffState::Entries;
            break;
        case TiffState::Entries:
            tiffEntry();
            if (--m_entriesLeft == 0) {
                if (!m_tiffWidthSeen || !m_tiffHeightSeen)
                    damaged("TIFF", "its first page has no size");
                m_tiffState = TiffState::Next;
            }
            break;
        // Only the place of the next offset matters, not its value. A classic directory at 8 with
        // 10 entries ends at 8 + 2 + 120 + 4 = 134, so the file must hold at least 134 bytes.
        case TiffState::Next:
        case TiffState::End:
            // The directory ends with the offset of the next one, which the decoder reads too.
            m_tiffEnd = std::max(m_tiffEnd, m_directory);
            m_tiffState = TiffState::End;
            break;
        }
        m_field.clear();
    }
}

void PictureCheck::tiffEntry()
{
    const std::uint8_t *const entry = m_field.data();
    const unsigned tag = unsigned(readTiff(entry, 2, m_tiffLittle));
    const unsigned type = unsigned(readTiff(entry + 2, 2, m_tiffLittle));
    const std::uint64_t count = readTiff(entry + 4, m_bigTiff ? 8 : 4, m_tiffLittle);
    const std::size_t inPlace = m_bigTiff ? 8 : 4;
    const std::uint8_t *const value = entry + (m_bigTiff ? 12 : 8);
    // The bytes of a value of each type, by type: BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE,
    // UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE, IFD, none, none, LONG8, SLONG8, IFD8.
    constexpr std::uint8_t TypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    const std::uint64_t each = type < std::size(TypeBytes) ? TypeBytes[type] : 0;
    // Dividing the limit, not multiplying the count, keeps a huge 64-bit count from wrapping to a
    // small product. A type of unknown size has 0 here and is not measured.
    if (each != 0 && count > MaxImageFileBytes / each)
        damaged("TIFF", "a value of its first directory is larger than the file");
    // A value too long for its entry lies elsewhere in the file, which must reach its end.
    if (each * count > inPlace) {
        // Three SHORTs take 6 bytes: too many for a classic entry's 4, so the field holds their
        // offset, but they fit in a BigTIFF's 8. At offset 200 they end at 206.
        const std::uint64_t offset = readTiff(value, int(inPlace), m_tiffLittle);
        if (offset > MaxImageFileBytes)
            damaged("TIFF", "a value of its first directory lies beyond its end");
        m_tiffEnd = std::max(m_tiffEnd, offset + each * count);
    }
    constexpr unsigned ImageWidth = 256, ImageLength = 257;
    constexpr unsigned Short = 3, Long = 4, Long8 = 16;
    // A size entry with another count is passed over, and feedTiff() then reports a page without a
    // size unless a proper entry follows.
    if ((tag != ImageWidth && tag != ImageLength) || count != 1)
        return;
    // A short value sits at the start of its field, so it is read at its own width: big-endian 03
    // 20 00 00 is 800 as a SHORT, but would be far larger if all four bytes were read.
    std::uint64_t size;
    if (type == Short)
        size = readTiff(value, 2, m_tiffLittle);
    else if (type == Long)
        size = readTiff(value, 4, m_tiffLittle);
    else if (type == Long8 && m_bigTiff)
        size = readTiff(value, 8, m_tiffLittle);
    else
        damaged("TIFF", "its size is of the wrong type");
    (tag == ImageWidth ? m_tiffWidth : m_tiffHeight) = size;
    (tag == ImageWidth ? m_tiffWidthSeen : m_tiffHeightSeen) = true;
    // A page too large is refused as soon as its size is known.
    if (m_tiffWidthSeen && m_tiffHeightSeen) {
        // The check comes before the narrowing: a LONG8 width of 2^32 + 800 would turn into 800 in
        // the 32-bit header. A repeated size entry replaces the earlier value and is checked
        // again.
        CheckImageSize(m_tiffWidth, m_tiffHeight, m_maxPixels);
        m_header.width = std::uint32_t(m_tiffWidth);
        m_header.height = std::uint32_t(m_tiffHeight);
    }
}

PictureHeader CheckPictureFile(std::span<const std::uint8_t> bytes, std::int64_t maxPixels)
{
    // The whole file goes in as one piece; for empty bytes feed() does nothing and finish() throws
    // Empty.
    PictureCheck check(maxPixels);
    check.feed(bytes);
    return check.finish();
}

} // namespace quenzar::recognition

// SPDX-License-Identifier: MIT
#pragma once

// TIFF files made on the spot: through libtiff's writer for each compression and layout, and
// byte by byte where the bytes matter (sizes that no writer would put down, chains of pages).

#include "PictureFixtures.h"

#include <cstring>
#include <stdexcept>

#include <tiffio.h>

namespace fixtures {

/// How a picture is stored in a TIFF.
struct TiffOptions
{
    int compression = COMPRESSION_NONE;
    /// 1 (bilevel: samples 0 or 255), 8 or 16 bits a sample.
    int bits = 8;
    /// The gray of a bilevel picture's 0 bits: PHOTOMETRIC_MINISWHITE or MINISBLACK.
    int bilevel = PHOTOMETRIC_MINISWHITE;
    /// For a picture of one channel of palette indices: RGB triples.
    Bytes palette;
    bool bigEndian = false;
    bool bigTiff = false;
    /// Tiles of 16 × 16 instead of strips.
    bool tiled = false;
    /// One plane for each channel instead of the channels of a pixel together.
    bool planes = false;
    /// Rows a strip: 0 for libtiff's own choice.
    int rowsPerStrip = 0;
};

/// One page of a TIFF.
struct TiffPage
{
    Pixels pixels;
    TiffOptions options;
};

namespace detail {

// A file being written in memory, for TIFFClientOpen.
struct TiffSink
{
    Bytes bytes;
    std::uint64_t position = 0;

    static tmsize_t read(thandle_t sink, void *into, tmsize_t count)
    {
        auto *self = static_cast<TiffSink *>(sink);
        const std::uint64_t from = std::min<std::uint64_t>(self->position, self->bytes.size());
        const std::size_t taken =
            std::min<std::uint64_t>(std::uint64_t(count), self->bytes.size() - from);
        std::memcpy(into, self->bytes.data() + from, taken);
        self->position = from + taken;
        return tmsize_t(taken);
    }
    static tmsize_t write(thandle_t sink, void *from, tmsize_t count)
    {
        auto *self = static_cast<TiffSink *>(sink);
        if (self->bytes.size() < self->position + std::uint64_t(count))
            self->bytes.resize(self->position + std::uint64_t(count));
        std::memcpy(self->bytes.data() + self->position, from, std::size_t(count));
        self->position += std::uint64_t(count);
        return count;
    }
    static toff_t seek(thandle_t sink, toff_t offset, int whence)
    {
        auto *self = static_cast<TiffSink *>(sink);
        if (whence == SEEK_CUR)
            offset += self->position;
        else if (whence == SEEK_END)
            offset += self->bytes.size();
        self->position = offset;
        return offset;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t sink) { return static_cast<TiffSink *>(sink)->bytes.size(); }
    static int map(thandle_t, void **, toff_t *) { return 0; }
    static void unmap(thandle_t, void *, toff_t) {}
};

// The samples of one row of @p pixels as the page stores them, for channel @p channel alone or
// (-1) every channel.
inline Bytes tiffRow(const Pixels &pixels, const TiffOptions &options, int y, int channel)
{
    const int width = pixels.width;
    const int channels = pixels.channels;
    const std::uint8_t *const row = pixels.samples.data() + std::size_t(y) * width * channels;
    Bytes out;
    if (options.bits == 1) {
        out.assign(std::size_t(width + 7) / 8, 0);
        for (int x = 0; x < width; ++x) {
            const bool white = row[x] >= 128;
            if (white == (options.bilevel == PHOTOMETRIC_MINISBLACK))
                out[std::size_t(x) / 8] |= std::uint8_t(0x80 >> (x % 8));
        }
        return out;
    }
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < channels; ++c) {
            if (channel >= 0 && c != channel)
                continue;
            const std::uint8_t sample = row[x * channels + c];
            if (options.bits == 16) {
                // In the machine's order: libtiff swaps them for a big-endian file.
                const std::uint16_t wide = std::uint16_t(sample * 257);
                out.insert(out.end(), reinterpret_cast<const std::uint8_t *>(&wide),
                           reinterpret_cast<const std::uint8_t *>(&wide) + 2);
            } else {
                out.push_back(sample);
            }
        }
    }
    return out;
}

inline void writeTiffPage(TIFF *tiff, const TiffPage &page)
{
    const Pixels &pixels = page.pixels;
    const TiffOptions &options = page.options;
    const int channels = pixels.channels;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(pixels.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(pixels.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, options.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, options.compression);
    const int planes = options.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planes);
    int photometric = channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (options.bits == 1)
        photometric = options.bilevel;
    std::vector<std::uint16_t> map[3];
    if (!options.palette.empty()) {
        photometric = PHOTOMETRIC_PALETTE;
        for (int c = 0; c < 3; ++c) {
            map[c].assign(256, 0);
            for (std::size_t i = 0; i * 3 < options.palette.size(); ++i)
                map[c][i] = std::uint16_t(options.palette[i * 3 + std::size_t(c)] * 257);
        }
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    if (channels == 2 || channels == 4) {
        const std::uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, alpha);
    }
    if (options.compression == COMPRESSION_JPEG)
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
    const int samples = options.planes ? 1 : channels;
    const int planeCount = options.planes ? channels : 1;
    if (options.tiled) {
        constexpr int Tile = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, Tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, Tile);
        const std::size_t sampleBytes = std::size_t(options.bits / 8);
        for (int plane = 0; plane < planeCount; ++plane) {
            for (int top = 0; top < pixels.height; top += Tile) {
                for (int left = 0; left < pixels.width; left += Tile) {
                    Bytes tile(Tile * Tile * samples * sampleBytes, 0);
                    for (int y = top; y < std::min(top + Tile, pixels.height); ++y) {
                        const Bytes row = tiffRow(pixels, options, y, options.planes ? plane : -1);
                        const std::size_t pixel = samples * sampleBytes;
                        const std::size_t across =
                            std::size_t(std::min(Tile, pixels.width - left)) * pixel;
                        std::memcpy(tile.data() + std::size_t(y - top) * Tile * pixel,
                                    row.data() + std::size_t(left) * pixel, across);
                    }
                    TIFFWriteTile(tiff, tile.data(), std::uint32_t(left), std::uint32_t(top), 0,
                                  std::uint16_t(plane));
                }
            }
        }
    } else {
        const std::uint32_t rows = options.rowsPerStrip > 0 ? std::uint32_t(options.rowsPerStrip)
                                                            : TIFFDefaultStripSize(tiff, 0);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows);
        for (int plane = 0; plane < planeCount; ++plane) {
            for (int y = 0; y < pixels.height; ++y) {
                Bytes row = tiffRow(pixels, options, y, options.planes ? plane : -1);
                if (TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), std::uint16_t(plane)) < 0)
                    throw std::runtime_error("libtiff cannot write the row");
            }
        }
    }
    if (!TIFFWriteDirectory(tiff))
        throw std::runtime_error("libtiff cannot write the directory");
}

} // namespace detail

/// A TIFF of @p pages, in order, each stored as its options say (the file's byte order and
/// kind, classic or BigTIFF, from the first page's).
inline Bytes Tiff(const std::vector<TiffPage> &pages)
{
    detail::TiffSink sink;
    const TiffOptions &first = pages.front().options;
    std::string mode = "w";
    mode += first.bigEndian ? "b" : "l";
    if (first.bigTiff)
        mode += "8";
    TIFF *tiff =
        TIFFClientOpen("fixture", mode.c_str(), &sink, detail::TiffSink::read,
                       detail::TiffSink::write, detail::TiffSink::seek, detail::TiffSink::close,
                       detail::TiffSink::size, detail::TiffSink::map, detail::TiffSink::unmap);
    if (!tiff)
        throw std::runtime_error("libtiff cannot start a file");
    for (const TiffPage &page : pages)
        detail::writeTiffPage(tiff, page);
    TIFFClose(tiff);
    return sink.bytes;
}

inline Bytes Tiff(const Pixels &pixels, const TiffOptions &options = {})
{
    return Tiff(std::vector<TiffPage>{{pixels, options}});
}

/// One page of a TIFF written byte by byte: 8-bit gray, uncompressed, in one strip that holds
/// @p data, whatever size the page claims.
struct RawTiffPage
{
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    Bytes data = {0};
    /// The strip's length as the directory gives it; 0: the data's.
    std::uint32_t claimedBytes = 0;
};

/// A little-endian classic TIFF of @p pages, each page's data followed by its directory, each
/// directory linked to the next; @p loopTo links the last directory back to that page's (-1:
/// to none).
inline Bytes RawTiff(const std::vector<RawTiffPage> &pages, int loopTo = -1)
{
    Bytes out{'I', 'I', 42, 0};
    std::size_t link = out.size();
    PutLittleEndian(out, 0);
    std::vector<std::uint32_t> directories;
    for (const RawTiffPage &page : pages) {
        const auto dataAt = std::uint32_t(out.size());
        out.insert(out.end(), page.data.begin(), page.data.end());
        if (out.size() % 2)
            out.push_back(0);
        const auto directory = std::uint32_t(out.size());
        directories.push_back(directory);
        for (int i = 0; i < 4; ++i)
            out[link + std::size_t(i)] = std::uint8_t(directory >> (8 * i));
        struct Entry
        {
            std::uint16_t tag, type;
            std::uint32_t value;
        };
        const Entry entries[] = {
            {256, 4, page.width},
            {257, 4, page.height},
            {258, 3, 8},
            {259, 3, COMPRESSION_NONE},
            {262, 3, PHOTOMETRIC_MINISBLACK},
            {273, 4, dataAt},
            {277, 3, 1},
            {278, 4, page.height},
            {279, 4, page.claimedBytes ? page.claimedBytes : std::uint32_t(page.data.size())},
        };
        PutLittleEndian(out, std::size(entries), 2);
        for (const Entry &entry : entries) {
            PutLittleEndian(out, entry.tag, 2);
            PutLittleEndian(out, entry.type, 2);
            PutLittleEndian(out, 1);
            PutLittleEndian(out, entry.value, entry.type == 3 ? 2 : 4);
            if (entry.type == 3)
                PutLittleEndian(out, 0, 2);
        }
        link = out.size();
        PutLittleEndian(out, 0);
    }
    if (loopTo >= 0)
        for (int i = 0; i < 4; ++i)
            out[link + std::size_t(i)] = std::uint8_t(directories[std::size_t(loopTo)] >> (8 * i));
    return out;
}

} // namespace fixtures

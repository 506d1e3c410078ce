// SPDX-License-Identifier: MIT
#pragma once

// Small picture files made on the spot, byte by byte where the bytes matter (PNG chunks, WebP
// headers) and through the encoders of libjpeg and libwebp otherwise.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <webp/encode.h>
#include <zlib.h>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

/// Pixels of a test picture: width × height × channels samples, rows top to bottom.
struct Pixels
{
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes samples;
};

/// A picture whose every sample differs from its neighbours, so that a shifted row shows.
inline Pixels Pattern(int width, int height, int channels)
{
    Pixels pixels{width, height, channels, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels.samples.push_back(std::uint8_t((x * 37 + y * 91 + c * 53 + 11) & 0xFF));
    return pixels;
}

inline void PutBigEndian(Bytes &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(value >> shift));
}

inline void PutLittleEndian(Bytes &out, std::uint32_t value, int bytes = 4)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

/// One PNG chunk: length, type, data and a CRC that holds unless @p badCrc.
inline void PngChunk(Bytes &out, const char *type, const Bytes &data, bool badCrc = false)
{
    PutBigEndian(out, std::uint32_t(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + typeAt, uInt(4 + data.size()));
    PutBigEndian(out, std::uint32_t(crc) ^ (badCrc ? 1u : 0u));
}

inline Bytes PngSignature()
{
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

inline Bytes PngHeader(std::uint32_t width, std::uint32_t height, int depth, int colourType,
                       bool interlaced = false)
{
    Bytes ihdr;
    PutBigEndian(ihdr, width);
    PutBigEndian(ihdr, height);
    ihdr.push_back(std::uint8_t(depth));
    ihdr.push_back(std::uint8_t(colourType));
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(interlaced ? 1 : 0);
    return ihdr;
}

/// How a PNG is written: its colour type and depth, and what stands in the file.
struct PngOptions
{
    int colourType = 6; // 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA
    int depth = 8;      // 8 or 16 (samples of 16 bits repeat the byte, so they read back equal)
    bool interlaced = false;
    bool badCrc = false;
    /// For colour type 3: the palette, RGB triples; the samples are then indices.
    Bytes palette = {};
};

/**
 * @brief A PNG of @p pixels, whose channel count matches the colour type (1 for palette
 * indices); Adam7 interlacing writes the seven passes.
 */
inline Bytes Png(const Pixels &pixels, const PngOptions &options = {})
{
    const int bytesPerSample = options.depth / 8;
    Bytes raw;
    const auto putRow = [&](int y, int x0, int dx) {
        raw.push_back(0); // no filter
        for (int x = x0; x < pixels.width; x += dx)
            for (int c = 0; c < pixels.channels; ++c)
                for (int b = 0; b < bytesPerSample; ++b)
                    raw.push_back(
                        pixels.samples[std::size_t((y * pixels.width + x) * pixels.channels + c)]);
    };
    if (!options.interlaced) {
        for (int y = 0; y < pixels.height; ++y)
            putRow(y, 0, 1);
    } else {
        constexpr std::array<std::array<int, 4>, 7> Passes = {{{0, 0, 8, 8},
                                                               {4, 0, 8, 8},
                                                               {0, 4, 4, 8},
                                                               {2, 0, 4, 4},
                                                               {0, 2, 2, 4},
                                                               {1, 0, 2, 2},
                                                               {0, 1, 1, 2}}};
        for (const auto &[x0, y0, dx, dy] : Passes) {
            if (x0 >= pixels.width)
                continue;
            for (int y = y0; y < pixels.height; y += dy)
                putRow(y, x0, dx);
        }
    }
    Bytes compressed(compressBound(uLong(raw.size())));
    uLongf size = uLongf(compressed.size());
    compress(compressed.data(), &size, raw.data(), uLong(raw.size()));
    compressed.resize(size);

    Bytes png = PngSignature();
    PngChunk(png, "IHDR",
             PngHeader(std::uint32_t(pixels.width), std::uint32_t(pixels.height), options.depth,
                       options.colourType, options.interlaced));
    if (options.colourType == 3)
        PngChunk(png, "PLTE", options.palette);
    PngChunk(png, "IDAT", compressed, options.badCrc);
    PngChunk(png, "IEND", {});
    return png;
}

/// How a JPEG is written.
struct JpegOptions
{
    J_COLOR_SPACE colours = JCS_RGB; // JCS_GRAYSCALE, JCS_RGB or JCS_CMYK, as the samples are
    bool progressive = false;
    int quality = 100;
    Bytes exif; // the body of an APP1 marker, when not empty
};

/// An Exif block that holds only @p orientation, in little-endian (II) or big-endian (MM) order.
inline Bytes ExifOrientation(int orientation, bool littleEndian = true)
{
    const auto u16 = [&](unsigned v) {
        return littleEndian ? Bytes{std::uint8_t(v), std::uint8_t(v >> 8)}
                            : Bytes{std::uint8_t(v >> 8), std::uint8_t(v)};
    };
    Bytes exif{'E', 'x', 'i', 'f', 0, 0};
    const auto append = [&exif](const Bytes &bytes) {
        exif.insert(exif.end(), bytes.begin(), bytes.end());
    };
    append(littleEndian ? Bytes{'I', 'I'} : Bytes{'M', 'M'});
    append(u16(42));
    append(littleEndian ? Bytes{8, 0, 0, 0} : Bytes{0, 0, 0, 8}); // the first directory
    append(u16(2));                                               // two entries
    append(u16(0x010F));                                          // Make, ASCII, 4 bytes
    append(u16(2));
    append(littleEndian ? Bytes{4, 0, 0, 0} : Bytes{0, 0, 0, 4});
    append(Bytes{'Q', 'z', '!', 0});
    append(u16(0x0112)); // Orientation, SHORT, 1
    append(u16(3));
    append(littleEndian ? Bytes{1, 0, 0, 0} : Bytes{0, 0, 0, 1});
    append(u16(unsigned(orientation)));
    append(Bytes{0, 0});
    append(Bytes{0, 0, 0, 0}); // no next directory
    return exif;
}

/// A JPEG of @p pixels through libjpeg; CMYK samples go in as Adobe writes them, inverted.
inline Bytes Jpeg(const Pixels &pixels, const JpegOptions &options = {})
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(pixels.width);
    info.image_height = JDIMENSION(pixels.height);
    info.input_components = pixels.channels;
    info.in_color_space = options.colours;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    if (options.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    if (!options.exif.empty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, options.exif.data(), unsigned(options.exif.size()));
    const std::size_t stride = std::size_t(pixels.width * pixels.channels);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.samples.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes jpeg(buffer, buffer + size);
    std::free(buffer);
    return jpeg;
}

/// A lossless WebP of RGB or RGBA @p pixels.
inline Bytes Webp(const Pixels &pixels)
{
    std::uint8_t *output = nullptr;
    const int stride = pixels.width * pixels.channels;
    const std::size_t size = pixels.channels == 4
                                 ? WebPEncodeLosslessRGBA(pixels.samples.data(), pixels.width,
                                                          pixels.height, stride, &output)
                                 : WebPEncodeLosslessRGB(pixels.samples.data(), pixels.width,
                                                         pixels.height, stride, &output);
    Bytes webp(output, output + size);
    WebPFree(output);
    return webp;
}

/// A WebP whose extended header says it is animated, with its animation chunk and no frame.
inline Bytes AnimatedWebpHeader(std::uint32_t width, std::uint32_t height)
{
    Bytes chunks;
    chunks.insert(chunks.end(), {'V', 'P', '8', 'X'});
    PutLittleEndian(chunks, 10);
    chunks.push_back(0x02); // the animation flag
    chunks.insert(chunks.end(), {0, 0, 0});
    PutLittleEndian(chunks, width - 1, 3);
    PutLittleEndian(chunks, height - 1, 3);
    chunks.insert(chunks.end(), {'A', 'N', 'I', 'M'});
    PutLittleEndian(chunks, 6);
    PutLittleEndian(chunks, 0xFFFFFFFF);
    PutLittleEndian(chunks, 0, 2);
    Bytes webp{'R', 'I', 'F', 'F'};
    PutLittleEndian(webp, std::uint32_t(4 + chunks.size()));
    webp.insert(webp.end(), {'W', 'E', 'B', 'P'});
    webp.insert(webp.end(), chunks.begin(), chunks.end());
    return webp;
}

/// @p jpeg with the size in its frame header replaced.
inline Bytes WithJpegSize(Bytes jpeg, std::uint16_t width, std::uint16_t height)
{
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width);
            break;
        }
    }
    return jpeg;
}

} // namespace fixtures

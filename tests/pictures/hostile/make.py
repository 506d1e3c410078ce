#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the hostile pictures of this folder: small files that claim or cost far more than they
hold. Run it from anywhere; it writes beside itself.

  scan-bomb.jpg        progressive arithmetic-coded JPEG, 6320 x 6320 CMYK, whose one DC scan is
                       repeated 500 times: a few bytes a scan, each a pass over 2.5 million blocks
  scan-bomb-small.jpg  the same at 2000 x 2000 with 200 scans
  header-only.png      a PNG header of 6324 x 6324 RGBA (40 MP) and a few bytes of pixel data
  header-only.webp     a lossless WebP header of 16383 x 2441 and no pixel data
  wide-40000x1000.png  a real gray picture of 40000 x 1000 pixels: white, a black frame
  tiff-60000x60000.tif a TIFF whose one page claims 60000 x 60000 gray pixels, in one strip of
                       a few bytes
  tiff-strip-cut-short.tif
                       a TIFF of 100 x 100 gray pixels whose strip claims 10000 bytes and holds 50
  tiff-loop.tif        a TIFF of two pages of 1 x 1 whose second directory links back to the first
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def segment(code, body):
    return bytes([0xFF, code]) + struct.pack(">H", len(body) + 2) + body


def scan_bomb(width, height, scans):
    out = bytearray(b"\xFF\xD8")
    # Adobe's marker: CMYK stored as is.
    out += segment(0xEE, b"Adobe" + struct.pack(">HHHB", 100, 0, 0, 0))
    out += segment(0xDB, bytes([0]) + bytes([1] * 64))
    components = b"".join(bytes([i + 1, 0x11, 0]) for i in range(4))
    # SOF10: progressive, arithmetic coding.
    out += segment(0xCA, struct.pack(">BHHB", 8, height, width, 4) + components)
    dc_scan = segment(0xDA, bytes([4]) + b"".join(bytes([i + 1, 0]) for i in range(4)) +
                      bytes([0, 0, 0]))
    for _ in range(scans):
        # Two bytes of coded data: the arithmetic decoder reads zeros once it meets the next
        # marker, without a warning, so each scan decodes every block.
        out += dc_scan + b"\x00\x00"
    out += b"\xFF\xD9"
    return bytes(out)


def png_chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def png(width, height, colour_type, depth, data):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data) +
            png_chunk(b"IEND", b""))


def header_only_png():
    # The start of a zlib stream that never delivers a row.
    return png(6324, 6324, 6, 8, b"\x78\x9c\x62\x00")


def header_only_webp(width, height):
    bits = (width - 1) | (height - 1) << 14 | 1 << 28  # alpha hint set, version 0
    vp8l = b"\x2f" + struct.pack("<I", bits) + b"\x00" * 16
    chunk = b"VP8L" + struct.pack("<I", len(vp8l)) + vp8l
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk


def wide_png(width, height):
    compressor = zlib.compressobj(9)
    data = bytearray()
    black_row = b"\x00" + b"\x00" * width
    framed_row = b"\x00" + b"\x00" * 4 + b"\xff" * (width - 8) + b"\x00" * 4
    for y in range(height):
        data += compressor.compress(black_row if y < 4 or y >= height - 4 else framed_row)
    data += compressor.flush()
    return png(width, height, 0, 8, bytes(data))


def tiff(pages, loop_to=None):
    """A little-endian TIFF of 8-bit gray pages (width, height, data, claimed strip bytes), each
    page's data followed by its directory."""
    out = bytearray(b"II*\x00\x00\x00\x00\x00")
    link = 4
    directories = []
    for width, height, data, claimed in pages:
        data_at = len(out)
        out += data + b"\x00" * (len(data) % 2)
        directory = len(out)
        directories.append(directory)
        out[link:link + 4] = struct.pack("<I", directory)
        entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 1), (262, 3, 1),
                   (273, 4, data_at), (277, 3, 1), (278, 4, height), (279, 4, claimed)]
        out += struct.pack("<H", len(entries))
        for tag, kind, value in entries:
            out += struct.pack("<HHI", tag, kind, 1)
            out += struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        link = len(out)
        out += b"\x00" * 4
    if loop_to is not None:
        out[link:link + 4] = struct.pack("<I", directories[loop_to])
    return bytes(out)


def main():
    files = {
        "scan-bomb.jpg": scan_bomb(6320, 6320, 500),
        "scan-bomb-small.jpg": scan_bomb(2000, 2000, 200),
        "header-only.png": header_only_png(),
        "header-only.webp": header_only_webp(16383, 2441),
        "wide-40000x1000.png": wide_png(40000, 1000),
        "tiff-60000x60000.tif": tiff([(60000, 60000, b"\x00" * 8, 3600000000)]),
        "tiff-strip-cut-short.tif": tiff([(100, 100, b"\x80" * 50, 10000)]),
        "tiff-loop.tif": tiff([(1, 1, b"\x10", 1), (1, 1, b"\x20", 1)], loop_to=0),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()

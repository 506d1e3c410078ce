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

Pages that cost the page reader, not the decoder (gray PNGs, each row repeating an earlier one
so that they pack small):
  page-noise.png       2500 x 2000 of gray noise, its rows repeating every 12
  page-noise-40mp.png  8000 x 5000 of gray noise, its rows repeating every 4
  page-ruling.png      4000 x 3000 of ruling alone: a grid of lines 3 pixels wide, 40 apart
  page-dots.png      3500 x 3500 holding 10,000 dots of 3 to 15 pixels, 34 apart or so
  page-text-40mp.png   8000 x 5000 of rows of glyph-like strokes: 100 rows of 140 glyphs

The same pages at the size the page fuzz targets take (a width byte, a channel byte and a few
thousand gray pixels), as seeds of their corpora: fuzz/corpus/page_finder/hostile-* and
fuzz/corpus/page_reading/hostile-*.
"""
import os
import random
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


def gray_png(width, rows, up=True):
    """A gray PNG of the rows (bytes of width each) given by the iterable rows; with up, each
    row stored as its difference from the one above."""
    compressor = zlib.compressobj(9)
    data = bytearray()
    previous = bytes(width)
    height = 0
    for row in rows:
        if up:
            if row == previous:
                line = b"\x02" + bytes(width)
            else:
                line = b"\x02" + bytes((a - b) & 255 for a, b in zip(row, previous))
            previous = row
        else:
            line = b"\x00" + row
        data += compressor.compress(line)
        height += 1
    data += compressor.flush()
    return png(width, height, 0, 8, bytes(data))


def noise_page(width, height, period, seed):
    generator = random.Random(seed)
    unique = [bytes(generator.randrange(256) for _ in range(width)) for _ in range(period)]
    return gray_png(width, (unique[y % period] for y in range(height)), up=False)


def ruling_page(width, height, spacing, thickness):
    white = bytearray(b"\xff" * width)
    for x in range(0, width, spacing):
        white[x:x + thickness] = b"\x00" * len(white[x:x + thickness])
    ruled = bytes(white)
    line = bytes(width)
    return gray_png(width, (line if y % spacing < thickness else ruled for y in range(height)))


def dots_page(side, count, seed):
    generator = random.Random(seed)
    per_row = int(count ** 0.5)
    pitch = side // (per_row + 1)
    rows = []
    for band in range(per_row):
        sizes = [generator.randrange(3, 16) for _ in range(per_row)]
        shifts = [generator.randrange(pitch // 3) for _ in range(per_row)]
        for dy in range(pitch):
            row = bytearray(b"\xff" * side)
            for i, size in enumerate(sizes):
                if shifts[i] <= dy < shifts[i] + size:
                    x = pitch * (i + 1) - shifts[i]
                    row[x:x + size] = b"\x20" * size
            rows.append(bytes(row))
    rows += [b"\xff" * side] * (side - len(rows))
    return gray_png(side, rows)


def text_page(width, height, rows_of, glyphs_of, seed):
    """Rows of glyphs, each a few random strokes in a cell, on a light paper."""
    generator = random.Random(seed)
    cell_w, cell_h = width // (glyphs_of + 4), height // (rows_of * 2)
    kinds = []
    for _ in range(24):
        strokes = []
        for _ in range(generator.randrange(1, 4)):
            if generator.random() < 0.5:  # across
                y = generator.randrange(cell_h - 6)
                strokes.append((2, cell_w - 4, y, y + 6))
            else:  # down
                x = generator.randrange(cell_w - 6)
                strokes.append((x, x + 6, 2, cell_h - 4))
        kinds.append(strokes)
    paper = b"\xe8" * width
    out = []
    for band in range(rows_of):
        line = [generator.randrange(len(kinds)) for _ in range(glyphs_of)]
        for dy in range(cell_h):
            row = bytearray(paper)
            for i, kind in enumerate(line):
                x0 = cell_w * (i + 2)
                for left, right, top, bottom in kinds[kind]:
                    if top <= dy < bottom:
                        row[x0 + left:x0 + right] = b"\x30" * (right - left)
            out.append(bytes(row))
        out += [paper] * cell_h
    out += [paper] * (height - len(out))
    return gray_png(width, out)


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


def fuzz_seed(width, rows):
    """A page fuzz target's input: width - 1, a channel byte for gray, the rows' pixels."""
    return bytes([width - 1, 0]) + b"".join(rows)


def small_pages():
    generator = random.Random(5)
    width, height = 64, 31
    noise = [bytes(generator.randrange(256) for _ in range(width)) for _ in range(height)]
    ruled = []
    for y in range(height):
        ruled.append(bytes(0 if y % 8 == 0 or x % 8 == 0 else 255 for x in range(width)))
    dots = [bytearray(b"\xff" * width) for _ in range(height)]
    for _ in range(60):
        x, y, size = generator.randrange(width - 3), generator.randrange(height - 3), 1 + generator.randrange(3)
        for dy in range(size):
            dots[y + dy][x:x + size] = b"\x20" * size
    text = [bytearray(b"\xe8" * width) for _ in range(height)]
    for top in (3, 18):
        for left in range(2, width - 8, 8):
            for _ in range(2):
                if generator.random() < 0.5:
                    y = top + generator.randrange(8)
                    text[y][left:left + 6] = b"\x30" * 6
                else:
                    x = left + generator.randrange(6)
                    for dy in range(9):
                        text[top + dy][x] = 0x30
    return {
        "hostile-noise": fuzz_seed(width, noise),
        "hostile-ruling": fuzz_seed(width, ruled),
        "hostile-dots": fuzz_seed(width, [bytes(r) for r in dots]),
        "hostile-text": fuzz_seed(width, [bytes(r) for r in text]),
    }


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
        "page-noise.png": noise_page(2500, 2000, 12, 1),
        "page-noise-40mp.png": noise_page(8000, 5000, 4, 2),
        "page-ruling.png": ruling_page(4000, 3000, 40, 3),
        "page-dots.png": dots_page(3500, 10000, 3),
        "page-text-40mp.png": text_page(8000, 5000, 100, 140, 4),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(data)
        print(f"{name}: {len(data)} bytes")
    corpora = os.path.join(HERE, "..", "..", "..", "fuzz", "corpus")
    for name, data in small_pages().items():
        for target in ("page_finder", "page_reading"):
            with open(os.path.join(corpora, target, name), "wb") as out:
                out.write(data)
        print(f"fuzz seed {name}: {len(data)} bytes")


if __name__ == "__main__":
    main()

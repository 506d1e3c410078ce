# SPDX-License-Identifier: MIT
"""Synthetic ledger pages with known amounts, for the page reader's tests and figures.

A page is yellowed paper (uneven light, grain), columns of writing right to left (or rows left to
right), ruled or not; at the foot of a column (the end of a row) an amount: a real digit line cut
from recognition/model/data/images, and under its first digit a place row drawn by placerows.render().
Pages may be turned by a few degrees. Beside each page.png goes page.json: the amounts in reading
order, each with its digits, place row, value and the boxes of its digit row and place row.

    python3 synthpage.py --data recognition/model/data --split val --count 20 --seed 7 --out DIR
"""
import argparse
import csv
import json
import math
import os
import random

import cv2
import numpy as np

import placerows

PLACE_POWERS = {"十": 1, "拾": 1, "百": 2, "佰": 2, "千": 3, "仟": 3, "萬": 4, "万": 4, "億": 8, "亿": 8,
                "個位": 0, "个位": 0}


def place_power(row):
    """The power of ten of the first digit under @p row, and the rest of the row (the unit)."""
    power = None
    rest = row
    # Longest place name first: 十萬 before 十.
    for name in sorted(PLACE_POWERS, key=len, reverse=True):
        if row.startswith(name):
            power, rest = PLACE_POWERS[name], row[len(name):]
            if name in ("十", "拾", "百", "佰", "千", "仟") and rest[:1] in ("萬", "万", "億", "亿"):
                power += PLACE_POWERS[rest[0]]
                rest = rest[1:]
            break
    return (0 if power is None else power), rest


def value_of(digits, row):
    """The value of @p digits with @p row under the first, as `read` writes it."""
    power, _ = place_power(row)
    exponent = power - (len(digits) - 1)
    whole = int(digits)
    if exponent >= 0:
        return str(whole * 10 ** exponent)
    text = str(whole).rjust(-exponent + 1, "0")
    integer, fraction = text[:exponent], text[exponent:].rstrip("0")
    integer = integer.lstrip("0") or "0"
    return integer + ("." + fraction if fraction else "")


def ink_of_line(path):
    """The ink of a digit line picture as coverage 0..1, the paper flattened out."""
    image = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if image.ndim == 3 and image.shape[2] == 4:
        alpha = image[:, :, 3:4].astype(np.float32) / 255
        image = (image[:, :, :3] * alpha + 255 * (1 - alpha)).astype(np.uint8)
    gray = cv2.cvtColor(image, cv2.COLOR_BGR2GRAY) if image.ndim == 3 else image
    gray = gray.astype(np.float32)
    k = max(15, (min(gray.shape) // 2) | 1)
    paper = cv2.dilate(gray, np.ones((k // 3 | 1, k // 3 | 1), np.uint8))
    paper = cv2.GaussianBlur(paper, (k, k), 0)
    darkness = np.clip((paper - gray) / np.maximum(paper, 1), 0, 1)
    ink = np.clip((darkness - 0.12) / 0.45, 0, 1)
    return ink


def coverage_of(gray):
    return np.clip((255.0 - gray.astype(np.float32)) / 255.0, 0, 1)


def bbox_of(ink, threshold=0.3):
    rows = np.nonzero(ink.max(axis=1) > threshold)[0]
    cols = np.nonzero(ink.max(axis=0) > threshold)[0]
    if len(rows) == 0 or len(cols) == 0:
        return None
    return int(cols[0]), int(rows[0]), int(cols[-1] - cols[0] + 1), int(rows[-1] - rows[0] + 1)


class Page:
    def __init__(self, width, height, rng):
        self.width, self.height = width, height
        self.ink = np.zeros((height, width), np.float32)
        self.rng = rng

    def put(self, coverage, x, y):
        h, w = coverage.shape
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        if x1 <= x0 or y1 <= y0:
            return None
        part = coverage[y0 - y:y1 - y, x0 - x:x1 - x]
        self.ink[y0:y1, x0:x1] = np.maximum(self.ink[y0:y1, x0:x1], part)
        box = bbox_of(part)
        return None if box is None else [box[0] + x0, box[1] + y0, box[2], box[3]]


def paper(width, height, rng):
    base = np.array([rng.uniform(150, 200), rng.uniform(185, 225), rng.uniform(205, 240)],
                    np.float32)  # BGR: yellowed
    light = np.ones((height, width), np.float32)
    gx, gy = rng.uniform(-0.25, 0.25), rng.uniform(-0.25, 0.25)
    xs = np.linspace(-1, 1, width, dtype=np.float32)[None, :]
    ys = np.linspace(-1, 1, height, dtype=np.float32)[:, None]
    light = 1 + gx * xs + gy * ys - rng.uniform(0, 0.2) * (xs ** 2 + ys ** 2)
    page = base[None, None, :] * light[:, :, None]
    grain = np.random.default_rng(rng.randrange(1 << 30)).normal(0, rng.uniform(2, 7),
                                                                  (height, width, 1))
    return page + grain.astype(np.float32)


def photographed(picture, amounts, rng):
    """The page as a phone sees it: on a dark table, in mild perspective, light falling off."""
    height, width = picture.shape[:2]
    margin = int(min(width, height) * rng.uniform(0.03, 0.08))
    jitter = lambda: rng.uniform(-0.03, 0.03) * min(width, height)
    source = np.float32([[0, 0], [width, 0], [width, height], [0, height]])
    target = np.float32([[margin + jitter(), margin + jitter()],
                         [width - margin + jitter(), margin + jitter()],
                         [width - margin + jitter(), height - margin + jitter()],
                         [margin + jitter(), height - margin + jitter()]])
    m = cv2.getPerspectiveTransform(source, target)
    table = (rng.uniform(20, 60), rng.uniform(20, 60), rng.uniform(20, 60))
    picture = cv2.warpPerspective(picture, m, (width, height), borderValue=table)
    xs = np.linspace(-1, 1, width, dtype=np.float32)[None, :]
    ys = np.linspace(-1, 1, height, dtype=np.float32)[:, None]
    light = 1 - rng.uniform(0.1, 0.35) * (xs ** 2 + ys ** 2) / 2
    picture = np.clip(picture * light[:, :, None], 0, 255).astype(np.uint8)
    if rng.random() < 0.5:
        picture = cv2.GaussianBlur(picture, (3, 3), 0)
    for amount in amounts:
        for key in ("box", "place_box"):
            if amount.get(key):
                x, y, w, h = amount[key]
                corners = np.float32([[[x, y]], [[x + w, y]], [[x, y + h]], [[x + w, y + h]]])
                moved = cv2.perspectiveTransform(corners, m).reshape(-1, 2)
                x0, y0 = moved.min(axis=0)
                x1, y1 = moved.max(axis=0)
                amount[key] = [int(x0), int(y0), int(x1 - x0), int(y1 - y0)]
    return picture, amounts


def compose(lines, rng, layout, width, height, digit_height, amounts_share=0.85, photo=False):
    """One page: returns (BGR uint8 picture, amounts)."""
    page = Page(width, height, rng)
    amounts = []
    ruling = []
    h = digit_height
    char = int(h * rng.uniform(0.75, 1.0))
    if layout == "columns":
        column = int(h * rng.uniform(3.6, 5.0))
        margin = int(column * 0.4)
        count = max(1, (width - 2 * margin) // column)
        ruled = rng.random() < 0.6
        for c in range(count):
            right = width - margin - c * column
            left = right - column
            if ruled:
                ruling.append(("v", right, margin // 2, height - margin // 2))
            y = margin
            foot = height - margin - int(h * 2.6)
            chars = rng.randint(3, max(3, (foot - y) // int(char * 1.15) - 1))
            cx = left + column // 2
            for _ in range(chars):
                glyph = placerows.render(placerows.random_other_row(rng, 1), char, rng)
                cov = coverage_of(glyph)
                page.put(cov, cx - cov.shape[1] // 2, y)
                y += int(char * rng.uniform(1.05, 1.3))
                if y > foot - char:
                    break
            if rng.random() < amounts_share:
                amounts.append(place_amount(page, lines, rng, left + int(column * 0.08),
                                            max(y + int(char * 0.3), foot - int(h * 0.2)),
                                            int(column * 0.84), h))
        if ruled:
            ruling.append(("v", width - margin - count * column, margin // 2, height - margin // 2))
    else:
        rowgap = int(h * rng.uniform(3.0, 3.8))
        margin = int(h * 1.2)
        y = margin
        ruled = rng.random() < 0.5
        while y + rowgap < height - margin:
            x = margin
            words = rng.randint(2, 6)
            for _ in range(words):
                glyph = placerows.render(placerows.random_other_row(rng, 1), char, rng)
                cov = coverage_of(glyph)
                page.put(cov, x, y + (h - cov.shape[0]) // 2)
                x += int(char * rng.uniform(1.05, 1.3))
            x += int(h * rng.uniform(0.8, 2.5))
            if rng.random() < amounts_share and x < width - margin - h * 4:
                amounts.append(place_amount(page, lines, rng, x, y, width - margin - x, h))
            if ruled:
                ruling.append(("h", y + rowgap - int(h * 0.3), margin // 2, width - margin // 2))
            y += rowgap
    amounts = [a for a in amounts if a is not None]

    picture = paper(width, height, rng)
    ink_colour = np.array([rng.uniform(10, 40), rng.uniform(15, 40), rng.uniform(20, 50)],
                          np.float32)
    ink = page.ink
    if rng.random() < 0.5:
        ink = cv2.GaussianBlur(ink, (3, 3), 0)
    strength = rng.uniform(0.75, 1.0)
    picture = picture * (1 - strength * ink[:, :, None]) + ink_colour * strength * ink[:, :, None]
    rule_colour = (rng.uniform(40, 90), rng.uniform(40, 90), rng.uniform(120, 190)) \
        if rng.random() < 0.5 else (60, 60, 60)
    thickness = rng.randint(1, max(1, h // 25 + 1))
    for kind, at, start, end in ruling:
        if kind == "v":
            cv2.line(picture, (at, start), (at, end), rule_colour, thickness)
        else:
            cv2.line(picture, (start, at), (end, at), rule_colour, thickness)
    picture = np.clip(picture, 0, 255).astype(np.uint8)

    angle = rng.uniform(-3, 3) if rng.random() < 0.5 else 0.0
    if angle:
        m = cv2.getRotationMatrix2D((width / 2, height / 2), angle, 1.0)
        picture = cv2.warpAffine(picture, m, (width, height), borderMode=cv2.BORDER_REPLICATE)
        for amount in amounts:
            for key in ("box", "place_box"):
                if amount.get(key):
                    amount[key] = turned_box(amount[key], m)
    if photo:
        picture, amounts = photographed(picture, amounts, rng)
    order_key = (lambda a: (-(a["box"][0] + a["box"][2]), a["box"][1])) if layout == "columns" \
        else (lambda a: (a["box"][1], a["box"][0]))
    amounts.sort(key=order_key)
    return picture, amounts, angle


def turned_box(box, m):
    x, y, w, h = box
    corners = np.array([[x, y, 1], [x + w, y, 1], [x, y + h, 1], [x + w, y + h, 1]], np.float32)
    moved = corners @ m.T
    x0, y0 = moved.min(axis=0)
    x1, y1 = moved.max(axis=0)
    return [int(x0), int(y0), int(x1 - x0), int(y1 - y0)]


def place_amount(page, lines, rng, x, y, room, h):
    # A line that fits the room at nearly its height: a writer leaves an amount the room it needs.
    for _ in range(20):
        name, digits, ink = lines[rng.randrange(len(lines))]
        box = bbox_of(ink)
        if box is not None and box[2] * h / box[3] * 0.85 <= room:
            break
    if box is None:
        return None
    bx, by, bw, bh = box
    ink = ink[by:by + bh, bx:bx + bw]
    scale = h / bh
    if bw * scale > room:
        scale = room / bw
    ink = cv2.resize(ink, (max(1, int(bw * scale)), max(1, int(bh * scale))),
                     interpolation=cv2.INTER_AREA)
    digit_box = page.put(ink, x, y)
    if digit_box is None:
        return None
    amount = {"digits": digits, "line": name, "box": digit_box, "place": "", "value": None,
              "place_box": None}
    if rng.random() < 0.85:
        text = placerows.random_place_row(rng)
        first = max(ink.shape[0] * 0.6, ink.shape[1] / max(1, len(digits)))
        size = int(ink.shape[0] * rng.uniform(0.45, 0.65))
        # Half the place rows as a hurried brush writes them, as the ledgers' are.
        glyph = placerows.render(text, size, rng, hurried=rng.random() < 0.5)
        cov = coverage_of(glyph)
        px = x + int(first / 2 - cov.shape[1] / 2) if cov.shape[1] < first * 1.6 else x
        px = max(x - int(size * 0.2), px)
        py = y + ink.shape[0] + int(h * rng.uniform(0.1, 0.35))
        amount["place_box"] = page.put(cov, px, py)
        if amount["place_box"] is not None:
            amount["place"] = text
            amount["value"] = value_of(digits, text)
    return amount


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", required=True)
    parser.add_argument("--split", default="val")
    parser.add_argument("--count", type=int, default=10)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--out", required=True)
    parser.add_argument("--width", type=int, default=0, help="fixed width (height follows)")
    parser.add_argument("--layout", choices=["columns", "lines", "both"], default="both")
    parser.add_argument("--jpeg", type=int, default=0, help="write JPEG of this quality")
    parser.add_argument("--no-amounts", action="store_true", help="writing without numerals")
    parser.add_argument("--photo", action="store_true",
                        help="as photographed: perspective, a dark table around, light falling off")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    lines = []
    with open(os.path.join(args.data, args.split + ".csv"), newline="") as f:
        for row in csv.DictReader(f):
            lines.append((row["image_name"], row["label"],
                          ink_of_line(os.path.join(args.data, "images", row["image_name"]))))
    os.makedirs(args.out, exist_ok=True)
    for n in range(args.count):
        layout = args.layout if args.layout != "both" else rng.choice(["columns", "lines"])
        if args.width:
            width = args.width
            height = int(width * rng.uniform(0.65, 0.8))
        else:
            megapixels = rng.uniform(2, 10)
            aspect = rng.uniform(1.3, 2.4)
            width = int(math.sqrt(megapixels * 1e6 * aspect))
            height = int(width / aspect)
        digit_height = int(rng.uniform(25, 150) if not args.width else width * rng.uniform(0.03, 0.05))
        digit_height = max(25, min(digit_height, height // 8))
        picture, amounts, angle = compose(lines, rng, layout, width, height, digit_height,
                                          0.0 if args.no_amounts else 0.85, args.photo)
        name = f"page-{args.seed}-{n:03d}"
        extension = ".jpg" if args.jpeg else ".png"
        cv2.imwrite(os.path.join(args.out, name + extension), picture,
                    [cv2.IMWRITE_JPEG_QUALITY, args.jpeg] if args.jpeg else [])
        with open(os.path.join(args.out, name + ".json"), "w", encoding="utf-8") as f:
            json.dump({"file": name + extension, "layout": layout, "width": width, "height": height,
                       "digit_height": digit_height, "angle": round(angle, 2),
                       "amounts": amounts}, f, ensure_ascii=False, indent=1)
        print(f"{name}: {width}x{height}, {layout}, rows {digit_height} px, "
              f"{len(amounts)} amounts, turned {angle:.1f} degrees", flush=True)


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: MIT
"""Place rows drawn as a ledger's writer brushes them: 十萬元, 千兩, 百元, 萬 …

render() draws one row (or a stack of its characters) in a brush or Kai face, warped and inked
unevenly; random_place_row() gives the rows ledgers hold, the common ones more often. The place
model's training and the synthetic page maker both draw their rows here.

rng is a random.Random or a numpy.random.Generator; the same seed draws the same rows.
"""
import math
import os
import random

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

# The place of the first digit, as a ledger writes it, with how often each is drawn.
PLACES = [
    ("十", 14), ("百", 14), ("千", 14), ("萬", 14), ("十萬", 9), ("百萬", 5), ("千萬", 3),
    ("億", 2), ("十億", 1), ("拾", 2), ("佰", 2), ("仟", 2), ("拾萬", 1), ("万", 4),
    ("十万", 2), ("百万", 2), ("千万", 1), ("亿", 1), ("個位", 2), ("个位", 1),
]
# The units written after the place (or alone).
UNITS = [
    ("元", 24), ("兩", 16), ("圓", 4), ("錢", 4), ("分", 3), ("釐", 2), ("厘", 2), ("角", 3),
    ("毫", 1), ("石", 3), ("斗", 2), ("升", 2), ("斤", 3), ("擔", 2), ("文", 3), ("圆", 2),
    ("两", 3), ("钱", 1), ("担", 1),
]
SIMPLIFIED = set("万亿个圆两钱担")

# Every character a place row may hold.
CHARACTERS = "".join(sorted({c for text, _ in PLACES + UNITS for c in text}))

# Writing of a ledger that is no place row: goods, dealings, dates, names. No character of a
# place row and no digit.
OTHER_CHARACTERS = ("收付支存借貸欠還買賣銀洋米麥布茶油鹽糖貨號記帳目總共計合日月年"
                    "東南西北天地人和信義利息價單店舖客商行尺寸丈里畝件隻張本包箱桶瓶"
                    "罐碗杯正初春夏秋冬李王張陳林黃吳劉周鄭")

# Faces: (file, face index, kind, weight). Brush and Kai faces are most of the draws; the Ming
# and sans faces of print are a minority.
FONT_CANDIDATES = [
    ("/usr/share/fonts/truetype/aoyagi-kouzan-t/AoyagiKouzanT.ttf", 0, "brush", 4),
    ("/usr/share/fonts/truetype/aoyagi-soseki/aoyagi-soseki.ttf", 0, "brush", 4),
    ("/usr/share/fonts/truetype/arphic/ukai.ttc", 3, "kai", 3),
    ("/usr/share/fonts/truetype/cwtex/cwkai.ttf", 0, "kai", 3),
    ("/usr/share/fonts/truetype/cns11643/TW-Kai-98_1.ttf", 0, "kai", 3),
    ("/usr/share/fonts/truetype/arphic/uming.ttc", 3, "ming", 1),
    ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", 3, "ming", 1),
    ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc", 3, "ming", 1),
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 3, "sans", 0.5),
]

_DRAW_SIZE = 64  # glyphs are drawn at this size, deformed, then scaled to the asked height


class Font:
    """One face and the characters it draws."""

    def __init__(self, path, index, kind, weight):
        self.path = path
        self.index = index
        self.kind = kind
        self.weight = weight
        self.face = ImageFont.truetype(path, _DRAW_SIZE, index=index)
        self.name = " ".join(self.face.getname())
        self._missing = np.asarray(self.face.getmask("\ue000")).tobytes()
        self._holds = {}

    def holds(self, character):
        if character not in self._holds:
            mask = np.asarray(self.face.getmask(character))
            self._holds[character] = (mask.size > 0 and mask.max() > 0
                                      and mask.tobytes() != self._missing)
        return self._holds[character]

    def __repr__(self):
        return f"Font({self.name!r})"


_FONTS = None


def usable_fonts():
    """The installed faces of FONT_CANDIDATES (each knows which characters it lacks)."""
    global _FONTS
    if _FONTS is None:
        _FONTS = [Font(*c) for c in FONT_CANDIDATES if os.path.exists(c[0])]
        if not _FONTS:
            raise RuntimeError("no Chinese face installed: run scripts/setup.sh with "
                               "fonts-arphic-ukai fonts-cwtex-kai fonts-cns11643-kai")
    return _FONTS


def select_fonts(names):
    """The usable faces whose name or file holds one of @p names (case-insensitive)."""
    names = [n.lower() for n in names]
    return [f for f in usable_fonts()
            if any(n in f.name.lower() or n in os.path.basename(f.path).lower() for n in names)]


def _py_rng(rng):
    if isinstance(rng, random.Random):
        return rng
    if rng is None:
        return random.Random()
    return random.Random(int(rng.integers(0, 1 << 62)))


def _weighted(rng, pairs):
    return rng.choices([p for p, _ in pairs], [w for _, w in pairs])[0]


def random_place_row(rng):
    """A place row as ledgers write it: a place and a unit (十萬元), a place alone (千) or a unit
    alone (兩); the common ones (元 兩 千 萬 百 十萬) most often."""
    rng = _py_rng(rng)
    form = rng.random()
    place = _weighted(rng, PLACES)
    unit = _weighted(rng, UNITS)
    # A writer of simplified places mostly writes simplified units too, and the other way round.
    if rng.random() < 0.8:
        simplified_place = any(c in SIMPLIFIED for c in place)
        for _ in range(4):
            if any(c in SIMPLIFIED for c in unit) == simplified_place or unit in "分角石斗升斤文厘":
                break
            unit = _weighted(rng, UNITS)
    if form < 0.55:
        return place + unit
    if form < 0.85:
        return place if place not in ("個位", "个位") else place + unit
    return unit


def random_other_row(rng, longest=4):
    """Writing of a ledger that is no place row: 1 to @p longest characters of its vocabulary."""
    rng = _py_rng(rng)
    return "".join(rng.choice(OTHER_CHARACTERS) for _ in range(rng.randint(1, longest)))


def _glyph(font, character, rng):
    """The coverage (0..1 float) of one character, cropped to its ink, slightly turned."""
    size = _DRAW_SIZE
    canvas = Image.new("L", (size * 2, size * 2), 0)
    ImageDraw.Draw(canvas).text((size // 2, size // 2), character, fill=255, font=font.face)
    ink = np.asarray(canvas, dtype=np.float32) / 255
    if rng.random() < 0.5:
        angle = rng.uniform(-6, 6)
        m = cv2.getRotationMatrix2D((size, size), angle, 1.0)
        ink = cv2.warpAffine(ink, m, (size * 2, size * 2), flags=cv2.INTER_LINEAR)
    rows = np.nonzero(ink.max(axis=1) > 0.05)[0]
    cols = np.nonzero(ink.max(axis=0) > 0.05)[0]
    if len(rows) == 0:
        return np.zeros((size // 2, size // 2), np.float32)
    return ink[rows[0]:rows[-1] + 1, cols[0]:cols[-1] + 1]


# Characters a hurried hand ends in a long downward stroke (千's upright, 萬's hook).
_TAILED = set("千仟十拾萬万")


def _hurried(glyph, character, rng, fonts):
    """@p glyph (coverage, cropped) as a hurried brush writes it: strokes run together (closed,
    then thinned), the last downward stroke drawn out into a long tail, and 萬 now and then as
    its running form, 艹 over 万."""
    size = _DRAW_SIZE
    if character == "萬" and rng.random() < 0.5:
        top_face = next((f for f in fonts if f.holds("艹")), None)
        body_face = next((f for f in fonts if f.holds("万")), None)
        if top_face is not None and body_face is not None:
            top = _glyph(top_face, "艹", rng)
            body = _glyph(body_face, "万", rng)
            width = max(top.shape[1], body.shape[1])
            top = cv2.resize(top, (width, max(2, int(size * rng.uniform(0.22, 0.32)))))
            body = cv2.resize(body, (width, max(2, int(size * rng.uniform(0.6, 0.8)))))
            glyph = np.vstack([top, np.zeros((max(1, int(size * 0.03)), width), np.float32),
                               body])
    if rng.random() < 0.6:
        k = rng.choice([3, 5, 7, 9])
        glyph = cv2.morphologyEx(glyph, cv2.MORPH_CLOSE,
                                 cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (k, k)))
        if rng.random() < 0.6:
            glyph = cv2.erode(glyph, cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (3, 3)))
    if (character in _TAILED and rng.random() < 0.8) or rng.random() < 0.1:
        h, w = glyph.shape
        split = int(h * rng.uniform(0.55, 0.8))
        stretch = rng.uniform(1.4, 3.2)
        below = cv2.resize(glyph[split:], (w, max(1, int((h - split) * stretch))),
                           interpolation=cv2.INTER_LINEAR)
        glyph = np.vstack([glyph[:split], below])
    return glyph


def _paste(canvas, glyph, x, y):
    h, w = glyph.shape
    region = canvas[y:y + h, x:x + w]
    np.maximum(region, glyph[:region.shape[0], :region.shape[1]], out=region)


def _lay_out(glyphs, rng, stack, hurried=False):
    """Places the glyphs in a row (or a stack) on one coverage canvas; @p hurried ones close
    together, their tops level, a tail hanging below."""
    size = _DRAW_SIZE
    scaled = []
    for g in glyphs:
        # Characters differ in size: a narrow 十 is small, a cursive 萬 wide.
        target = size * rng.uniform(0.78, 1.0)
        factor = target / (g.shape[1] * 1.2 if hurried and g.shape[0] > g.shape[1] * 1.2
                           else max(g.shape))
        if rng.random() < 0.3:
            factor *= rng.uniform(0.8, 1.1)
        w = max(2, int(round(g.shape[1] * factor * rng.uniform(0.85, 1.15))))
        h = max(2, int(round(g.shape[0] * factor)))
        scaled.append(cv2.resize(g, (w, h), interpolation=cv2.INTER_AREA))
    n = len(scaled)
    margin = size // 2
    if not stack:
        width = sum(g.shape[1] for g in scaled) + n * size // 3 + 2 * margin
        tallest = max(g.shape[0] for g in scaled)
        canvas = np.zeros((max(size * 2, tallest + size), width), np.float32)
        x = margin
        drift = rng.uniform(-0.08, 0.08)
        for i, g in enumerate(scaled):
            centre = size + drift * i * size + rng.uniform(-0.07, 0.07) * size
            y = int(centre - (min(g.shape[0], size) if hurried else g.shape[0]) / 2)
            _paste(canvas, g, int(x), max(0, y))
            x += g.shape[1] + (rng.uniform(-0.15, 0.15) if hurried else
                               rng.uniform(-0.08, 0.3)) * size
    else:
        height = sum(g.shape[0] for g in scaled) + n * size // 3 + 2 * margin
        canvas = np.zeros((height, size * 2), np.float32)
        y = margin
        drift = rng.uniform(-0.08, 0.08)
        for i, g in enumerate(scaled):
            centre = size + drift * i * size + rng.uniform(-0.08, 0.08) * size
            _paste(canvas, g, max(0, int(centre - g.shape[1] / 2)), int(y))
            y += g.shape[0] + rng.uniform(0.04, 0.3) * size
    return canvas


def _brush(ink, rng, np_rng, strength):
    """Stroke width, warp, bleed and uneven ink on a coverage canvas."""
    h, w = ink.shape
    size = _DRAW_SIZE
    # Stroke width: a heavier or a lighter brush.
    r = rng.random()
    if r < 0.3 * strength:
        k = rng.choice([2, 3, 3, 4, 5])
        ink = cv2.dilate(ink, cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (k, k)))
    elif r < 0.5 * strength:
        k = rng.choice([2, 2, 3])
        ink = cv2.erode(ink, cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (k, k)))
    # Affine: slant, shear, squeeze.
    if rng.random() < 0.85 * strength:
        angle = math.radians(rng.uniform(-5, 5))
        shear_x = rng.uniform(-0.3, 0.3)
        shear_y = rng.uniform(-0.08, 0.08)
        sx = rng.uniform(0.8, 1.2)
        sy = rng.uniform(0.85, 1.15)
        rot = np.array([[math.cos(angle), -math.sin(angle)], [math.sin(angle), math.cos(angle)]])
        m = rot @ np.array([[sx, shear_x], [shear_y, sy]])
        centre = np.array([w / 2, h / 2])
        offset = centre - m @ centre
        ink = cv2.warpAffine(ink, np.hstack([m, offset[:, None]]).astype(np.float32), (w, h),
                             flags=cv2.INTER_LINEAR)
    # Elastic: the hand's wobble, strong enough to bend strokes. The displacement is smooth, so
    # it is drawn at a quarter of the size and scaled up.
    if rng.random() < 0.7 * strength:
        sigma = rng.uniform(5, 10)
        alpha = rng.uniform(1.0, 3.5) * strength
        small = (max(2, w // 4), max(2, h // 4))
        fields = []
        for _ in range(2):
            field = np_rng.uniform(-1, 1, (small[1], small[0])).astype(np.float32)
            fields.append(cv2.resize(cv2.GaussianBlur(field, (0, 0), sigma / 4), (w, h),
                                     interpolation=cv2.INTER_LINEAR))
        dx, dy = fields
        scale = alpha * sigma / max(np.abs(dx).max(), np.abs(dy).max(), 1e-6) * 0.5
        xs, ys = np.meshgrid(np.arange(w, dtype=np.float32), np.arange(h, dtype=np.float32))
        ink = cv2.remap(ink, xs + dx * scale, ys + dy * scale, cv2.INTER_LINEAR)
    # Ink bleed into the paper: a soft halo around the strokes.
    if rng.random() < 0.35:
        halo = cv2.GaussianBlur(ink, (0, 0), rng.uniform(1.5, 4))
        ink = np.maximum(ink, halo * rng.uniform(0.3, 0.8))
    # Uneven ink: a brush running dry in places, wet in others.
    if rng.random() < 0.7:
        small = np_rng.uniform(0, 1, (max(2, h // size * 3), max(2, w // size * 3)))
        field = cv2.resize(small.astype(np.float32), (w, h), interpolation=cv2.INTER_CUBIC)
        low = rng.uniform(0.35, 0.85)
        ink = ink * (low + (1 - low) * np.clip(field, 0, 1))
    if rng.random() < 0.25:
        # Dry-brush streaks: fine speckle of missing ink.
        speckle = cv2.GaussianBlur(np_rng.uniform(0, 1, (h, w)).astype(np.float32), (0, 0), 1.0)
        ink = ink * np.clip((speckle - rng.uniform(0.3, 0.45)) * 8, 0, 1)
    if rng.random() < 0.5:
        ink = cv2.GaussianBlur(ink, (0, 0), rng.uniform(0.5, 1.8))
    return np.clip(ink, 0, 1)


def render(text, height, rng, fonts=None, stack=None, strength=1.0, hurried=False):
    """One place row @p text drawn as written by brush, as gray pixels (uint8, 255 paper, dark
    ink), cropped to its ink with a small margin.

    @p height is the size of one character in pixels: the height of a row, the width of a stack.
    @p fonts limits the faces (a list of Font, as from usable_fonts() or select_fonts()); the face
    is chosen among those that draw every character of @p text (or, when none does, each
    character in the first face that draws it; characters no face draws are left out).
    @p stack: True draws the characters one under the other, False in a row, None chooses (a
    stack one time in six). @p strength (0 to 1) scales the deformation. @p hurried draws the strokes
    as a hurried brush writes them (_hurried()): run together, tails drawn out, 萬 in running form.
    """
    rng = _py_rng(rng)
    np_rng = np.random.default_rng(rng.randrange(1 << 62))
    fonts = list(fonts) if fonts else usable_fonts()
    if stack is None:
        stack = len(text) > 1 and rng.random() < 1 / 6
    whole = [f for f in fonts if all(f.holds(c) for c in text)]
    glyphs = []
    if whole:
        font = rng.choices(whole, [f.weight for f in whole])[0]
        glyphs = [(_glyph(font, c, rng), c) for c in text]
    else:
        for c in text:
            font = next((f for f in fonts if f.holds(c)), None)
            if font is not None:
                glyphs.append((_glyph(font, c, rng), c))
    if not glyphs:
        return np.full((max(1, height), max(1, height)), 255, np.uint8)
    glyphs = [_hurried(g, c, rng, fonts) if hurried else g for g, c in glyphs]
    ink = _lay_out(glyphs, rng, stack, hurried)
    ink = _brush(ink, rng, np_rng, strength)
    rows = np.nonzero(ink.max(axis=1) > 0.08)[0]
    cols = np.nonzero(ink.max(axis=0) > 0.08)[0]
    if len(rows) and len(cols):
        pad = int(_DRAW_SIZE * rng.uniform(0.04, 0.15))
        top, bottom = max(0, rows[0] - pad), min(ink.shape[0], rows[-1] + 1 + pad)
        left, right = max(0, cols[0] - pad), min(ink.shape[1], cols[-1] + 1 + pad)
        ink = ink[top:bottom, left:right]
    # One character is about _DRAW_SIZE here: scale so that it is @p height.
    factor = max(1, height) / (_DRAW_SIZE * 1.05)
    out_w = max(1, int(round(ink.shape[1] * factor)))
    out_h = max(1, int(round(ink.shape[0] * factor)))
    ink = cv2.resize(ink, (out_w, out_h), interpolation=cv2.INTER_AREA if factor < 1
                     else cv2.INTER_LINEAR)
    tone = rng.uniform(0, 90)
    gray = 255 - ink * (255 - tone)
    return np.clip(gray + 0.5, 0, 255).astype(np.uint8)


def vocabulary(characters):
    """Every place row the reader takes (place::Words()): a place (十 百 千 拾 佰 仟 and then
    萬 億 万 亿, either part alone, or 個位 个位), then at most one unit, or a unit alone; only
    the words of @p characters' characters."""
    small = ["", "十", "百", "千", "拾", "佰", "仟"]
    groups = ["", "萬", "億", "万", "亿"]
    places = [s + g for s in small for g in groups if s + g] + ["個位", "个位"]
    units = [u for u, _ in UNITS]
    words = [p + u for p in places for u in [""] + units] + units
    return [w for w in words if all(c in characters for c in w)]


def ledger_rows(truth_path):
    """The place rows of a page read by hand (a file like ledger-pages/left-page.json): for each
    amount, the gray picture under its digit row's first digits, without the ink that ends near
    the crop's top (the digit row) or runs along its sides (ruling, the next column), and its
    place and unit."""
    import json
    with open(truth_path) as f:
        truth = json.load(f)
    page = cv2.imread(os.path.join(os.path.dirname(truth_path), truth["image"]),
                      cv2.IMREAD_GRAYSCALE)
    rows = []
    for amount in truth["amounts"]:
        x, y, w, h = amount["box"]
        x0, x1 = max(0, x - w // 10), min(page.shape[1], x + w + w // 8)
        y0, y1 = y + h, min(page.shape[0], y + h + h * 5 // 2)
        crop = page[y0:y1, x0:x1].copy()
        ink = (crop < cv2.threshold(crop, 0, 255, cv2.THRESH_BINARY + cv2.THRESH_OTSU)[0])
        count, labels, stats, _ = cv2.connectedComponentsWithStats(ink.astype(np.uint8), 8)
        paper = int(np.median(crop[~ink])) if (~ink).any() else 255
        erase = np.zeros(ink.shape, np.uint8)
        for i in range(1, count):
            bx, by, bw, bh, area = stats[i]
            touches_side = bx == 0 or bx + bw == crop.shape[1]
            if ((by == 0 and by + bh < crop.shape[0] * 3 // 10) or area < 12
                    or (touches_side and (bh > 5 * bw or bw > 5 * bh))):
                erase[labels == i] = 1
        crop[cv2.dilate(erase, np.ones((5, 5), np.uint8)) > 0] = paper
        rows.append((crop, amount["place"] + amount["unit"]))
    return rows


if __name__ == "__main__":
    # A sheet of samples: python3 placerows.py out.png [seed]
    import sys
    r = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    pieces = []
    for _ in range(24):
        t = random_place_row(r)
        img = render(t, r.randint(24, 64), r)
        pieces.append(img)
    width = max(p.shape[1] for p in pieces)
    sheet = np.full((sum(p.shape[0] + 6 for p in pieces), width), 200, np.uint8)
    y = 0
    for p in pieces:
        sheet[y:y + p.shape[0], :p.shape[1]] = p
        y += p.shape[0] + 6
    cv2.imwrite(sys.argv[1] if len(sys.argv) > 1 else "placerows.png", sheet)

# SPDX-License-Identifier: MIT
"""Trains the line model of the recogniser and exports it to ONNX.

Pictures are augmented raw, then prepared by the recogniser's own C++ code (lineprep), so the
model sees in training exactly what it sees in the program.
"""
import argparse
import copy
import csv
import json
import math
import os
import random
import sys
import time

import cv2
import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F
from PIL import Image, ImageDraw, ImageFont

import lineprep

DIGIT_GLYPHS = "〇〡〢〣〤〥〦〧〨〩"
HORIZONTAL_GLYPHS = {1: "一", 2: "二", 3: "三"}
FONT_CANDIDATES = [
    # One face a file: the faces of one collection draw these glyphs alike.
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", [3]),
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", [3]),
    ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", [3]),
    ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc", [3]),
    ("/usr/share/fonts/truetype/arphic/ukai.ttc", [3]),
    ("/usr/share/fonts/truetype/arphic/uming.ttc", [3]),
    ("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", [0]),
]


def log(*args):
    print(*args, flush=True)


# ---------------------------------------------------------------- data

def read_split(root, name):
    items = []
    with open(os.path.join(root, name + ".csv"), newline="") as f:
        for row in csv.DictReader(f):
            picture = cv2.imread(os.path.join(root, "images", row["image_name"]),
                                 cv2.IMREAD_UNCHANGED)
            if picture.ndim == 2:
                picture = cv2.cvtColor(picture, cv2.COLOR_GRAY2RGB)
            elif picture.shape[2] == 4:
                picture = cv2.cvtColor(picture, cv2.COLOR_BGRA2RGBA)
            else:
                picture = cv2.cvtColor(picture, cv2.COLOR_BGR2RGB)
            items.append((row["image_name"], picture, row["label"]))
    return items


def flatten_rgb(picture):
    """RGBA over white, as the C++ code composites it; augmentation works on RGB."""
    if picture.shape[2] == 3:
        return picture
    alpha = picture[:, :, 3:4].astype(np.float32) / 255
    rgb = picture[:, :, :3].astype(np.float32) * alpha + 255 * (1 - alpha)
    return np.clip(rgb + 0.5, 0, 255).astype(np.uint8)


def draws(font, glyph):
    """Whether @p font holds @p glyph: it draws it unlike a character it lacks."""
    missing = np.asarray(font.getmask("\ue000")).tobytes()
    return np.asarray(font.getmask(glyph)).tobytes() != missing


def usable_fonts():
    fonts = []
    for path, indices in FONT_CANDIDATES:
        if not os.path.exists(path):
            continue
        for index in indices:
            try:
                font = ImageFont.truetype(path, 48, index=index)
            except OSError:
                break
            if all(draws(font, g) and np.asarray(font.getmask(g)).max() > 0
                   for g in DIGIT_GLYPHS + "一二三"):
                fonts.append((path, index, font.getname()))
    return fonts


# Writing that is no numeral: the words and units written beside amounts in ledgers, and Latin
# letters. Nothing here is drawn like a digit's glyph: no 一二三 or 十, no strokes or circles
# (I, l, O, o, X and the like) or 文, drawn like 〩, which the model must read as digits.
OTHER_CHARACTERS = ("元圓角分厘毫兩錢斤擔石斗升尺寸丈里畝個件隻張本包箱桶瓶罐碗杯"
                    "收付支存借貸欠還買賣銀洋米麥布茶油鹽糖貨號記帳目總共計合日月年"
                    "東南西北天地人和信義利息價單店舖客商行貨")
OTHER_LATIN = "ABCDEFGHJKLMNPQRSTUVWYZabcdefghkmnpqrstuvwyz"


class Synth:
    """Lines of printed digits, written the way ledgers alternate 1 to 3; lines of other
    writing, which read as no digit; and digits with words beside them."""

    def __init__(self, fonts, rng):
        self.fonts = fonts
        self.rng = rng
        self.cache = {}

    def holds(self, font, glyph):
        key = (id(font), glyph)
        if key not in self.cache:
            self.cache[key] = draws(font, glyph)
        return self.cache[key]

    def font(self, which, size):
        key = (which, size)
        if key not in self.cache:
            path, index, _ = self.fonts[which]
            self.cache[key] = ImageFont.truetype(path, size, index=index)
        return self.cache[key]

    def other_word(self):
        rng = self.rng
        if rng.random() < 0.6:
            return [rng.choice(OTHER_CHARACTERS) for _ in range(rng.randint(1, 3))]
        return [rng.choice(OTHER_LATIN) for _ in range(rng.randint(2, 6))]

    def sample(self, negative=0.0, flanked=0.0):
        """A line and its digits: with probability @p negative a line of other writing (no
        digits), else digits, with probability @p flanked with a word before or after them."""
        rng = self.rng
        if rng.random() < negative:
            return self.draw([(g, False) for g in self.other_word()], [])
        length = rng.choice([1, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8])
        weights = [3, 3, 2, 2, 1, 1, 1, 1, 1, 1]  # ledgers are rich in 0 to 3
        digits = [rng.choices(range(10), weights)[0] for _ in range(length)]
        if length > 1 and digits[0] == 0:
            digits[0] = rng.randint(1, 9)
        alternate = rng.random() < 0.7
        glyphs = []
        previous_vertical = False
        for d in digits:
            if alternate and d in HORIZONTAL_GLYPHS and previous_vertical:
                glyphs.append(HORIZONTAL_GLYPHS[d])
                previous_vertical = False
            else:
                glyphs.append(DIGIT_GLYPHS[d])
                previous_vertical = d in HORIZONTAL_GLYPHS
        drawn = [(g, True) for g in glyphs]
        if rng.random() < flanked:
            word = [(g, False) for g in self.other_word()]
            drawn = word + drawn if rng.random() < 0.5 else drawn + word
        return self.draw(drawn, digits)

    def draw(self, drawn, digits):
        """The glyphs of @p drawn, (glyph, is a digit) pairs, printed on a line."""
        rng = self.rng
        length = len(drawn)
        size = rng.randint(36, 72)
        font = self.font(rng.randrange(len(self.fonts)), size)
        gap = rng.uniform(-0.2, 0.1) * size
        paper = np.array([rng.randint(170, 250), rng.randint(150, 235), rng.randint(100, 200)])
        ink = rng.randint(0, 70)
        width = int(size * (length + 1) * 1.3) + 20
        height = int(size * 1.8)
        canvas = Image.new("L", (width, height), 0)
        draw = ImageDraw.Draw(canvas)
        x = rng.uniform(0.1, 0.5) * size
        for g, is_digit in drawn:
            # A font that lacks a character draws the other writing in the first font.
            face = font if is_digit or self.holds(font, g) else self.font(0, size)
            y = height / 2 - size / 2 - size * 0.1 + rng.uniform(-0.08, 0.08) * size
            draw.text((x, y), g, fill=255, font=face)
            box = face.getbbox(g)
            advance = box[2] - box[0] if box[2] > box[0] else size * 0.6
            x += advance + gap + rng.uniform(-0.05, 0.05) * size
        coverage = np.asarray(canvas, dtype=np.float32) / 255
        used = np.nonzero(coverage.max(axis=0) > 0)[0]
        if len(used):
            right = min(width, int(used[-1] + rng.uniform(0.1, 0.5) * size))
            coverage = coverage[:, :max(right, 8)]
        rgb = paper[None, None, :] * (1 - coverage[:, :, None]) + ink * coverage[:, :, None]
        return np.clip(rgb, 0, 255).astype(np.uint8), "".join(str(d) for d in digits)


# ---------------------------------------------------------------- collaged lines

class Collage:
    """Lines put together from glyphs cut out of the training lines at the line model's own
    alignment (glyphcuts.py), with what ledgers hold and the model finds hard drawn more often
    than it occurs: runs of one digit, runs of 〇, and 1 to 3 alternating with 〡〢〣."""

    def __init__(self, cuts_path, lines, rng):
        self.rng = rng
        self.glyphs = {d: [] for d in range(10)}
        pictures = {name: picture for name, picture, _ in lines}
        with open(cuts_path, newline="") as f:
            for row in csv.DictReader(f):
                picture = pictures.get(row["image_name"])
                if picture is None:
                    continue  # not one of this training's lines
                rgb = flatten_rgb(picture)
                paper = np.median(rgb.reshape(-1, 3), axis=0).astype(np.float32)
                cuts = [int(v) for v in row["cuts"].split()]
                for i, d in enumerate(row["label"]):
                    piece = rgb[:, cuts[i]:max(cuts[i + 1], cuts[i] + 1)]
                    self.glyphs[int(d)].append((piece, paper, row["label"][max(i - 1, 0):i]))
        self.size = sum(len(v) for v in self.glyphs.values())

    def digits(self):
        rng = self.rng
        length = rng.choice([2, 3, 4, 4, 5, 5, 6, 6, 7, 8, 9])
        kind = rng.random()
        if kind < 0.3:
            # A run of one digit inside a number.
            run = rng.choice([0, 0, 1, 2, 3, rng.randrange(10)])
            start = rng.randrange(length)
            count = rng.randint(2, 4)
            digits = [rng.randrange(10) for _ in range(length)]
            digits[start:start + count] = [run] * min(count, length - start)
        elif kind < 0.5:
            # 1 to 3 alternating, as ledgers write them.
            digits = [rng.choice([1, 2, 3, 1, 2, 3, 0, rng.randrange(10)]) for _ in range(length)]
        else:
            digits = [rng.randrange(10) for _ in range(length)]
        if digits[0] == 0:
            digits[0] = rng.randint(1, 9)
        return digits

    def sample(self):
        rng = self.rng
        digits = self.digits()
        height = rng.randint(80, 110)
        paper = np.array([rng.randint(190, 245), rng.randint(175, 235), rng.randint(130, 205)],
                         dtype=np.float32)
        pieces = []
        for d in digits:
            if not self.glyphs[d]:
                return None
            piece, own_paper, _ = rng.choice(self.glyphs[d])
            h, w = piece.shape[:2]
            scaled = cv2.resize(piece, (max(1, int(w * height / h * rng.uniform(0.9, 1.1))), height),
                                interpolation=cv2.INTER_AREA).astype(np.float32)
            pieces.append(np.clip(scaled / np.maximum(own_paper, 1) * paper, 0, 255))
        margin = np.ones((height, rng.randint(2, 12), 3), np.float32) * paper
        line = np.concatenate([margin] + pieces + [margin.copy()], axis=1)
        return line.astype(np.uint8), "".join(str(d) for d in digits)


# ---------------------------------------------------------------- augmentation

def augment(picture, rng, strength=1.0):
    """Brush, paper and scan: ink thickness, affine, elastic, blur, ruling, contrast, noise."""
    img = picture.astype(np.float32)
    h, w = img.shape[:2]
    scale = max(h, 1) / 90.0

    if rng.random() < 0.4:
        k = max(1, int(round(rng.uniform(1, 3) * scale)))
        kernel = np.ones((k, k), np.uint8)
        img = cv2.erode(img, kernel) if rng.random() < 0.5 else cv2.dilate(img, kernel)

    if rng.random() < 0.8 * strength:
        angle = rng.uniform(-4, 4)
        shear = rng.uniform(-0.25, 0.25)
        sx = rng.uniform(0.8, 1.2)
        sy = rng.uniform(0.85, 1.15)
        c = np.array([w / 2, h / 2])
        a = math.radians(angle)
        rot = np.array([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]])
        m = rot @ np.array([[sx, shear], [0, sy]])
        new_w = int(abs(m[0, 0]) * w + abs(m[0, 1]) * h)
        new_h = int(abs(m[1, 0]) * w + abs(m[1, 1]) * h)
        offset = np.array([new_w / 2, new_h / 2]) - m @ c
        affine = np.hstack([m, offset[:, None]]).astype(np.float32)
        img = cv2.warpAffine(img, affine, (max(new_w, 4), max(new_h, 4)),
                             flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)
        h, w = img.shape[:2]

    if rng.random() < 0.4 * strength:
        alpha = rng.uniform(1.5, 4.0) * scale
        sigma = rng.uniform(4, 8) * scale
        dx = cv2.GaussianBlur(np.float32(np.random.RandomState(rng.randrange(1 << 30))
                                         .uniform(-1, 1, (h, w))), (0, 0), sigma) * alpha * sigma
        dy = cv2.GaussianBlur(np.float32(np.random.RandomState(rng.randrange(1 << 30))
                                         .uniform(-1, 1, (h, w))), (0, 0), sigma) * alpha * sigma
        xs, ys = np.meshgrid(np.arange(w, dtype=np.float32), np.arange(h, dtype=np.float32))
        img = cv2.remap(img, xs + dx, ys + dy, cv2.INTER_LINEAR,
                        borderMode=cv2.BORDER_REPLICATE)

    if rng.random() < 0.5:
        # Margins: more paper, or a little cut away.
        top, bottom, left, right = [int(rng.uniform(-0.04, 0.3) * h) for _ in range(4)]
        img = cv2.copyMakeBorder(img, max(top, 0), max(bottom, 0), max(left, 0), max(right, 0),
                                 cv2.BORDER_REFLECT)
        hh, ww = img.shape[:2]
        img = img[max(-top, 0):hh - max(-bottom, 0), max(-left, 0):ww - max(-right, 0)]
        h, w = img.shape[:2]

    if rng.random() < 0.15:
        # A ruling line along the top or bottom edge.
        y = rng.randint(0, max(1, h // 12)) if rng.random() < 0.5 else h - 1 - rng.randint(0, max(1, h // 12))
        thickness = max(1, int(rng.uniform(1, 3) * scale))
        tone = rng.uniform(20, 120)
        cv2.line(img, (0, y), (w - 1, y), (tone, tone * 0.9, tone * 0.8), thickness)

    if rng.random() < 0.5:
        sigma = rng.uniform(0.3, 1.6) * scale
        img = cv2.GaussianBlur(img, (0, 0), sigma)

    if rng.random() < 0.7:
        gain = rng.uniform(0.6, 1.3)
        bias = rng.uniform(-40, 40)
        img = (img - 128) * gain + 128 + bias
        if rng.random() < 0.3:
            # Uneven light across the page.
            ramp = np.linspace(rng.uniform(-40, 40), rng.uniform(-40, 40), w, dtype=np.float32)
            img = img + ramp[None, :, None]

    if rng.random() < 0.5:
        img = img + np.random.RandomState(rng.randrange(1 << 30)).normal(
            0, rng.uniform(2, 12), img.shape).astype(np.float32)

    img = np.clip(img, 0, 255).astype(np.uint8)
    img = capture_defects(img, rng)
    if rng.random() < 0.3:
        quality = rng.randint(30, 90)
        ok, data = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, quality])
        if ok:
            img = cv2.imdecode(data, cv2.IMREAD_UNCHANGED)
    # The scan's size: sometimes small.
    h, w = img.shape[:2]
    if rng.random() < 0.3:
        # Small, down to a line 12 pixels high.
        factor = rng.uniform(max(0.35, 12 / h), 1.0) if rng.random() < 0.7 else \
            rng.uniform(12, 18) / h
        img = cv2.resize(img, (max(4, int(w * factor)), max(4, int(h * factor))),
                         interpolation=cv2.INTER_AREA)
    return img


def capture_defects(img, rng):
    """A line photographed badly: turned by up to 15 degrees, a ruling line through the row,
    cut a little too tight, or light on dark."""
    h, w = img.shape[:2]
    paper = tuple(float(v) for v in np.median(img.reshape(-1, img.shape[2]), axis=0))
    if rng.random() < 0.2:
        angle = rng.uniform(-15, 15)
        m = cv2.getRotationMatrix2D((w / 2, h / 2), angle, 1.0)
        c, s = abs(m[0, 0]), abs(m[0, 1])
        new_w, new_h = int(w * c + h * s), int(w * s + h * c)
        m[0, 2] += new_w / 2 - w / 2
        m[1, 2] += new_h / 2 - h / 2
        img = cv2.warpAffine(img, m, (max(new_w, 4), max(new_h, 4)), flags=cv2.INTER_LINEAR,
                             borderMode=cv2.BORDER_CONSTANT, borderValue=paper)
        h, w = img.shape[:2]
    if rng.random() < 0.1:
        # A ruling line through the row, level or a little off.
        y0 = int(rng.uniform(0.2, 0.8) * h)
        y1 = y0 + int(rng.uniform(-0.05, 0.05) * w)
        thickness = max(1, int(rng.uniform(0.01, 0.05) * h))
        tone = rng.uniform(20, 140)
        cv2.line(img, (0, y0), (w - 1, y1), (tone, tone * 0.9, tone * 0.8), thickness)
    if rng.random() < 0.15:
        # Cut too tight: a little of the glyphs lost at one edge.
        cut = max(1, int(rng.uniform(0.02, 0.08) * h))
        side = rng.randrange(4)
        if side == 0:
            img = img[cut:]
        elif side == 1:
            img = img[:h - cut]
        elif side == 2:
            img = img[:, min(cut, w - 4):]
        else:
            img = img[:, :max(w - cut, 4)]
    if rng.random() < 0.05:
        img = 255 - img
    return img


# ---------------------------------------------------------------- model

def block(cin, cout, kernel=3, padding=1):
    return nn.Sequential(nn.Conv2d(cin, cout, kernel, padding=padding, bias=False),
                         nn.BatchNorm2d(cout), nn.ReLU(inplace=True))


class Temporal(nn.Module):
    def __init__(self, channels, kernel, dropout):
        super().__init__()
        self.conv = nn.Conv2d(channels, channels, (1, kernel), padding=(0, kernel // 2),
                              bias=False)
        self.norm = nn.BatchNorm2d(channels)
        self.drop = nn.Dropout(dropout)

    def forward(self, x):
        return x + self.drop(F.relu(self.norm(self.conv(x))))


class LineModel(nn.Module):
    """Convolutions only: 32 x 192 in, 11 classes x 48 frames out."""

    def __init__(self, width=1.0, dropout=0.15):
        super().__init__()
        c = [int(v * width) for v in (32, 64, 96, 128, 192)]
        self.features = nn.Sequential(
            block(1, c[0]), nn.MaxPool2d(2),                    # 16 x 96
            block(c[0], c[1]), nn.MaxPool2d(2),                 # 8 x 48
            block(c[1], c[2]), block(c[2], c[2]), nn.MaxPool2d((2, 1)),  # 4 x 48
            block(c[2], c[3]), block(c[3], c[3]), nn.MaxPool2d((2, 1)),  # 2 x 48
            block(c[3], c[4], kernel=(2, 3), padding=(0, 1)),   # 1 x 48
        )
        self.temporal = nn.Sequential(Temporal(c[4], 5, dropout), Temporal(c[4], 5, dropout))
        self.drop = nn.Dropout(dropout)
        self.classify = nn.Conv2d(c[4], 11, 1)

    def forward(self, x):
        return self.classify(self.drop(self.temporal(self.features(x))))  # N x 11 x 1 x T


def decode(logits):
    """Greedy CTC over N x 11 x 1 x T logits, as the C++ decoder does."""
    best = logits[:, :, 0, :].argmax(dim=1).cpu().numpy()
    out = []
    for row in best:
        digits = []
        previous = 0
        for k in row:
            if k != 0 and k != previous:
                digits.append(str(k - 1))
            previous = k
        out.append("".join(digits))
    return out


def edit_distance(a, b):
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
    return row[len(b)]


def figures(predictions, labels):
    cer = sum(edit_distance(p, t) / len(t) for p, t in zip(predictions, labels)) / len(labels)
    acc = sum(p == t for p, t in zip(predictions, labels)) / len(labels)
    return cer, acc


OTHER_WRITING_SEED = 424242


def other_writing(prep, fonts, seed, count=200):
    """Lines of other writing, drawn apart from the training's, prepared for the model: to see
    how many a model reads as none."""
    synth = Synth(fonts, random.Random(seed))
    return prepared_tensor(prep, [augment(synth.sample(1.0)[0], synth.rng, 0.5)
                                  for _ in range(count)])


def none_share(model, inputs):
    """The share of @p inputs in which the model reads no digit."""
    if inputs is None:
        return float("nan")
    model.eval()
    with torch.no_grad():
        predictions = decode(torch.cat([model(inputs[i:i + 64]) for i in range(0, len(inputs), 64)]))
    return sum(p == "" for p in predictions) / len(predictions)


def prepared_tensor(prep, pictures):
    batch = np.zeros((len(pictures), 1, lineprep.HEIGHT, lineprep.WIDTH), dtype=np.float32)
    for i, p in enumerate(pictures):
        out, _ = prep.prepare(p)
        if out is not None:
            batch[i, 0] = lineprep.to_tensor_values(out)
    return torch.from_numpy(batch)


def evaluate(model, val_inputs, labels):
    model.eval()
    with torch.no_grad():
        logits = torch.cat([model(val_inputs[i:i + 64]) for i in range(0, len(val_inputs), 64)])
    predictions = decode(logits)
    return figures(predictions, labels), predictions, logits


# ---------------------------------------------------------------- export

def export_onnx(model, path):
    """Opset 11, with shared constants copied so that no Identity node is left."""
    import onnx
    from onnx import numpy_helper
    model.eval()
    dummy = torch.zeros(1, 1, lineprep.HEIGHT, lineprep.WIDTH)
    tmp = path + ".tmp"
    torch.onnx.export(model, dummy, tmp, opset_version=11, input_names=["line"],
                      output_names=["logits"], do_constant_folding=True)
    graph_model = onnx.load(tmp)
    graph = graph_model.graph
    initializers = {i.name: i for i in graph.initializer}
    kept = []
    for node in graph.node:
        if node.op_type == "Identity" and node.input[0] in initializers:
            copy = numpy_helper.from_array(numpy_helper.to_array(initializers[node.input[0]]),
                                           node.output[0])
            graph.initializer.append(copy)
            initializers[copy.name] = copy
        else:
            kept.append(node)
    del graph.node[:]
    graph.node.extend(kept)
    onnx.checker.check_model(graph_model)
    onnx.save(graph_model, path)
    os.remove(tmp)
    for node in graph.node:
        if node.op_type == "Identity":
            raise RuntimeError("an Identity node is left in the exported model")


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--lib", required=True, help="the line preparation's shared library")
    parser.add_argument("--out", required=True, help="directory for the model and its figures")
    parser.add_argument("--fixtures", help="directory for the test fixtures")
    parser.add_argument("--steps", type=int, default=6000)
    parser.add_argument("--batch", type=int, default=16)
    parser.add_argument("--width", type=float, default=0.75, help="channels, as a share")
    parser.add_argument("--lr", type=float, default=2e-3)
    parser.add_argument("--stop-after", type=int, default=0,
                        help="stop after this step, the schedule still counted for --steps")
    parser.add_argument("--synthetic", type=float, default=0.3,
                        help="share of synthetic lines in a batch")
    parser.add_argument("--negative", type=float, default=0.15,
                        help="share of the synthetic lines that hold other writing and no digit")
    # Tried at 0.2: the model then dropped the last digit of many ledger lines.
    parser.add_argument("--flanked", type=float, default=0.0,
                        help="share of the synthetic digit lines with a word beside the digits")
    parser.add_argument("--collage", type=float, default=0.0,
                        help="share of lines collaged from glyphs cut out of the training lines")
    parser.add_argument("--cuts", help="the glyph cuts of the ledger lines (glyphcuts.py)")
    parser.add_argument("--folds", type=int, default=0,
                        help="cross-validation: hold out one of this many folds of train and "
                             "val together (fold 0 is val, the others split train)")
    parser.add_argument("--fold", type=int, default=0)
    parser.add_argument("--every-line", action="store_true",
                        help="train on train and val together, no line held out (the model "
                             "shipped, its recipe judged by the folds); its figures are then "
                             "on val, which it trained on")
    parser.add_argument("--select", choices=("best", "last"), default="best",
                        help="keep the step that reads the held-out lines best, or the last")
    parser.add_argument("--eval-every", type=int, default=250)
    parser.add_argument("--save-from", type=int, default=1000,
                        help="export every better model from this step on, not only the last")
    parser.add_argument("--log-every", type=int, default=50)
    parser.add_argument("--seed", type=int, default=20261215)
    parser.add_argument("--threads", type=int, default=1,
                        help="one thread keeps pace best on a shared machine")
    parser.add_argument("--ema", type=float, default=0.0,
                        help="keep, and export, the running mean of the weights with this decay "
                             "a step (0: the weights as trained)")
    args = parser.parse_args()

    started = time.time()
    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    rng = random.Random(args.seed)
    cv2.setNumThreads(1)
    cv2.setRNGSeed(args.seed)

    prep = lineprep.LinePrep(args.lib)
    train, val = fold_split(args.data, args.folds, args.fold)
    if args.every_line:
        train, val = train + val, val
    collage = Collage(args.cuts, train, rng) if args.collage > 0 else None
    if collage is not None:
        log(f"glyphs to collage: {collage.size}")
    fonts = usable_fonts()
    log("fonts with every glyph:", ", ".join(f"{n[0]} {n[1]}" for _, _, n in fonts))
    synth = Synth(fonts, rng) if fonts else None
    val_inputs = prepared_tensor(prep, [p for _, p, _ in val])
    val_labels = [t for _, _, t in val]
    others = other_writing(prep, fonts, OTHER_WRITING_SEED) if fonts else None

    model = LineModel(width=args.width)
    parameters = sum(p.numel() for p in model.parameters())
    log(f"parameters: {parameters}, train {len(train)}, val {len(val)}, steps {args.steps}")
    optimiser = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-2)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=args.lr,
                                                   total_steps=args.steps, pct_start=0.15)
    ctc = nn.CTCLoss(blank=0, zero_infinity=True)
    best = (math.inf, -1.0)
    best_state = None
    best_step = 0
    running = 0.0
    averaged = None  # the running mean of the weights (--ema)
    for step in range(1, args.steps + 1):
        if args.stop_after and step > args.stop_after:
            break
        model.train()
        pictures, labels = [], []
        for _ in range(args.batch):
            source = rng.random()
            collaged = None
            if collage is not None and args.synthetic <= source < args.synthetic + args.collage:
                collaged = collage.sample()
            if synth is not None and source < args.synthetic:
                picture, label = synth.sample(args.negative, args.flanked)
                picture = augment(picture, rng, 1.0)
            elif collaged is not None:
                picture, label = collaged
                picture = augment(picture, rng, 1.0)
            else:
                _, picture, label = train[rng.randrange(len(train))]
                picture = augment(flatten_rgb(picture), rng, 1.0) if rng.random() < 0.85 \
                    else picture
            out, _ = prep.prepare(picture)
            if out is None:
                continue
            pictures.append(lineprep.to_tensor_values(out))
            labels.append(label)
        x = torch.from_numpy(np.stack(pictures)[:, None])
        logits = model(x)[:, :, 0, :]  # N x 11 x T
        log_probs = F.log_softmax(logits, dim=1).permute(2, 0, 1)  # T x N x 11
        targets = torch.tensor([int(c) + 1 for t in labels for c in t], dtype=torch.long)
        target_lengths = torch.tensor([len(t) for t in labels], dtype=torch.long)
        input_lengths = torch.full((len(labels),), log_probs.shape[0], dtype=torch.long)
        loss = ctc(log_probs, targets, input_lengths, target_lengths)
        optimiser.zero_grad()
        loss.backward()
        nn.utils.clip_grad_norm_(model.parameters(), 5.0)
        optimiser.step()
        schedule.step()
        if args.ema > 0:
            if averaged is None:
                averaged = copy.deepcopy(model)
            with torch.no_grad():
                for mean, weight in zip(averaged.parameters(), model.parameters()):
                    mean.mul_(args.ema).add_(weight, alpha=1 - args.ema)
                for mean, buffer in zip(averaged.buffers(), model.buffers()):
                    mean.copy_(buffer)
        running = 0.98 * running + 0.02 * loss.item() if step > 1 else loss.item()
        if step % args.log_every == 0:
            log(f"step {step} loss {running:.4f} lr {schedule.get_last_lr()[0]:.2e} "
                f"{time.time() - started:.0f}s")
        if step % args.eval_every == 0 or step == args.steps or step == args.stop_after:
            (cer, acc), _, _ = evaluate(model, val_inputs, val_labels)
            log(f"step {step} val CER {cer:.4f} seq acc {acc:.4f}"
                f" other writing read as none {none_share(model, others):.3f}")
            if args.select == "best" and (cer, -acc) < (best[0], -best[1]):
                best = (cer, acc)
                best_step = step
                best_state = {k: v.clone() for k, v in model.state_dict().items()}
                if step >= args.save_from and step not in (args.steps, args.stop_after):
                    save(model, args, prep, val, val_inputs, val_labels, fonts, parameters,
                         step, started, final=False, others=others)
            sys.stdout.flush()

    if averaged is not None:
        model = averaged
    if best_state is not None:
        model.load_state_dict(best_state)
    else:
        best_step = min(step, args.stop_after or args.steps)
    save(model, args, prep, val, val_inputs, val_labels, fonts, parameters, best_step, started,
         final=True, others=others)


def save(model, args, prep, val, val_inputs, val_labels, fonts, parameters, step, started,
         final, others=None):
    """Exports the model with its figures (and the test fixtures) into args.out."""
    (cer, acc), predictions, logits = evaluate(model, val_inputs, val_labels)
    elapsed = time.time() - started
    os.makedirs(args.out, exist_ok=True)
    onnx_path = os.path.join(args.out, "suzhou-lines.onnx")
    export_onnx(model, onnx_path)
    torch.save(model.state_dict(), os.path.join(args.out, "suzhou-lines.pt"))
    summary = {
        "val_cer": round(cer, 4), "val_sequence_accuracy": round(acc, 4),
        "val_images": len(val_labels), "other_writing_read_as_none": round(none_share(model, others), 3),
        "selected_step": step, "steps": args.steps, "folds": args.folds, "fold": args.fold,
        "held_out": "none (val trained on)" if args.every_line
        else "val" if args.folds == 0 or args.fold == 0 else f"fold {args.fold}",
        "collage_share": args.collage,
        "stopped_after": args.stop_after or args.steps, "finished": final, "batch": args.batch, "synthetic_share": args.synthetic,
        "negative_share": args.negative, "flanked_share": args.flanked,
        "seed": args.seed, "ema": args.ema, "width": args.width, "parameters": parameters, "seconds": round(elapsed),
        "fonts": ", ".join(f"{n[0]} {n[1]}" for _, _, n in fonts),
    }
    with open(os.path.join(args.out, "suzhou-lines.txt"), "w") as f:
        f.write("The line model suzhou-lines.onnx, made by scripts/train-recognizer.sh\n")
        for k, v in summary.items():
            f.write(f"{k}: {v}\n")
    log(json.dumps(summary))
    log(f"validation: CER {cer:.4f}, sequence accuracy {acc:.4f}, {len(val_labels)} lines")
    if final:
        for (name, _, label), p in zip(val, predictions):
            if p != label:
                log(f"  {name}: {label} read as {p}")
    if final:
        write_held_out(args.out, prep, val, logits)
    if args.fixtures:
        write_fixtures(args.fixtures, prep, val, logits)


def fold_split(root, folds, fold):
    """The training lines and the held-out lines: without folds, train and val; with folds,
    fold 0 holds out val, and folds 1 to folds - 1 each hold out their share of train, the
    rest and val then being trained on."""
    train = read_split(root, "train")
    val = read_split(root, "val")
    if folds <= 1 or fold == 0:
        return train, val
    order = list(range(len(train)))
    random.Random(20261216).shuffle(order)
    held = set(order[fold - 1::folds - 1])
    return ([t for i, t in enumerate(train) if i not in held] + val,
            [t for i, t in enumerate(train) if i in held])


def write_held_out(directory, prep, held_out, logits):
    """The held-out lines' names, labels and crop geometry, and the model's output for them,
    for the calibration of the line confidence."""
    with open(os.path.join(directory, "held-out.csv"), "w") as f:
        f.write("image_name,label,geometry\n")
        for name, picture, label in held_out:
            _, geometry = prep.prepare(picture)
            f.write(f"{name},{label}," + " ".join(str(int(v)) for v in geometry) + "\n")
    logits[:, :, 0, :].numpy().astype("<f4").tofile(os.path.join(directory, "held-out.f32"))


def write_fixtures(directory, prep, val, logits):
    """What this script computed for the first validation lines: the prepared input (PNG) and
    the crop geometry, and the model's logits, for the C++ tests to compare against."""
    os.makedirs(directory, exist_ok=True)
    chosen = list(range(0, len(val), 8))
    rows = []
    for i in chosen:
        name, picture, label = val[i]
        out, geometry = prep.prepare(picture)
        stem = os.path.splitext(name)[0]
        cv2.imwrite(os.path.join(directory, f"prepared-{stem}.png"), out)
        rows.append(f"{name},{label}," + " ".join(str(int(v)) for v in geometry))
    with open(os.path.join(directory, "prepared.csv"), "w") as f:
        f.write("image_name,label,geometry\n" + "\n".join(rows) + "\n")
    chosen_logits = logits[chosen, :, 0, :].numpy().astype("<f4")  # n x 11 x T
    chosen_logits.tofile(os.path.join(directory, "logits.f32"))


if __name__ == "__main__":
    main()

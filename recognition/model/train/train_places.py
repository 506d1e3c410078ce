# SPDX-License-Identifier: MIT
"""Trains the place model (the place row under an amount's first digit: 十萬元, 千兩 …) and
exports it to ONNX.

Rows are drawn by placerows.py, augmented raw, then prepared by the reader's own C++ code
(a stack laid out as a row, then the line preparation) through lineprep.PlacePrep, so the model
sees in training exactly what it sees in the program; its characters come from the same library.
Rows of digits and of other writing are drawn too, read as nothing.
"""
import argparse
import collections
import json
import math
import os
import random
import time

import cv2
import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

import lineprep
import placerows
import train as lines

# Seeds of the rows the model is judged on, apart from the training's.
VALIDATION_SEED = 7001
TEST_SEED = 9103
FIXTURE_SEED = 5309


def log(*args):
    print(*args, flush=True)


class PlaceModel(nn.Module):
    """The line model's shape, narrower: 32 x 192 in, the place classes x 48 frames out."""

    def __init__(self, classes, channels=(12, 24, 40, 56, 80), temporal_kernel=3, dropout=0.1):
        super().__init__()
        c = channels
        block = lines.block
        self.features = nn.Sequential(
            block(1, c[0]), nn.MaxPool2d(2),                    # 16 x 96
            block(c[0], c[1]), nn.MaxPool2d(2),                 # 8 x 48
            block(c[1], c[2]), block(c[2], c[2]), nn.MaxPool2d((2, 1)),  # 4 x 48
            block(c[2], c[3]), block(c[3], c[3]), nn.MaxPool2d((2, 1)),  # 2 x 48
            block(c[3], c[4], kernel=(2, 3), padding=(0, 1)),   # 1 x 48
        )
        self.temporal = nn.Sequential(lines.Temporal(c[4], temporal_kernel, dropout),
                                      lines.Temporal(c[4], temporal_kernel, dropout))
        self.drop = nn.Dropout(dropout)
        self.classify = nn.Conv2d(c[4], classes, 1)

    def forward(self, x):
        return self.classify(self.drop(self.temporal(self.features(x))))  # N x C x 1 x T


# ---------------------------------------------------------------- rows

def colour(gray, rng):
    """A gray row (255 paper) on paper of some colour, in ink of some colour, as RGB, with a
    margin of paper: the augmentation's warps repeat the edge pixels, which must be paper."""
    margin = int(min(gray.shape) * rng.uniform(0.05, 0.2)) + 2
    gray = np.pad(gray, margin, constant_values=255)
    paper = np.array([rng.randint(170, 250), rng.randint(150, 235), rng.randint(100, 200)],
                     np.float32)
    ink = np.array([rng.randint(0, 70)] * 3, np.float32)
    if rng.random() < 0.15:
        ink = np.array([rng.randint(60, 160), rng.randint(0, 50), rng.randint(0, 50)], np.float32)
    share = gray.astype(np.float32)[:, :, None] / 255
    return np.clip(ink + (paper - ink) * share, 0, 255).astype(np.uint8)


class Rows:
    """Place rows, and rows that are none (digits, other writing), for one seed."""

    def __init__(self, seed, fonts, digit_rows, negative, stack=None, reuse=0.0):
        self.rng = random.Random(seed)
        self.fonts = fonts
        self.digit_rows = digit_rows
        self.negative = negative
        self.stack = stack
        # Drawing a row costs more than augmenting it: with probability reuse, a row drawn
        # lately is augmented anew instead.
        self.reuse = reuse
        self.drawn = collections.deque(maxlen=64)

    def draw(self, make_text, kind):
        """A gray row of text from make_text(), or one drawn lately, with its text."""
        rng = self.rng
        if self.drawn and rng.random() < self.reuse:
            stored = [d for d in self.drawn if d[2] == kind]
            if stored:
                return rng.choice(stored)[:2]
        text = make_text(rng)
        gray = placerows.render(text, rng.randint(18, 64), rng, self.fonts, self.stack, 0.7)
        if self.reuse:
            self.drawn.append((gray, text, kind))
        return gray, text

    def sample(self):
        """(RGB picture, text, what it is: "place", "digits" or "other")."""
        rng = self.rng
        if rng.random() < self.negative:
            if self.digit_rows and rng.random() < 0.5:
                picture = lines.flatten_rgb(rng.choice(self.digit_rows))
                return lines.augment(picture, rng, 0.8), "", "digits"
            gray, _ = self.draw(placerows.random_other_row, "other")
            return lines.augment(colour(gray, rng), rng, 0.6), "", "other"
        gray, text = self.draw(placerows.random_place_row, "place")
        return lines.augment(colour(gray, rng), rng, 0.6), text, "place"


class Stream(torch.utils.data.IterableDataset):
    """Prepared training rows without end; each loader worker draws from its own seed."""

    def __init__(self, library, seed, fonts, digit_rows, negative, characters):
        super().__init__()
        self.library = library
        self.seed = seed
        self.fonts = fonts
        self.digit_rows = digit_rows
        self.negative = negative
        self.index = {c: i + 1 for i, c in enumerate(characters)}

    def __iter__(self):
        info = torch.utils.data.get_worker_info()
        worker = info.id if info is not None else 0
        prep = lineprep.PlacePrep(self.library)
        rows = Rows(self.seed * 100 + worker, self.fonts, self.digit_rows, self.negative,
                    reuse=0.6)
        cv2.setNumThreads(1)
        while True:
            picture, text, _ = rows.sample()
            out, _ = prep.prepare(picture)
            if out is None:
                continue
            yield (lineprep.to_tensor_values(out)[None],
                   torch.tensor([self.index[c] for c in text], dtype=torch.long))


def collate(items):
    x = torch.from_numpy(np.stack([i[0] for i in items]))
    targets = [i[1] for i in items]
    return x, torch.cat(targets), torch.tensor([len(t) for t in targets], dtype=torch.long)


def held_out_set(prep, seed, fonts, digit_rows, count, negative, stack=None):
    """@p count prepared rows drawn from @p seed: (inputs, texts, kinds, fonts' names)."""
    rows = Rows(seed, fonts, digit_rows, negative, stack)
    inputs, texts, kinds = [], [], []
    while len(inputs) < count:
        picture, text, kind = rows.sample()
        out, _ = prep.prepare(picture)
        if out is None:
            continue
        inputs.append(lineprep.to_tensor_values(out)[None])
        texts.append(text)
        kinds.append(kind)
    return torch.from_numpy(np.stack(inputs)), texts, kinds


def read_all(model, prep, inputs):
    """The reader's texts for @p inputs (ReadPlaceOutput() through the library)."""
    model.eval()
    with torch.no_grad():
        logits = torch.cat([model(inputs[i:i + 128]) for i in range(0, len(inputs), 128)])
    return [prep.read(row[:, 0, :].numpy())[0] for row in logits]


def scores(texts, read, kinds):
    """Exact-row accuracy on place rows, and the share of other rows read as nothing."""
    places = [(t, r) for t, r, k in zip(texts, read, kinds) if k == "place"]
    others = [r for r, k in zip(read, kinds) if k != "place"]
    exact = sum(t == r for t, r in places) / max(1, len(places))
    empty = sum(r == "" for r in others) / max(1, len(others))
    return exact, empty


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True, help="the line data (digit rows as negatives)")
    parser.add_argument("--lib", required=True, help="the preparation's shared library")
    parser.add_argument("--out", required=True, help="directory for the model and its figures")
    parser.add_argument("--fixtures", help="directory for the test fixtures")
    parser.add_argument("--steps", type=int, default=1200)
    parser.add_argument("--batch", type=int, default=24)
    parser.add_argument("--lr", type=float, default=3e-3)
    parser.add_argument("--negative", type=float, default=0.3,
                        help="share of the rows that are no place row")
    parser.add_argument("--held-out-font", default="TW-Kai",
                        help="a face left out of training, to judge the model on a face unseen")
    parser.add_argument("--eval-every", type=int, default=200)
    parser.add_argument("--seed", type=int, default=20261216)
    parser.add_argument("--workers", type=int, default=1,
                        help="processes drawing rows beside the one that trains")
    args = parser.parse_args()

    started = time.time()
    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.manual_seed(args.seed)
    torch.set_num_threads(1)
    cv2.setNumThreads(1)

    prep = lineprep.PlacePrep(args.lib)
    characters = prep.characters
    missing = set(placerows.CHARACTERS) - set(characters)
    if missing:
        raise RuntimeError("the rows hold characters the model has no class for: "
                           + "".join(sorted(missing)))
    fonts = placerows.usable_fonts()
    held_out = placerows.select_fonts([args.held_out_font]) if args.held_out_font else []
    train_fonts = [f for f in fonts if f not in held_out]
    log("training faces:", ", ".join(f.name for f in train_fonts))
    log("held-out faces:", ", ".join(f.name for f in held_out) or "none")
    train_digits = [p for _, p, _ in lines.read_split(args.data, "train")]
    val_digits = [p for _, p, _ in lines.read_split(args.data, "val")]

    val_inputs, val_texts, val_kinds = held_out_set(prep, VALIDATION_SEED, train_fonts,
                                                    val_digits, 300, 0.3)

    classes = len(characters) + 1
    model = PlaceModel(classes)
    parameters = sum(p.numel() for p in model.parameters())
    log(f"classes {classes}, parameters {parameters}, steps {args.steps}, batch {args.batch}")
    loader = torch.utils.data.DataLoader(
        Stream(args.lib, args.seed, train_fonts, train_digits, args.negative, characters),
        batch_size=args.batch, collate_fn=collate, num_workers=args.workers,
        prefetch_factor=4 if args.workers else None,
        persistent_workers=bool(args.workers))
    optimiser = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-2)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=args.lr,
                                                   total_steps=args.steps, pct_start=0.1)
    ctc = nn.CTCLoss(blank=0, zero_infinity=True)
    best, best_state, best_step = (-1.0, -1.0), None, 0
    running = 0.0
    batches = iter(loader)
    for step in range(1, args.steps + 1):
        model.train()
        x, targets, target_lengths = next(batches)
        log_probs = F.log_softmax(model(x)[:, :, 0, :], dim=1).permute(2, 0, 1)
        input_lengths = torch.full((x.shape[0],), log_probs.shape[0], dtype=torch.long)
        loss = ctc(log_probs, targets, input_lengths, target_lengths)
        optimiser.zero_grad()
        loss.backward()
        nn.utils.clip_grad_norm_(model.parameters(), 5.0)
        optimiser.step()
        schedule.step()
        running = 0.98 * running + 0.02 * loss.item() if step > 1 else loss.item()
        if step % 50 == 0:
            log(f"step {step} loss {running:.4f} lr {schedule.get_last_lr()[0]:.2e} "
                f"{time.time() - started:.0f}s")
        if step % args.eval_every == 0 or step == args.steps:
            exact, empty = scores(val_texts, read_all(model, prep, val_inputs), val_kinds)
            log(f"step {step} validation: rows read exactly {exact:.4f}, "
                f"no place row read as nothing {empty:.4f}")
            if (exact + empty, exact) > (best[0] + best[1], best[0]):
                best, best_step = (exact, empty), step
                best_state = {k: v.clone() for k, v in model.state_dict().items()}
    model.load_state_dict(best_state)
    trained = time.time() - started

    # Figures on rows drawn apart from the training's and the validation's.
    figures = collections.OrderedDict()
    test_inputs, test_texts, test_kinds = held_out_set(prep, TEST_SEED, train_fonts, val_digits,
                                                       600, 0.3)
    read = read_all(model, prep, test_inputs)
    exact, empty = scores(test_texts, read, test_kinds)
    figures["test_rows_read_exactly"] = round(exact, 4)
    figures["test_place_rows"] = test_kinds.count("place")
    figures["test_rows_that_are_none_read_as_nothing"] = round(empty, 4)
    for kind, key in (("digits", "digit_rows"), ("other", "other_writing")):
        of_kind = [r for r, k in zip(read, test_kinds) if k == kind]
        figures[f"test_{key}_read_as_nothing"] = round(
            sum(r == "" for r in of_kind) / max(1, len(of_kind)), 4)
    for stack in (True, False):
        s_inputs, s_texts, s_kinds = held_out_set(prep, TEST_SEED + 1 + stack, train_fonts, [],
                                                  150, 0.0, stack=stack)
        figures["test_stacks_read_exactly" if stack else "test_rows_in_a_line_read_exactly"] = \
            round(scores(s_texts, read_all(model, prep, s_inputs), s_kinds)[0], 4)
    for font in fonts:
        f_inputs, f_texts, f_kinds = held_out_set(prep, TEST_SEED + 7, [font], [], 80, 0.0)
        key = "held_out_face" if font in held_out else "face"
        figures[f"{key} {font.name}"] = round(
            scores(f_texts, read_all(model, prep, f_inputs), f_kinds)[0], 4)

    os.makedirs(args.out, exist_ok=True)
    onnx_path = os.path.join(args.out, "suzhou-places.onnx")
    lines.export_onnx(model, onnx_path)
    torch.save(model.state_dict(), os.path.join(args.out, "suzhou-places.pt"))
    summary = collections.OrderedDict()
    summary["classes"] = classes
    summary["characters"] = characters
    summary["validation_rows_read_exactly"] = round(best[0], 4)
    summary["validation_other_rows_read_as_nothing"] = round(best[1], 4)
    summary.update(figures)
    if args.fixtures:
        summary.update(write_fixtures(args.fixtures, model, prep, fonts, held_out))
    summary.update({
        "selected_step": best_step, "steps": args.steps, "batch": args.batch, "lr": args.lr,
        "negative_share": args.negative, "seed": args.seed, "parameters": parameters,
        "bytes": os.path.getsize(onnx_path), "training_seconds": round(trained),
        "seconds": round(time.time() - started),
    })
    with open(os.path.join(args.out, "suzhou-places.txt"), "w") as f:
        f.write("The place model suzhou-places.onnx, made by scripts/train-places.sh\n")
        f.write("Figures on rows drawn from other seeds than the training's; 'read exactly' is\n"
                "the share of place rows the reader gives character for character.\n")
        for k, v in summary.items():
            f.write(f"{k}: {v}\n")
    log(json.dumps(summary, ensure_ascii=False))


# Rows the tests read: a few of each kind, some in the held-out face, some stacked.
FIXTURE_ROWS = 32


def write_fixtures(directory, model, prep, fonts, held_out):
    """Place rows drawn once from FIXTURE_SEED as small PNGs, with their texts in places.csv, and
    two rows that are none; returns what the model reads of them, for the .txt."""
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(directory):
        if name.endswith(".png") or name.endswith(".csv"):
            os.remove(os.path.join(directory, name))
    rng = random.Random(FIXTURE_SEED)
    rows = []
    for i in range(FIXTURE_ROWS):
        face = held_out if held_out and i % 4 == 0 else fonts
        text = placerows.random_place_row(rng)
        stack = i % 5 == 2 and len(text) > 1
        gray = placerows.render(text, rng.randint(24, 40), rng, face, stack, strength=0.8)
        rows.append((f"place-{i:02d}.png", text, gray))
    other = placerows.random_other_row(random.Random(FIXTURE_SEED + 1), 3)
    rows.append(("other-writing.png", "",
                 placerows.render(other, 32, random.Random(FIXTURE_SEED + 2), fonts, False)))
    # A clean stack, for the layout's own test: three characters one under another.
    rows.append(("stack-clean.png", "十萬元",
                 placerows.render("十萬元", 32, random.Random(FIXTURE_SEED + 3),
                                  placerows.select_fonts(["UKai"]), True, strength=0.0)))
    inputs = []
    for name, text, gray in rows:
        cv2.imwrite(os.path.join(directory, name), gray, [cv2.IMWRITE_PNG_COMPRESSION, 9])
        out, _ = prep.prepare(gray)
        inputs.append(lineprep.to_tensor_values(out)[None])
    read = read_all(model, prep, torch.from_numpy(np.stack(inputs)))
    with open(os.path.join(directory, "places.csv"), "w") as f:
        f.write("image_name,text\n")
        for name, text, _ in rows:
            f.write(f"{name},{text}\n")
    place_rows = [(t, r) for (n, t, _), r in zip(rows, read) if n.startswith("place-")]
    for (name, text, _), r in zip(rows, read):
        if r != text:
            log(f"  fixture {name}: {text or 'nothing'} read as {r or 'nothing'}")
    return {"fixture_rows_read_exactly": sum(t == r for t, r in place_rows),
            "fixture_rows": len(place_rows)}


if __name__ == "__main__":
    main()

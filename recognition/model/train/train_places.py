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
CALIBRATION_SEED = 6211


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

    def __init__(self, seed, fonts, digit_rows, negative, stack=None, reuse=0.0, hurried=0.0,
                 real=(), real_share=0.0):
        self.rng = random.Random(seed)
        # Place rows cut from real pages, (gray, text), drawn with probability real_share.
        self.real = list(real)
        self.real_share = real_share if self.real else 0.0
        # The share of place rows drawn as a hurried brush writes them.
        self.hurried = hurried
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
        hurried = kind == "place" and rng.random() < self.hurried
        gray = placerows.render(text, rng.randint(18, 64), rng, self.fonts, self.stack, 0.7,
                                hurried)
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
        if rng.random() < self.real_share:
            gray, text = rng.choice(self.real)
            return lines.augment(cv2.cvtColor(gray, cv2.COLOR_GRAY2RGB), rng, 0.8), text, "place"
        gray, text = self.draw(placerows.random_place_row, "place")
        return lines.augment(colour(gray, rng), rng, 0.6), text, "place"


class Stream(torch.utils.data.IterableDataset):
    """Prepared training rows without end; each loader worker draws from its own seed."""

    def __init__(self, library, seed, fonts, digit_rows, negative, characters, hurried, real=(),
                 real_share=0.0):
        super().__init__()
        self.hurried = hurried
        self.real = real
        self.real_share = real_share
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
                    reuse=0.6, hurried=self.hurried, real=self.real, real_share=self.real_share)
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


def held_out_set(prep, seed, fonts, digit_rows, count, negative, stack=None, hurried=0.0):
    """@p count prepared rows drawn from @p seed: (inputs, texts, kinds)."""
    rows = Rows(seed, fonts, digit_rows, negative, stack, hurried=hurried)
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


def logits_of(model, inputs):
    """The model's output for @p inputs, N x classes x frames; @p model a PlaceModel or an
    ONNX file's path (read through OpenCV's dnn, as the program reads it)."""
    if isinstance(model, str):
        net = cv2.dnn.readNetFromONNX(model)
        out = []
        for i in range(len(inputs)):
            net.setInput(inputs[i:i + 1].numpy())
            out.append(torch.from_numpy(net.forward().reshape(1, -1, lineprep.WIDTH // 4)))
        return torch.cat(out)
    model.eval()
    with torch.no_grad():
        return torch.cat([model(inputs[i:i + 128])[:, :, 0, :]
                          for i in range(0, len(inputs), 128)])


def read_all(model, prep, inputs):
    """The reader's greedy texts for @p inputs (ReadPlaceOutput() through the library)."""
    return [prep.read(row.numpy())[0] for row in logits_of(model, inputs)]


def word_scores(model, prep, inputs):
    """The reader's scores (place::ScorePlaceWords()) of @p inputs: N x (words, nothing, other),
    and the words, "" standing for nothing and None for the other reading."""
    scores = np.stack([prep.word_scores(row.numpy()) for row in logits_of(model, inputs)])
    return scores, prep.words() + ["", None]


def posteriors(scores, temperature):
    """Each row's probabilities of the words, nothing and the other reading, at @p temperature."""
    z = scores / temperature
    z = z - z.max(axis=1, keepdims=True)
    p = np.exp(z)
    return p / p.sum(axis=1, keepdims=True)


def read_words(model, prep, inputs):
    """The likeliest word of the vocabulary (or nothing) for each of @p inputs, as
    place::ChooseWord() chooses it."""
    scores, words = word_scores(model, prep, inputs)
    return [words[i] for i in np.argmax(scores[:, :-1], axis=1)]


def fit_temperature(scores, words, texts):
    """The temperature that makes the word posteriors likeliest on rows read as @p texts (the
    word right among the words and nothing; "" for nothing)."""
    index = {w: i for i, w in enumerate(words) if w is not None}
    right = np.array([index[t] for t in texts])
    best = (float("inf"), 1.0)
    for temperature in np.exp(np.linspace(np.log(0.25), np.log(8), 121)):
        p = posteriors(scores, temperature)
        nll = -np.mean(np.log(np.maximum(p[np.arange(len(right)), right], 1e-12)))
        best = min(best, (nll, float(temperature)))
    return best[1]


def calibration_error(scores, words, texts, temperature, bins=10):
    """The expected calibration error of the chosen word's posterior: the mean, weighed by the
    rows in each tenth of confidence, of |share right - mean confidence|; and the rows."""
    p = posteriors(scores, temperature)
    chosen = np.argmax(p[:, :-1], axis=1)
    confidence = p[np.arange(len(chosen)), chosen]
    right = np.array([words[c] == t for c, t in zip(chosen, texts)], dtype=np.float64)
    error = 0.0
    for b in range(bins):
        inside = (confidence >= b / bins) & (confidence < (b + 1) / bins + (b == bins - 1))
        if inside.any():
            error += inside.sum() / len(chosen) * abs(right[inside].mean() -
                                                      confidence[inside].mean())
    return error


def write_calibration(path, temperature, figures):
    with open(path, "w") as f:
        f.write("// SPDX-License-Identifier: MIT\n"
                "// Written by recognition/model/train/train_places.py (scripts/train-places.sh): "
                "do not edit.\n"
                f"// Fitted on {figures['calibration_rows']} rows drawn apart from the training's; "
                f"expected calibration error\n// on the test rows {figures['calibration_error']}.\n"
                "#pragma once\n\n"
                "namespace quenzar::recognition::page::calibration {\n\n"
                "/// The temperature the place model's word probabilities are raised to 1 / it by.\n"
                f"inline constexpr double Temperature = {temperature:.6f};\n\n"
                "} // namespace quenzar::recognition::page::calibration\n")


def ledger_set(prep, truth):
    """The place rows of the page read by hand @p truth (placerows.ledger_rows()), prepared:
    (inputs, texts)."""
    inputs, texts = [], []
    for gray, text in placerows.ledger_rows(truth):
        out, _ = prep.prepare(gray)
        if out is not None:
            inputs.append(lineprep.to_tensor_values(out)[None])
            texts.append(text)
    return torch.from_numpy(np.stack(inputs)), texts


def scores(texts, read, kinds):
    """Exact-row accuracy on place rows, and the share of other rows read as nothing."""
    places = [(t, r) for t, r, k in zip(texts, read, kinds) if k == "place"]
    others = [r for r, k in zip(read, kinds) if k != "place"]
    exact = sum(t == r for t, r in places) / max(1, len(places))
    empty = sum(r == "" for r in others) / max(1, len(others))
    return exact, empty


def judge(model, prep, fonts, train_fonts, held_out, digit_rows, ledger, ledger_only=None):
    """Figures of @p model (a PlaceModel or an ONNX file) on rows drawn apart from the
    training's and the validation's, and on the real page @p ledger's place rows."""
    figures = collections.OrderedDict()
    test_inputs, test_texts, test_kinds = held_out_set(prep, TEST_SEED, train_fonts, digit_rows,
                                                       600, 0.3)
    read = read_all(model, prep, test_inputs)
    exact, empty = scores(test_texts, read, test_kinds)
    figures["test_rows_read_exactly"] = round(exact, 4)
    figures["test_words_right"] = round(
        scores(test_texts, read_words(model, prep, test_inputs), test_kinds)[0], 4)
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
    # Hurried rows in the face the training never sees.
    h_inputs, h_texts, h_kinds = held_out_set(prep, TEST_SEED + 3, held_out or train_fonts, [],
                                              200, 0.0, hurried=1.0)
    figures["held_out_face_hurried_words_right"] = round(
        scores(h_texts, read_words(model, prep, h_inputs), h_kinds)[0], 4)
    for font in fonts:
        f_inputs, f_texts, f_kinds = held_out_set(prep, TEST_SEED + 7, [font], [], 80, 0.0)
        key = "held_out_face" if font in held_out else "face"
        figures[f"{key} {font.name}"] = round(
            scores(f_texts, read_all(model, prep, f_inputs), f_kinds)[0], 4)
    # The temperature, fitted on rows of their own seed (place rows, plain and hurried, and
    # rows that are none), and the calibration it gives on the test rows.
    c_inputs, c_texts, _ = held_out_set(prep, CALIBRATION_SEED, train_fonts, digit_rows, 600,
                                        0.3, hurried=0.5)
    c_scores, words = word_scores(model, prep, c_inputs)
    temperature = fit_temperature(c_scores, words, c_texts)
    figures["temperature"] = round(temperature, 4)
    figures["calibration_rows"] = len(c_texts)
    t_scores, _ = word_scores(model, prep, test_inputs)
    figures["calibration_error"] = round(
        calibration_error(t_scores, words, test_texts, temperature), 4)
    if ledger:
        l_inputs, l_texts = ledger_set(prep, ledger)
        if ledger_only is not None:
            l_inputs = l_inputs[ledger_only]
            l_texts = [l_texts[i] for i in ledger_only]
        l_scores, _ = word_scores(model, prep, l_inputs)
        figures["ledger_calibration_error"] = round(
            calibration_error(l_scores, words, l_texts, temperature), 4)
        words = read_words(model, prep, l_inputs)
        figures["ledger_rows"] = len(l_texts)
        figures["ledger_rows_read_exactly"] = round(
            sum(t == r for t, r in zip(l_texts, read_all(model, prep, l_inputs))) / len(l_texts), 4)
        figures["ledger_words_right"] = round(
            sum(t == r for t, r in zip(l_texts, words)) / len(l_texts), 4)
        figures["ledger_words_read"] = " ".join(w or "-" for w in words)
    return figures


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
    parser.add_argument("--hurried", type=float, default=0.5,
                        help="share of the place rows drawn as a hurried brush writes them")
    parser.add_argument("--ledger", help="a page read by hand (ledger-pages/left-page.json) whose "
                        "place rows the model is judged on, never trained on")
    parser.add_argument("--judge", help="an ONNX place model to judge on the held-out rows, "
                        "instead of training one")
    parser.add_argument("--real-share", type=float, default=0.0,
                        help="share of the place rows taken from the --ledger page's own rows "
                        "(those outside --real-fold), augmented")
    parser.add_argument("--real-folds", type=int, default=5)
    parser.add_argument("--real-fold", type=int, default=-1,
                        help="the fold of the page's amounts held out (every fifth amount from "
                        "this one); -1 trains on them all, and judges on them all")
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

    if args.judge:
        figures = judge(args.judge, prep, fonts, train_fonts, held_out, val_digits, args.ledger)
        if args.fixtures:
            figures.update(write_fixtures(args.fixtures, args.judge, prep, fonts, held_out,
                                          args.ledger, figures["temperature"]))
            write_calibration(os.path.join(args.out, "PlaceCalibration.h"),
                              figures["temperature"], figures)
        for k, v in figures.items():
            log(f"{k}: {v}")
        return
    val_inputs, val_texts, val_kinds = held_out_set(prep, VALIDATION_SEED, train_fonts,
                                                    val_digits, 300, 0.3, hurried=args.hurried)
    # The page's own rows trained on, and those it is judged on: a fold held out, or all.
    real_rows, held_rows = [], None
    if args.ledger and args.real_share > 0:
        rows = placerows.ledger_rows(args.ledger)
        real_rows = [r for i, r in enumerate(rows)
                     if args.real_fold < 0 or i % args.real_folds != args.real_fold]
        if args.real_fold >= 0:
            held_rows = [i for i in range(len(rows)) if i % args.real_folds == args.real_fold]
        log(f"real rows trained on: {len(real_rows)}, held out: "
            f"{len(held_rows) if held_rows is not None else 'none'}")

    classes = len(characters) + 1
    model = PlaceModel(classes)
    parameters = sum(p.numel() for p in model.parameters())
    log(f"classes {classes}, parameters {parameters}, steps {args.steps}, batch {args.batch}")
    loader = torch.utils.data.DataLoader(
        Stream(args.lib, args.seed, train_fonts, train_digits, args.negative, characters,
               args.hurried, real_rows, args.real_share),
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
            exact, empty = scores(val_texts, read_words(model, prep, val_inputs), val_kinds)
            log(f"step {step} validation: words right {exact:.4f}, "
                f"no place row read as nothing {empty:.4f}")
            if (exact + empty, exact) > (best[0] + best[1], best[0]):
                best, best_step = (exact, empty), step
                best_state = {k: v.clone() for k, v in model.state_dict().items()}
    model.load_state_dict(best_state)
    trained = time.time() - started

    figures = judge(model, prep, fonts, train_fonts, held_out, val_digits, args.ledger,
                    held_rows)
    if real_rows:
        figures["ledger_trained_on"] = ("all its rows" if held_rows is None else
                                        f"all but fold {args.real_fold} of {args.real_folds}")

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
        summary.update(write_fixtures(args.fixtures, model, prep, fonts, held_out, args.ledger,
                                      figures["temperature"]))
    write_calibration(os.path.join(args.out, "PlaceCalibration.h"), figures["temperature"],
                      figures)
    summary.update({
        "hurried_share": args.hurried, "real_share": args.real_share,
        "selected_step": best_step, "steps": args.steps, "batch": args.batch, "lr": args.lr,
        "negative_share": args.negative, "seed": args.seed, "parameters": parameters,
        "bytes": os.path.getsize(onnx_path), "training_seconds": round(trained),
        "seconds": round(time.time() - started),
    })
    with open(os.path.join(args.out, "suzhou-places.txt"), "w") as f:
        f.write("The place model suzhou-places.onnx, made by scripts/train-places.sh\n")
        f.write("Figures on rows drawn from other seeds than the training's; 'read exactly' is\n"
                "the share of place rows the greedy reading gives character for character,\n"
                "'words right' the share the reader's choice among the vocabulary's words\n"
                "gets right; 'ledger' rows are the real page's (ledger_trained_on says\n"
                "whether the model trained on them).\n")
        for k, v in summary.items():
            f.write(f"{k}: {v}\n")
    log(json.dumps(summary, ensure_ascii=False))


# Rows the tests read: a few of each kind, some in the held-out face, some stacked.
FIXTURE_ROWS = 32


def write_fixtures(directory, model, prep, fonts, held_out, ledger=None, temperature=1.0):
    """Place rows drawn once from FIXTURE_SEED as small PNGs, with their texts in places.csv, two
    rows that are none, and the real page @p ledger's place rows at half size; returns what the
    model reads of them, for the .txt."""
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
    if ledger:
        for i, (gray, text) in enumerate(placerows.ledger_rows(ledger)):
            half = cv2.resize(gray, (gray.shape[1] // 2, gray.shape[0] // 2),
                              interpolation=cv2.INTER_AREA)
            rows.append((f"ledger-{i:02d}.png", text, half))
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
    figures = {"fixture_rows_read_exactly": sum(t == r for t, r in place_rows),
               "fixture_rows": len(place_rows)}
    # The calibration of the chosen words' posteriors over the place rows and the page's rows,
    # in five bins, as the tests recompute it.
    judged = [i for i, (n, _, _) in enumerate(rows) if n.startswith(("place-", "ledger-"))]
    scores, words = word_scores(model, prep, torch.from_numpy(np.stack([inputs[i] for i in judged])))
    figures_texts = [rows[i][1] for i in judged]
    ledger_rows = [(n, t) for n, t, _ in rows if n.startswith("ledger-")]
    if ledger_rows:
        words = read_words(model, prep, torch.from_numpy(np.stack(
            [i for i, (n, _, _) in zip(inputs, rows) if n.startswith("ledger-")])))
        figures["fixture_ledger_rows"] = len(ledger_rows)
        figures["fixture_ledger_words_right"] = sum(t == w for (_, t), w in
                                                    zip(ledger_rows, words))
    figures["fixture_calibration_error"] = round(
        calibration_error(scores, prep.words() + ["", None], figures_texts, temperature, 5), 4)
    return figures


if __name__ == "__main__":
    main()

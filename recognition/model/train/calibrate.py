# SPDX-License-Identifier: MIT
"""Calibrates the line confidence on the folds' held-out lines, and prints the folds' figures.

    calibrate.py --lib LIBQUENZAR_LINEPREP_C --header recognition/line/LineCalibration.h \
        --figures suzhou-lines-folds.txt FOLD_DIR...

Each FOLD_DIR holds what train.py wrote for its held-out lines (held-out.csv, held-out.f32); a
fold read by several models, the member networks of one line model, names their directories
joined by commas.
The measures each line is judged by come from the recogniser's own C++ (quenzar_judge_line);
a logistic model joins them. Its probabilities are checked cross-fitted: each fold's lines are
judged by the model fitted on the other folds. The threshold below which a line is doubtful is
the lowest that keeps 98 % of the pooled unmarked lines right, cross-fitted; the model written
to the header is fitted on every fold.
"""
import argparse
import ctypes
import os

import numpy as np

import train

CLASSES, FRAMES = 11, 48
TARGET = 0.98  # the share of unmarked lines right that the threshold is chosen for
MISSING_ROOM = 1.6
MISSING_MARGIN = -6.0


class Judge:
    def __init__(self, library):
        self.lib = ctypes.CDLL(os.path.abspath(library))
        self.lib.quenzar_judge_line.restype = ctypes.c_float
        self.lib.quenzar_judge_line.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p,
                                                ctypes.c_void_p, ctypes.c_void_p,
                                                ctypes.c_char_p]
        self.lib.quenzar_line_doubtful_below.restype = ctypes.c_float
        self.count = self.lib.quenzar_line_feature_count()

    def __call__(self, logits, geometry):
        """The recogniser's reading of @p logits (members x 11 x 48, or 11 x 48) for a line
        prepared with @p geometry: (digits, probability, features, where a glyph may be
        missing)."""
        logits = np.ascontiguousarray(logits, dtype=np.float32).reshape(-1, CLASSES, FRAMES)
        geometry = np.ascontiguousarray(geometry, dtype=np.int32)
        features = np.zeros(self.count, dtype=np.float32)
        missing = ctypes.c_int()
        digits = ctypes.create_string_buffer(FRAMES + 1)
        probability = self.lib.quenzar_judge_line(logits.ctypes.data, len(logits),
                                                  geometry.ctypes.data, features.ctypes.data,
                                                  ctypes.byref(missing), digits)
        return digits.value.decode("ascii"), probability, features, missing.value


def load_fold(directories, judge):
    """The held-out lines of one fold, as the recogniser reads them from the output of one
    model or of several taken as the member networks of one: @p directories holds what
    train.py wrote for each, joined by commas."""
    members = directories.split(",")
    rows = []
    with open(os.path.join(members[0], "held-out.csv")) as f:
        next(f)
        for line in f:
            name, label, geometry = line.rstrip("\n").split(",")
            rows.append((name, label, [int(v) for v in geometry.split()]))
    outputs = [np.fromfile(os.path.join(d, "held-out.f32"), dtype="<f4")
               .reshape(len(rows), CLASSES, FRAMES) for d in members]
    logits = np.stack(outputs, axis=1)  # lines x members x classes x frames
    lines = []
    for (name, label, geometry), out in zip(rows, logits):
        read, _, features, missing = judge(out, geometry)
        lines.append({"name": name, "label": label, "read": read, "features": features,
                      "missing": missing})
    return lines


def fit(x, y, ridge=1.0):
    """Logistic regression by Newton's method: weights and bias."""
    design = np.hstack([x, np.ones((len(x), 1))])
    w = np.zeros(design.shape[1])
    for _ in range(100):
        p = 1 / (1 + np.exp(-design @ w))
        gradient = design.T @ (p - y) + ridge * np.r_[w[:-1], 0]
        hessian = design.T @ (design * (p * (1 - p))[:, None]) + ridge * np.eye(len(w))
        step = np.linalg.solve(hessian, gradient)
        w -= step
        if np.abs(step).max() < 1e-9:
            break
    return w[:-1], w[-1]


def predict(weights, bias, x):
    return 1 / (1 + np.exp(-(x @ weights + bias)))


def expected_calibration_error(p, y, bins=10):
    edges = np.linspace(0, 1, bins + 1)
    table = []
    error = 0.0
    for lo, hi in zip(edges[:-1], edges[1:]):
        inside = (p >= lo) & ((p < hi) if hi < 1 else (p <= hi))
        if inside.sum() == 0:
            continue
        predicted, observed = p[inside].mean(), y[inside].mean()
        error += inside.sum() / len(p) * abs(predicted - observed)
        table.append((lo, hi, int(inside.sum()), predicted, observed))
    return error, table


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lib", required=True)
    parser.add_argument("--header", help="the C++ header to write the calibration to")
    parser.add_argument("--figures", help="the text file to write the figures to")
    parser.add_argument("folds", nargs="+")
    args = parser.parse_args()

    judge = Judge(args.lib)
    folds = [load_fold(d, judge) for d in args.folds]
    out = []

    def say(text=""):
        print(text, flush=True)
        out.append(text)

    say(f"{len(folds)} folds, {sum(len(f) for f in folds)} held-out lines")
    say("fold  lines  sequence accuracy  CER")
    accs, cers = [], []
    for k, fold in enumerate(folds):
        acc = np.mean([l["read"] == l["label"] for l in fold])
        cer = np.mean([train.edit_distance(l["read"], l["label"]) / len(l["label"]) for l in fold])
        accs.append(acc)
        cers.append(cer)
        say(f"{k:>4}  {len(fold):>5}  {acc:17.4f}  {cer:.4f}")
    say(f"mean  {'':>5}  {np.mean(accs):.4f} ± {np.std(accs):.4f}     {np.mean(cers):.4f} ± "
        f"{np.std(cers):.4f}  (sd over folds; range {min(accs):.4f}-{max(accs):.4f})")

    xs = [np.array([l["features"] for l in fold], dtype=np.float64) for fold in folds]
    ys = [np.array([l["read"] == l["label"] for l in fold], dtype=np.float64) for fold in folds]
    crossed = []
    for k in range(len(folds)):
        others = [i for i in range(len(folds)) if i != k]
        w, b = fit(np.vstack([xs[i] for i in others]), np.concatenate([ys[i] for i in others]))
        crossed.append(predict(w, b, xs[k]))
    p_all, y_all = np.concatenate(crossed), np.concatenate(ys)

    error, table = expected_calibration_error(p_all, y_all)
    say("")
    say(f"calibration, cross-fitted over the folds: expected calibration error {error:.4f}")
    say("predicted      lines  mean predicted  observed right")
    for lo, hi, n, predicted, observed in table:
        say(f"{lo:.1f}-{hi:.1f}  {n:>9}  {predicted:14.3f}  {observed:14.3f}")
    fold_errors = [expected_calibration_error(p, y)[0] for p, y in zip(crossed, ys)]
    say(f"per fold: {' '.join(f'{e:.3f}' for e in fold_errors)}")

    # The lowest threshold that keeps the target share of pooled unmarked lines right.
    threshold = 1.0
    for t in np.unique(p_all)[::-1]:
        kept = p_all >= t
        if y_all[kept].mean() >= TARGET:
            threshold = float(t)
    threshold = float(np.floor(threshold * 1000) / 1000)
    say("")
    say(f"doubtful below {threshold:.3f}")
    say("fold  unmarked  right among unmarked  wrong lines marked")
    covers, rights = [], []
    for k, (p, y) in enumerate(zip(crossed, ys)):
        kept = p >= threshold
        cover, right = kept.mean(), y[kept].mean() if kept.any() else float("nan")
        covers.append(cover)
        rights.append(right)
        wrong = y == 0
        say(f"{k:>4}  {cover:8.3f}  {right:20.4f}  {int((~kept & wrong).sum())} of {int(wrong.sum())}")
    say(f"mean  {np.mean(covers):.3f} ± {np.std(covers):.3f}  {np.mean(rights):.4f} ± "
        f"{np.std(rights):.4f}")
    say("")
    say("read wrong and left unmarked, for a look at their pictures and labels:")
    say("line        label       read as     probability")
    for fold, p in zip(folds, crossed):
        for l, q in zip(fold, p):
            if q >= threshold and l["read"] != l["label"]:
                say(f"{l['name']:<10}  {l['label']:<10}  {l['read'] or '(none)':<10}  {q:.3f}")

    say("")
    say("coverage  right among the lines kept (the most confident first)")
    order = np.argsort(-p_all)
    for share in (0.5, 0.6, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 1.0):
        n = max(1, int(round(share * len(order))))
        say(f"{share:8.2f}  {y_all[order[:n]].mean():.4f}")

    # Where the missing glyph is said to be, for lines read one glyph short.
    short = [(l, fold) for fold in folds for l in fold
             if len(l["label"]) == len(l["read"]) + 1]
    placed = 0
    for l, _ in short:
        k = l["missing"]
        if k >= 0 and l["read"][:k] + l["label"][k] + l["read"][k:] == l["label"]:
            placed += 1
        elif k >= 0 and any(l["read"][:k] + d + l["read"][k:] == l["label"] for d in "0123456789"):
            placed += 1
    say("")
    say(f"lines read one glyph short: {len(short)}; the missing glyph's place named right in "
        f"{placed}")

    weights, bias = fit(np.vstack(xs), y_all)
    if args.header:
        with open(args.header, "w") as f:
            f.write("// SPDX-License-Identifier: MIT\n")
            f.write("// Written by recognition/model/train/calibrate.py (scripts/train-recognizer.sh): "
                    "do not edit.\n")
            f.write("// The line confidence's logistic model, fitted on the held-out lines of "
                    f"{len(folds)} folds;\n// expected calibration error {error:.4f} "
                    "cross-fitted.\n#pragma once\n\n")
            f.write("namespace quenzar::recognition::line::calibration {\n\n")
            f.write(f"inline constexpr double Bias = {bias:.6f};\n")
            f.write("/// One weight a measure, in the order of LineFeature.\n"
                    "inline constexpr double Weights[] = {\n"
                    + "".join(f"    {w:.6f},\n" for w in weights) + "};\n")
            f.write(f"inline constexpr float DoubtfulBelow = {threshold:.3f}f;\n")
            f.write("/// A place a glyph may be missing: room for this many pitches, or a reading one\n"
                    "/// glyph longer within this log odds of the reading.\n")
            f.write(f"inline constexpr double MissingRoom = {MISSING_ROOM};\n")
            f.write(f"inline constexpr double MissingMargin = {MISSING_MARGIN};\n\n")
            f.write("} // namespace quenzar::recognition::line::calibration\n")
    if args.figures:
        with open(args.figures, "w") as f:
            f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: MIT
"""Where each ledger line's glyphs begin and end: the line model's forced alignment of the
written digits, for the training's collaged lines.

    glyphcuts.py --data recognition/model/data --lib LIBQUENZAR_LINEPREP_C --model suzhou-lines.onnx \
        --out recognition/model/data/glyph-cuts.csv

Each row is `image_name,label,cuts`: the picture's columns between glyphs, the first and last
being the ink's ends, len(label) + 1 numbers. Lines the model does not read right are left
out: their alignment is not to be trusted.
"""
import argparse
import csv
import os

import cv2
import numpy as np
import torch

import lineprep
import train


def forced_alignment(log_probs, label):
    """The best path through classes x frames @p log_probs that reads @p label: for each
    glyph, its first and one past its last frame."""
    classes, frames = log_probs.shape
    states = [0]
    for d in label:
        states += [int(d) + 1, 0]
    count = len(states)
    score = np.full((frames, count), -np.inf)
    back = np.zeros((frames, count), dtype=np.int64)
    score[0, 0] = log_probs[states[0], 0]
    score[0, 1] = log_probs[states[1], 0]
    for t in range(1, frames):
        for s in range(count):
            options = [(score[t - 1, s], s)]
            if s >= 1:
                options.append((score[t - 1, s - 1], s - 1))
            if s >= 2 and states[s] != 0 and states[s] != states[s - 2]:
                options.append((score[t - 1, s - 2], s - 2))
            best, origin = max(options)
            score[t, s] = best + log_probs[states[s], t]
            back[t, s] = origin
    s = count - 1 if score[-1, count - 1] >= score[-1, count - 2] else count - 2
    path = [s]
    for t in range(frames - 1, 0, -1):
        s = back[t, s]
        path.append(s)
    path.reverse()
    spans = []
    for glyph in range(len(label)):
        frames_of = [t for t, s in enumerate(path) if s == 2 * glyph + 1]
        spans.append((frames_of[0], frames_of[-1] + 1))
    return spans


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--lib", required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    prep = lineprep.LinePrep(args.lib)
    net = cv2.dnn.readNetFromONNX(args.model)
    rows = []
    kept = 0
    total = 0
    for split in ("train", "val"):
        for name, picture, label in train.read_split(args.data, split):
            total += 1
            prepared, geometry = prep.prepare(picture)
            if prepared is None:
                continue
            net.setInput(lineprep.to_tensor_values(prepared)[None, None])
            logits = net.forward()[0, :, 0, :]
            shifted = logits - logits.max(axis=0, keepdims=True)
            log_probs = shifted - np.log(np.exp(shifted).sum(axis=0, keepdims=True))
            if train.decode(torch.from_numpy(logits[None, :, None, :]))[0] != label:
                continue
            spans = forced_alignment(log_probs, label)
            crop_x, _, crop_w, _, scaled_w = (int(v) for v in geometry[:5])

            def column(frame):
                return crop_x + min(frame * 4, scaled_w) * crop_w // scaled_w

            cuts = [column(0)]
            for (_, end), (begin, _) in zip(spans, spans[1:]):
                cuts.append(column((end + begin) // 2))
            cuts.append(crop_x + crop_w)
            rows.append((name, label, " ".join(str(c) for c in cuts)))
            kept += 1
    with open(args.out, "w", newline="") as f:
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow(["image_name", "label", "cuts"])
        writer.writerows(rows)
    print(f"glyph cuts for {kept} of {total} lines written to {args.out}")


if __name__ == "__main__":
    main()

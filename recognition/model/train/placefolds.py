# SPDX-License-Identifier: MIT
"""The spread of the place model's figures over the runs of scripts/train-places.sh: the folds
of the real page's amounts (each run trained on all its rows but one fold's, judged on that
fold's) and other seeds. Appends a summary to the shipped model's figures.

    placefolds.py FIGURES.txt RUN_DIR...
"""
import sys


def figures(path):
    out = {}
    with open(path) as f:
        for line in f:
            key, sep, value = line.strip().partition(": ")
            if sep:
                out[key] = value
    return out


def main():
    target, runs = sys.argv[1], sys.argv[2:]
    rows = []
    for run in runs:
        f = figures(f"{run}/suzhou-places.txt")
        rows.append((run.rstrip("/").rsplit("/", 1)[-1], f))
    lines = ["", "Runs of the same recipe apart from the model shipped (the fold's rows of the real "
             "page held out;", "other seeds), each judged on what it never trained on:"]
    keys = ["seed", "ledger_trained_on", "ledger_rows", "ledger_words_right",
            "test_words_right", "held_out_face_hurried_words_right", "temperature",
            "calibration_error"]
    for name, f in rows:
        lines.append(f"run {name}: " + ", ".join(f"{k} {f.get(k, '-')}" for k in keys))
    right = [float(f["ledger_words_right"]) * int(f["ledger_rows"]) for _, f in rows
             if "ledger_words_right" in f and f.get("ledger_trained_on", "").startswith("all but")]
    held = [int(f["ledger_rows"]) for _, f in rows
            if f.get("ledger_trained_on", "").startswith("all but")]
    if held:
        lines.append(f"ledger rows held out, pooled over the runs: {round(sum(right))} of "
                     f"{sum(held)} read right")
    for key in ("test_words_right", "held_out_face_hurried_words_right"):
        values = [float(f[key]) for _, f in rows if key in f]
        if values:
            lines.append(f"{key} over the runs: {min(values)} to {max(values)}")
    with open(target, "a") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

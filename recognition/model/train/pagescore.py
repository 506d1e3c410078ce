# SPDX-License-Identifier: MIT
"""Scores the page reader on synthetic pages (synthpage.py) against their known amounts.

    python3 pagescore.py --reader "quenzar-cli recognize --page --json" DIR

For each page: amounts found (a found digit row overlapping a known one by half the smaller box),
false ones, digits read exactly, values exact (of the amounts that have a place row), order kept;
the amounts left unmarked and the share right among them, and how far the value's confidence is
from the share right.
"""
import argparse
import glob
import json
import os
import shlex
import subprocess


def overlap(a, b):
    w = min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0])
    h = min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1])
    if w <= 0 or h <= 0:
        return 0.0
    return w * h / min(a[2] * a[3], b[2] * b[3])


def box_of(found):
    b = found["box"]
    return [b["x"], b["y"], b["width"], b["height"]] if isinstance(b, dict) else b


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--reader", required=True)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("dir")
    args = parser.parse_args()
    pages = sorted(glob.glob(os.path.join(args.dir, "*.json")))
    pictures = [os.path.join(args.dir, json.load(open(p, encoding="utf-8"))["file"]) for p in pages]
    out = subprocess.run(shlex.split(args.reader) + pictures, capture_output=True, text=True)
    results = [json.loads(line) for line in out.stdout.splitlines() if line.strip()]
    totals = dict(known=0, found=0, false=0, digits=0, valued=0, values=0, ordered=0, pages=0)
    judged = []  # (confidence, value right, doubtful) of each amount found
    for page, result in zip(pages, results):
        truth = json.load(open(page, encoding="utf-8"))["amounts"]
        found = result.get("amounts", [])
        used = set()
        matches = []
        for t in truth:
            best, best_i = 0.0, None
            for i, f in enumerate(found):
                if i in used:
                    continue
                o = overlap(t["box"], box_of(f))
                if o > best:
                    best, best_i = o, i
            if best >= 0.5:
                used.add(best_i)
                matches.append((t, found[best_i], best_i))
            elif args.verbose:
                print(f"  missed {t['digits']} at {t['box']} in {os.path.basename(page)}")
        totals["known"] += len(truth)
        totals["found"] += len(matches)
        totals["false"] += len(found) - len(used)
        if args.verbose:
            for i, f in enumerate(found):
                if i not in used:
                    print(f"  false {f['digits']} at {box_of(f)} in {os.path.basename(page)}")
        for i, f in enumerate(found):
            if i not in used:
                judged.append((f.get("confidence", 0), False, f.get("doubtful", True)))
        for t, f, _ in matches:
            judged.append((f.get("confidence", 0), t["value"] is not None and
                           t["digits"] == f["digits"] and t["value"] == f.get("value") and
                           t.get("unit", f.get("unit")) == f.get("unit"),
                           f.get("doubtful", True)))
            totals["digits"] += t["digits"] == f["digits"]
            if t["value"] is not None:
                totals["valued"] += 1
                totals["values"] += t["value"] == f.get("value")
                if args.verbose and t["value"] != f.get("value") and t["digits"] == f["digits"]:
                    print(f"  value {f.get('value')} for {t['value']} ({t['place']}) in {os.path.basename(page)}")
        order = [i for _, _, i in matches]
        totals["ordered"] += order == sorted(order)
        totals["pages"] += 1
    k = max(1, totals["known"])
    print(f"pages {totals['pages']}, amounts {totals['known']}: found {totals['found'] / k:.3f}, "
          f"false {totals['false']} (precision "
          f"{totals['found'] / max(1, totals['found'] + totals['false']):.3f}), digits exact "
          f"{totals['digits'] / max(1, totals['found']):.3f} of found, values exact "
          f"{totals['values'] / max(1, totals['valued']):.3f} of {totals['valued']} with a place "
          f"row, order kept on {totals['ordered']} of {totals['pages']} pages")
    # Doubt and calibration: the amounts left unmarked and the share right among them, and the
    # value's confidence against the share right in tenths of confidence.
    unmarked = [right for _, right, doubtful in judged if not doubtful]
    error = 0.0
    for b in range(10):
        inside = [(c, r) for c, r, _ in judged if b / 10 <= c < (b + 1) / 10 or (b == 9 and c == 1)]
        if inside:
            error += len(inside) / len(judged) * abs(sum(r for _, r in inside) / len(inside) -
                                                     sum(c for c, _ in inside) / len(inside))
    print(f"  unmarked {len(unmarked) / max(1, len(judged)):.3f} of {len(judged)} found, right "
          f"among them {sum(unmarked) / max(1, len(unmarked)):.3f}; confidence's expected "
          f"calibration error {error:.3f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Scores page readings as a historian counts them, through ../shared/tools/score-page.py.

  score_pages.py SCORER READINGS.jsonl TRUTH.json...

READINGS holds one `recognize --page --json` reading a line, in the order of the TRUTH files.
A truth file is either a page read by hand (amounts with digits, place, unit, value, box) or a
synthetic page's (amounts with digits, place as one place row such as 仟元, value, box): the row
is parted into place and unit. Prints each page's figures and, for two pages or more, their sum.
"""
import runpy
import types
import json
import sys

UNITS = "元圓兩錢分釐角文"


def truth_of(path):
    truth = json.load(open(path))
    for amount in truth["amounts"]:
        if "unit" not in amount:
            row = amount.get("place") or ""
            unit = row[-1] if row and row[-1] in UNITS else ""
            amount["place"], amount["unit"] = row[: len(row) - len(unit)], unit
    return truth


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    scorer = types.SimpleNamespace(**runpy.run_path(sys.argv[1]))
    readings = [json.loads(line) for line in open(sys.argv[2]) if line.strip()]
    truths = [truth_of(path) for path in sys.argv[3:]]
    if len(readings) != len(truths):
        sys.exit(f"{len(readings)} readings for {len(truths)} pages")
    found, truth = [], []
    for reading, page in zip(readings, truths):
        fig, _ = scorer.score(reading["amounts"], page["amounts"])
        print(f"{page.get('image') or page.get('file')}: " + describe(fig))
        found.append(reading["amounts"])
        truth.append(page["amounts"])
    if len(truths) > 1:
        # The pages as one: each page's amounts apart, so that none matches another page's.
        merged_found, merged_truth = [], []
        for k, (f, t) in enumerate(zip(found, truth)):
            shift = 1_000_000 * k
            for a in f:
                a = dict(a)
                b = scorer.box(a["box"])
                a["box"] = [b[0] + shift, b[1], b[2], b[3]]
                merged_found.append(a)
            for a in t:
                a = dict(a)
                a["box"] = [a["box"][0] + shift, *a["box"][1:]]
                merged_truth.append(a)
        fig, _ = scorer.score(merged_found, merged_truth)
        print(f"all {len(truths)} pages: " + describe(fig))


def describe(fig):
    return (f"found {fig['found']:.2f} (precision {fig['precision']:.2f}), digits {fig['digits']:.2f}, "
            f"values {fig['values']:.2f}, order {fig['order']:.2f}, unmarked {fig['unmarked']:.2f} "
            f"(right {fig['right_unmarked']:.2f}), correction cost {fig['correction_cost']:.2f}")


if __name__ == "__main__":
    main()

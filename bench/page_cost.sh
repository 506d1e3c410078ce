#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What correcting the page reader's readings costs a person, and how long a spread takes: the
# left page of ../shared/datasets/ledger-pages (read by hand) and synthetic pages (the test pages,
# and two fresh sets from recognition/model/train/synthpage.py, seeds 71 and 83) scored by
# ../shared/tools/score-page.py (found, digits, values, order, unmarked and right among them, the
# correction cost), the left page beside a copy of itself (a spread: the right page is read
# first), the left page turned +-2, +-3, +-5 degrees and at half size 3 (bench/turn_page.py), then
# the left page beside its mirror image (a 10.7-megapixel spread) read on one thread, and that
# spread turned 3 degrees found on one thread. QUENZAR_MODEL_DIR names another line model's
# folder (fold 0's never saw the validation lines the synthetic pages are made of).
#
#   bench/page_cost.sh [BUILD-DIR]      (default build/dev)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
bench=$build/bench/bench_pagecost
shared=${QUENZAR_SHARED:-../shared}
scorer=$shared/tools/score-page.py
left=$shared/datasets/ledger-pages/left-page.json
out=$(realpath -m "$build/page-cost")
rm -rf "$out"
mkdir -p "$out"
if [ -f "$left" ]; then
    "$bench" "$shared/datasets/ledger-pages/left-page.jpg" >"$out/left.jsonl"
    printf 'left page    '
    python3 bench/score_pages.py "$scorer" "$out/left.jsonl" "$left"
    # A spread of two such pages: the right one is read first.
    "$bench" --beside "$shared/datasets/ledger-pages/left-page.jpg" >"$out/spread.jsonl"
    python3 - "$left" "$out/spread.json" <<'PYTHON'
import json, sys
page = json.load(open(sys.argv[1]))
right = [dict(a, box=[a["box"][0] + page["width"], *a["box"][1:]]) for a in page["amounts"]]
spread = dict(page, image="the left page beside a copy", width=2 * page["width"],
              amounts=right + page["amounts"])
json.dump(spread, open(sys.argv[2], "w"), ensure_ascii=False)
PYTHON
    printf 'spread       '
    python3 bench/score_pages.py "$scorer" "$out/spread.jsonl" "$out/spread.json"
fi
pages=(tests/pictures/pages/page-41-*.json)
"$bench" "${pages[@]/%.json/.jpg}" >"$out/test-pages.jsonl"
echo "test pages:"
python3 bench/score_pages.py "$scorer" "$out/test-pages.jsonl" "${pages[@]}" | sed 's/^/  /'
if /usr/bin/python3 -c 'import PIL, cv2, numpy' 2>/dev/null; then
    for seed in 71 83; do
        (cd recognition/model/train &&
            /usr/bin/python3 synthpage.py --data ../data --split val --count 8 --seed "$seed" \
                --jpeg 80 --out "$out/synth-$seed" >/dev/null)
        synth=("$out/synth-$seed"/*.json)
        "$bench" "${synth[@]/%.json/.jpg}" >"$out/synth-$seed.jsonl"
        echo "synthetic pages, seed $seed:"
        python3 bench/score_pages.py "$scorer" "$out/synth-$seed.jsonl" "${synth[@]}" | sed 's/^/  /'
    done
fi
if [ -f "$left" ] && /usr/bin/python3 -c 'import PIL, numpy' 2>/dev/null; then
    # The left page turned a few degrees, and at half size: the finder levels it first.
    mkdir -p "$out/turned"
    /usr/bin/python3 bench/turn_page.py "$left" "$out/turned"
    turned=("$out"/turned/*turned*.json)
    "$bench" "${turned[@]/%.json/.jpg}" >"$out/turned.jsonl"
    echo "the left page turned:"
    python3 bench/score_pages.py "$scorer" "$out/turned.jsonl" "${turned[@]}" | sed 's/^/  /'
fi
if [ -f "$left" ]; then
    "$bench" --rounds 3 --spread "$shared/datasets/ledger-pages/left-page.jpg"
    if [ -f "$out/turned/spread-turned.jpg" ]; then
        printf 'the same spread turned 3 degrees: '
        "$build/bench/bench_page" --rounds 3 "$out/turned/spread-turned.jpg" | grep '^finding'
    fi
fi

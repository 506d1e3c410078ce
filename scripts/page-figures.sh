#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The page reader's figures on synthetic pages: pages composed by recognition/model/train/synthpage.py
# from the validation lines, in three sets of different seeds, flat scans and photographs, read
# by `quenzar-cli recognize --page --json` and scored by recognition/model/train/pagescore.py: amounts
# found, false ones, digits exact, values exact. The line model shipped trained on the
# validation lines; the pages are read with fold 0's, which never saw them, when
# scripts/train-recognizer.sh has left it in build/train/model/fold-0 (QUENZAR_MODEL_DIR, when
# set, names the folder to use instead).
#
#   scripts/page-figures.sh [PAGES-A-SET]     (default 8; about a minute a set on two cores)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-8}
scripts/setup.sh python3-opencv python3-numpy python3-pil fonts-arphic-ukai fonts-cwtex-kai \
    fonts-cns11643-kai fonts-aoyagi-kouzan-t fonts-aoyagi-soseki
. bench/release-cli.sh
if [ -z "${QUENZAR_MODEL_DIR:-}" ] && [ -f build/train/model/fold-0/suzhou-lines.onnx ]; then
    export QUENZAR_MODEL_DIR=$PWD/build/train/model/fold-0
fi
if [ -n "${QUENZAR_MODEL_DIR:-}" ]; then
    echo "page-figures: the line model of $QUENZAR_MODEL_DIR"
else
    echo "page-figures: the line model shipped, which trained on these lines"
fi
out=build/page-figures
rm -rf "$out"
for seed in 101 202 303; do
    for kind in scan photo; do
        flags=()
        [ "$kind" = photo ] && flags=(--photo)
        dir=$out/$kind-$seed
        (cd recognition/model/train &&
            /usr/bin/python3 synthpage.py --data ../data --split val --count "$count" \
                --seed "$seed" "${flags[@]}" --out "../../$dir" >/dev/null)
        printf '%-12s ' "$kind $seed:"
        /usr/bin/python3 recognition/model/train/pagescore.py --reader "$cli recognize --page --json" "$dir"
    done
done

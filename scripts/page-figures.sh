#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The page reader's figures on synthetic pages held out from every training: pages composed by
# recognition/train/synthpage.py from the validation lines (never trained on), in three sets of
# different seeds, flat scans and photographs, read by `quenzar-cli recognize --page --json` and
# scored by recognition/train/pagescore.py: amounts found, false ones, digits exact, values exact.
#
#   scripts/page-figures.sh [PAGES-A-SET]     (default 8; about a minute a set on two cores)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-8}
scripts/setup.sh python3-opencv python3-numpy python3-pil fonts-arphic-ukai fonts-cwtex-kai \
    fonts-cns11643-kai fonts-aoyagi-kouzan-t fonts-aoyagi-soseki
. bench/release-cli.sh
out=build/page-figures
rm -rf "$out"
for seed in 101 202 303; do
    for kind in scan photo; do
        flags=()
        [ "$kind" = photo ] && flags=(--photo)
        dir=$out/$kind-$seed
        (cd recognition/train &&
            /usr/bin/python3 synthpage.py --data ../data --split val --count "$count" \
                --seed "$seed" "${flags[@]}" --out "../../$dir" >/dev/null)
        printf '%-12s ' "$kind $seed:"
        /usr/bin/python3 recognition/train/pagescore.py --reader "$cli recognize --page --json" "$dir"
    done
done

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Trains the place model (the place row under an amount's first digit: 十萬元, 千兩 …) from rows
# drawn in the installed brush and Kai faces, with a fixed seed, and writes
# recognition/model/suzhou-places.onnx with its figures beside it, and the place tests' fixtures
# (rows drawn from another seed, in part in a face the training never sees, and the real page's
# place rows), and the word probabilities' calibration recognition/page/PlaceCalibration.h.
# Installs what training needs through apt-get when it is missing. The run takes about 15
# minutes on a quiet machine and about two hours on a loaded two-core one (one process draws
# rows while the other trains); progress goes to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh python3-torch python3-opencv python3-onnx python3-numpy python3-pil \
    fonts-noto-cjk fonts-arphic-ukai fonts-arphic-uming fonts-aoyagi-kouzan-t \
    fonts-aoyagi-soseki fonts-cwtex-kai fonts-cns11643-kai

# The place row's preparation the reader runs, as a shared library for the script.
cmake -S . -B build/train -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUENZAR_BENCHMARKS=OFF >/dev/null
cmake --build build/train --target quenzar_lineprep_c

# The real page read by hand, when it is there: the shipped model trains on its place rows too
# (a tenth of the rows drawn), the folds' models judge on those they never trained on, and they
# are cut into the tests' fixtures.
ledger=${QUENZAR_LEDGER_PAGE:-../shared/datasets/ledger-pages/left-page.json}
ledger_args=()
[ -f "$ledger" ] && ledger_args=(--ledger "$ledger")
lib=build/train/recognition/model/train/libquenzar_lineprep_c.so
train() { # seed, directory, more arguments
    /usr/bin/python3 recognition/model/train/train_places.py --data recognition/model/data \
        --lib "$lib" --out "$2" --seed "$1" --steps 12000 --batch 24 --lr 2e-3 --hurried 0.5 \
        --eval-every 1000 "${ledger_args[@]}" "${@:3}"
}

out=build/train/places
rm -rf "$out"
real_args=()
[ -f "$ledger" ] && real_args=(--real-share 0.1)
train 20261216 "$out" --fixtures "$out/fixtures" "${real_args[@]}"
# The spread, from models not shipped: the real page's amounts in five folds, each trained on
# the others' rows and judged on its own (QUENZAR_PLACE_FOLDS=1), and other seeds, judged on
# fold 0 (QUENZAR_PLACE_SEEDS="31 47"). Each run is as long as the shipped one.
runs=()
if [ -n "${QUENZAR_PLACE_FOLDS:-}" ] && [ -f "$ledger" ]; then
    for fold in 0 1 2 3 4; do
        train 20261216 "$out/fold-$fold" --real-share 0.1 --real-fold "$fold"
        runs+=("$out/fold-$fold")
    done
fi
for seed in ${QUENZAR_PLACE_SEEDS:-}; do
    train "$seed" "$out/seed-$seed" --real-share 0.1 --real-fold 0
    runs+=("$out/seed-$seed")
done
if ((${#runs[@]})); then
    /usr/bin/python3 recognition/model/train/placefolds.py "$out/suzhou-places.txt" "${runs[@]}"
fi

cp "$out/suzhou-places.onnx" "$out/suzhou-places.txt" recognition/model/
cp "$out/PlaceCalibration.h" recognition/page/
rm -rf tests/recognition/places/*.png tests/recognition/places/places.csv
mkdir -p tests/recognition/places
cp "$out"/fixtures/* tests/recognition/places/
echo "train-places: recognition/model/suzhou-places.onnx, its calibration and test fixtures replaced"

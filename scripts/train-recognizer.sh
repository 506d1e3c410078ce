#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Trains the recogniser's line model by five-fold cross-validation over the ledger lines of
# recognition/data (train and val together) with a fixed seed, calibrates the line confidence on
# the folds' held-out lines, and writes:
#   recognition/model/suzhou-lines.onnx       the model of fold 0, which holds out val
#   recognition/model/suzhou-lines.txt        its figures on val
#   recognition/model/suzhou-lines-folds.txt  every fold's figures, the calibration table and
#                                             the curve of coverage against accuracy
#   recognition/LineCalibration.h             the line confidence's logistic model
#   tests/recognition/fixtures/               what the script computed for some val lines
# Installs what training needs through apt-get when it is missing. The folds train two at a time,
# one thread each: about 80 minutes on a two-core machine; progress goes to build/train/model.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh python3-torch python3-opencv python3-onnx python3-numpy python3-pil \
    fonts-noto-cjk fonts-arphic-ukai fonts-arphic-uming fonts-wqy-zenhei

# The line preparation and judgement the recogniser runs, as a shared library for the scripts.
cmake -S . -B build/train -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUENZAR_BENCHMARKS=OFF >/dev/null
cmake --build build/train --target quenzar_lineprep_c
lib=build/train/recognition/libquenzar_lineprep_c.so

out=build/train/model
rm -rf "$out"
mkdir -p "$out"

# Each fold: 4000 steps of 16 lines (a fifth printed digits and other writing, a quarter
# collaged from glyphs cut out of its own training lines at recognition/data/glyph-cuts.csv,
# the rest ledger lines, all captured badly at times), the last step kept.
train_fold() {
    /usr/bin/python3 recognition/train/train.py --data recognition/data --lib "$lib" \
        --out "$out/fold-$1" --folds 5 --fold "$1" --seed 17 --steps 4000 --batch 16 \
        --select last --synthetic 0.2 --collage 0.25 --cuts recognition/data/glyph-cuts.csv \
        >"$out/fold-$1.log" 2>&1
    echo "train-recognizer: fold $1 trained ($(tail -n 1 "$out/fold-$1.log"))"
}
for pair in "0 1" "2 3" "4"; do
    pids=()
    for fold in $pair; do
        train_fold "$fold" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid"
    done
done

# The line confidence, calibrated on every fold's held-out lines; the library is built again
# with it, for the figures of the model shipped.
/usr/bin/python3 recognition/train/calibrate.py --lib "$lib" \
    --header recognition/LineCalibration.h --figures "$out/suzhou-lines-folds.txt" \
    "$out"/fold-{0,1,2,3,4}
cmake --build build/train --target quenzar_lineprep_c

# The model of fold 0, its output turned into log probabilities, with its figures on val.
/usr/bin/python3 recognition/train/ensemble.py --data recognition/data --lib "$lib" \
    --out "$out" --fixtures "$out/fixtures" "$out/fold-0/suzhou-lines.onnx"

cp "$out/suzhou-lines.onnx" "$out/suzhou-lines.txt" "$out/suzhou-lines-folds.txt" \
    recognition/model/
rm -f tests/recognition/fixtures/*
cp "$out"/fixtures/* tests/recognition/fixtures/
echo "train-recognizer: recognition/model/suzhou-lines.onnx, its calibration and fixtures replaced"

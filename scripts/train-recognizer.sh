#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Judges the recogniser's line model by five-fold cross-validation over the ledger lines of
# recognition/model/data (train and val together): three member networks a fold, of fixed seeds,
# read together as one model. Calibrates the line confidence on the folds' held-out lines, then
# trains the model shipped by the same recipe on every line, and writes:
#   recognition/model/suzhou-lines.onnx       the three members trained on every line
#   recognition/model/suzhou-lines.txt        its figures on val (which it trained on)
#   recognition/model/suzhou-lines-folds.txt  every fold's figures, the calibration table, the
#                                             lines read wrong and left unmarked and the curve
#                                             of coverage against accuracy
#   recognition/line/LineCalibration.h             the line confidence's logistic model
#   tests/recognition/fixtures/               what the script computed for some val lines
# Installs what training needs through apt-get when it is missing. The eighteen networks train
# one thread each, as many at a time as the machine has cores: 18 minutes on fifteen
# cores, some five and a half hours on two; progress goes to build/train/model.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh python3-torch python3-opencv python3-onnx python3-numpy python3-pil \
    fonts-noto-cjk fonts-arphic-ukai fonts-arphic-uming fonts-wqy-zenhei

# The line preparation and judgement the recogniser runs, as a shared library for the scripts.
cmake -S . -B build/train -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUENZAR_BENCHMARKS=OFF >/dev/null
cmake --build build/train --target quenzar_lineprep_c
lib=build/train/recognition/model/train/libquenzar_lineprep_c.so

out=build/train/model
rm -rf "$out"
mkdir -p "$out"

# Each network: 4000 steps of 16 lines (a fifth printed digits and other writing, a quarter
# collaged from glyphs cut out of its own training lines at recognition/model/data/glyph-cuts.csv,
# the rest ledger lines, all captured badly at times), the running mean of its weights at the
# last step kept.
# "fold" every: the model shipped, trained on every line.
seeds=(17 29 41)
train_member() {
    local fold=$1 seed=$2 lines=(--folds 5 --fold "$1")
    [[ $fold == every ]] && lines=(--every-line)
    /usr/bin/python3 recognition/model/train/train.py --data recognition/model/data --lib "$lib" \
        --out "$out/fold-$fold-seed-$seed" "${lines[@]}" --seed "$seed" --steps 4000 \
        --batch 16 --select last --ema 0.998 --synthetic 0.2 --collage 0.25 \
        --cuts recognition/model/data/glyph-cuts.csv >"$out/fold-$fold-seed-$seed.log" 2>&1
    echo "train-recognizer: fold $fold, seed $seed trained" \
        "($(tail -n 1 "$out/fold-$fold-seed-$seed.log"))"
}
running=0
for fold in every 0 1 2 3 4; do
    for seed in "${seeds[@]}"; do
        if ((running >= $(nproc))); then
            wait -n
            running=$((running - 1))
        fi
        train_member "$fold" "$seed" &
        running=$((running + 1))
    done
done
wait

members() {
    local fold=$1 dirs=()
    for seed in "${seeds[@]}"; do
        dirs+=("$out/fold-$fold-seed-$seed")
    done
    (IFS=,; echo "${dirs[*]}")
}

# The line confidence, calibrated on every fold's held-out lines; the library is built again
# with it, for the figures of the model shipped.
/usr/bin/python3 recognition/model/train/calibrate.py --lib "$lib" \
    --header recognition/line/LineCalibration.h --figures "$out/suzhou-lines-folds.txt" \
    $(for fold in 0 1 2 3 4; do members "$fold"; done)
cmake --build build/train --target quenzar_lineprep_c

# The members trained on every line joined into one model, their outputs turned into log
# probabilities, with its figures on val.
/usr/bin/python3 recognition/model/train/ensemble.py --data recognition/model/data --lib "$lib" \
    --out "$out" --fixtures "$out/fixtures" \
    $(for seed in "${seeds[@]}"; do echo "$out/fold-every-seed-$seed/suzhou-lines.onnx"; done)

# Fold 0's members joined too, the model that never saw val: scripts/page-figures.sh reads the
# pages it composes from val with it.
/usr/bin/python3 recognition/model/train/ensemble.py --data recognition/model/data --lib "$lib" \
    --out "$out/fold-0" \
    $(for seed in "${seeds[@]}"; do echo "$out/fold-0-seed-$seed/suzhou-lines.onnx"; done) \
    >"$out/fold-0.log"

cp "$out/suzhou-lines.onnx" "$out/suzhou-lines.txt" "$out/suzhou-lines-folds.txt" \
    recognition/model/
rm -f tests/recognition/fixtures/*
cp "$out"/fixtures/* tests/recognition/fixtures/
echo "train-recognizer: recognition/model/suzhou-lines.onnx, its calibration and fixtures replaced"

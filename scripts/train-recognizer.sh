#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Trains the recogniser's line model from the data in recognition/data with a fixed seed, and
# writes recognition/model/suzhou-lines.onnx with its figures beside it, and the recognition
# tests' fixtures (what the script prepared and computed for some validation lines).
# Installs what training needs through apt-get when it is missing. The two runs take about 25
# minutes on a two-core machine; progress goes to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh python3-torch python3-opencv python3-onnx python3-numpy python3-pil \
    fonts-noto-cjk fonts-arphic-ukai fonts-arphic-uming fonts-wqy-zenhei

# The line preparation the recogniser runs, as a shared library for the script.
cmake -S . -B build/train -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUENZAR_BENCHMARKS=OFF >/dev/null
cmake --build build/train --target quenzar_lineprep_c

# Two members, each selected on the validation lines at its best step, joined into one model
# that averages their log probabilities.
out=build/train/model
rm -rf "$out"
train() {
    local name=$1
    shift
    /usr/bin/python3 recognition/train/train.py --data recognition/data \
        --lib build/train/recognition/libquenzar_lineprep_c.so --out "$out/$name" --batch 16 "$@"
}
train a --seed 7 --steps 3500
train b --seed 11 --steps 4000
/usr/bin/python3 recognition/train/ensemble.py --data recognition/data \
    --lib build/train/recognition/libquenzar_lineprep_c.so --out "$out" --fixtures "$out/fixtures" \
    "$out/a/suzhou-lines.onnx" "$out/b/suzhou-lines.onnx"

cp "$out/suzhou-lines.onnx" "$out/suzhou-lines.txt" recognition/model/
rm -f tests/recognition/fixtures/*
cp "$out"/fixtures/* tests/recognition/fixtures/
echo "train-recognizer: recognition/model/suzhou-lines.onnx and its test fixtures replaced"

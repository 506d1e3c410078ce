#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Trains the recogniser's line model from the data in recognition/data with a fixed seed, and
# writes recognition/model/suzhou-lines.onnx with its figures beside it, and the recognition
# tests' fixtures (what the script prepared and computed for some validation lines).
# Installs what training needs through apt-get when it is missing. The run takes about 15
# minutes on a two-core machine; progress goes to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh python3-torch python3-opencv python3-onnx python3-numpy python3-pil \
    fonts-noto-cjk fonts-arphic-ukai fonts-arphic-uming fonts-wqy-zenhei

# The line preparation the recogniser runs, as a shared library for the script.
cmake -S . -B build/train -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUENZAR_BENCHMARKS=OFF >/dev/null
cmake --build build/train --target quenzar_lineprep_c

# One network, taken at the step that reads the validation lines best, its output turned into
# log probabilities by the joining script (which averages several members when given them; of
# the pairs tried, none read better than this network alone).
out=build/train/model
rm -rf "$out"
/usr/bin/python3 recognition/train/train.py --data recognition/data \
    --lib build/train/recognition/libquenzar_lineprep_c.so --out "$out/a" --batch 16 \
    --seed 17 --steps 4000
/usr/bin/python3 recognition/train/ensemble.py --data recognition/data \
    --lib build/train/recognition/libquenzar_lineprep_c.so --out "$out" --fixtures "$out/fixtures" \
    "$out/a/suzhou-lines.onnx"

cp "$out/suzhou-lines.onnx" "$out/suzhou-lines.txt" recognition/model/
rm -f tests/recognition/fixtures/*
cp "$out"/fixtures/* tests/recognition/fixtures/
echo "train-recognizer: recognition/model/suzhou-lines.onnx and its test fixtures replaced"

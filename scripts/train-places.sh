#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Trains the place model (the place row under an amount's first digit: 十萬元, 千兩 …) from rows
# drawn in the installed brush and Kai faces, with a fixed seed, and writes
# recognition/model/suzhou-places.onnx with its figures beside it, and the place tests' fixtures
# (rows drawn from another seed, in part in a face the training never sees).
# Installs what training needs through apt-get when it is missing. The run takes about 15
# minutes on a two-core machine (one process draws rows while the other trains); progress goes
# to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh python3-torch python3-opencv python3-onnx python3-numpy python3-pil \
    fonts-noto-cjk fonts-arphic-ukai fonts-arphic-uming fonts-aoyagi-kouzan-t \
    fonts-aoyagi-soseki fonts-cwtex-kai fonts-cns11643-kai

# The place row's preparation the reader runs, as a shared library for the script.
cmake -S . -B build/train -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUENZAR_BENCHMARKS=OFF >/dev/null
cmake --build build/train --target quenzar_lineprep_c

out=build/train/places
rm -rf "$out"
/usr/bin/python3 recognition/model/train/train_places.py --data recognition/model/data \
    --lib build/train/recognition/model/train/libquenzar_lineprep_c.so --out "$out" \
    --fixtures "$out/fixtures" --seed 20261216 --steps 1200 --batch 24

cp "$out/suzhou-places.onnx" "$out/suzhou-places.txt" recognition/model/
rm -rf tests/recognition/places
mkdir -p tests/recognition/places
cp "$out"/fixtures/* tests/recognition/places/
echo "train-places: recognition/model/suzhou-places.onnx and its test fixtures replaced"

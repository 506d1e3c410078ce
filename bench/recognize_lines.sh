#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lines a second that `quenzar-cli recognize` reads: 1,000 line pictures (the dataset's lines,
# taken again from the start when they run out) in one call, the model loaded once, on one core
# (taskset) and on all.
#
#   bench/recognize_lines.sh [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/release-cli.sh

count=${1:-1000}
mapfile -t all < <(ls recognition/model/data/images/*.png)
files=()
for ((i = 0; i < count; ++i)); do files+=("${all[i % ${#all[@]}]}"); done

run() {
    local label=$1
    shift
    local start end
    start=$(date +%s.%N)
    "$@" "$cli" recognize "${files[@]}" >/dev/null
    end=$(date +%s.%N)
    awk -v n="$count" -v s="$start" -v e="$end" -v l="$label" \
        'BEGIN { printf "recognize, %d lines, %s: %.2f s, %.0f lines a second\n", n, l, e - s, n / (e - s) }'
}
run "one core" taskset -c 0
run "all cores ($(nproc))" env

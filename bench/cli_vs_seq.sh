#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times `quenzar-cli range 1 N` against `seq 1 N`, both to /dev/null, in the same run: the best
# of several runs each, and the ratio. Builds a Release quenzar-cli in build/cli-release if needed.
# Usage: bench/cli_vs_seq.sh [N] [RUNS]
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

count=${1:-10000000}
runs=${2:-3}
source bench/release-cli.sh

# The best wall time, in seconds, of $runs runs of the command given.
best_of() {
    local best="" start end elapsed
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
        if [ -z "$best" ] || awk -v e="$elapsed" -v b="$best" 'BEGIN { exit !(e < b) }'; then
            best=$elapsed
        fi
    done
    printf '%.3f' "$best"
}

# A first run of each fills the caches.
"$cli" range 1 "$count" >/dev/null
seq 1 "$count" >/dev/null

ours=$(best_of "$cli" range 1 "$count")
theirs=$(best_of seq 1 "$count")
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')

echo "quenzar-cli range 1 $count: ${ours} s (best of $runs)"
echo "seq 1 $count:               ${theirs} s (best of $runs)"
printf 'ratio:                        %.2f (target: at most 2.00)\n' "$ratio"

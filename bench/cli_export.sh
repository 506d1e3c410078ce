#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times `quenzar-cli range 1 N | quenzar-cli export FILE` (best of several runs), with the peak
# resident memory of the export process, and `range` alone into /dev/null for comparison.
# Builds a Release quenzar-cli in build/cli-release if needed; CLI=path uses another build.
# Usage: bench/cli_export.sh [N] [RUNS]
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

count=${1:-40000000}
runs=${2:-3}
if [ -n "${CLI:-}" ]; then
    cli=$CLI
else
    source bench/release-cli.sh
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

best_export="" best_range="" peak=0
for ((i = 0; i < runs; i++)); do
    start=$(now)
    "$cli" range 1 "$count" >/dev/null
    end=$(now)
    elapsed=$(seconds "$start" "$end")
    if [ -z "$best_range" ] || smaller "$elapsed" "$best_range"; then best_range=$elapsed; fi

    start=$(now)
    "$cli" range 1 "$count" | /usr/bin/time -f %M -o "$work/rss" "$cli" export "$work/out.txt"
    end=$(now)
    elapsed=$(seconds "$start" "$end")
    if [ -z "$best_export" ] || smaller "$elapsed" "$best_export"; then best_export=$elapsed; fi
    rss=$(cat "$work/rss")
    if ((rss > peak)); then peak=$rss; fi
done
size=$(stat -c %s "$work/out.txt")

echo "range 1 $count > /dev/null:          ${best_range} s (best of $runs)"
echo "range 1 $count | export FILE:        ${best_export} s (best of $runs), file $size bytes"
echo "export's peak resident memory:       ${peak} KiB (largest of $runs)"

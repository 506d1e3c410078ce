#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times `quenzar-cli write --one-line` and `quenzar-cli read` over N random amounts of up to 12
# digits on standard input, each beside `quenzar-cli encode` over N ten-digit integers, in the
# same run: the best of several runs each, and the ratios. `read` is timed on the records that
# `write` prints, both on one line and on two. Builds a Release quenzar-cli in build/cli-release
# if needed.
# Usage: bench/amounts_vs_encode.sh [N] [RUNS]
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

count=${1:-1000000}
runs=${2:-3}
source bench/release-cli.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same inputs every run: a quarter negative, half with a point somewhere among the digits.
awk -v n="$count" 'BEGIN {
    srand(20261215)
    for (i = 0; i < n; i++) {
        length_ = 1 + int(rand() * 12)
        digits = ""
        for (d = 0; d < length_; d++)
            digits = digits int(rand() * 10)
        if (rand() < 0.5 && length_ > 1) {
            point = 1 + int(rand() * (length_ - 1))
            digits = substr(digits, 1, point) "." substr(digits, point + 1)
        }
        print (rand() < 0.25 ? "-" : "") digits
    }
}' >"$work/amounts"
awk -v n="$count" 'BEGIN {
    srand(11)
    for (i = 0; i < n; i++)
        printf "%d\n", 1000000000 + int(rand() * 1147483647)
}' >"$work/integers"
"$cli" write --one-line --unit 元 <"$work/amounts" >"$work/one-line"
"$cli" write --unit 元 <"$work/amounts" >"$work/two-lines"

# The best wall time and the best processor time (user and system), in seconds, of $runs runs of
# the command given, standard input from $1: "wall cpu". On a shared machine the processor time
# is the steadier figure.
best_of() {
    local input=$1 best_wall="" best_cpu="" wall cpu
    shift
    for ((i = 0; i < runs; i++)); do
        read -r wall cpu < <({ TIMEFORMAT='%R %U %S'; time "$@" <"$input" >/dev/null; } 2>&1 |
            awk '{ print $1, $2 + $3 }')
        if [ -z "$best_wall" ] || awk -v e="$wall" -v b="$best_wall" 'BEGIN { exit !(e < b) }'; then
            best_wall=$wall
        fi
        if [ -z "$best_cpu" ] || awk -v e="$cpu" -v b="$best_cpu" 'BEGIN { exit !(e < b) }'; then
            best_cpu=$cpu
        fi
    done
    printf '%.3f %.3f' "$best_wall" "$best_cpu"
}

# A first run of each fills the caches.
"$cli" encode <"$work/integers" >/dev/null
"$cli" write --one-line <"$work/amounts" >/dev/null
"$cli" read <"$work/one-line" >/dev/null

encode=$(best_of "$work/integers" "$cli" encode)
write=$(best_of "$work/amounts" "$cli" write --one-line)
write_unit=$(best_of "$work/amounts" "$cli" write --one-line --unit 元)
read_one=$(best_of "$work/one-line" "$cli" read)
read_two=$(best_of "$work/two-lines" "$cli" read)

# One line of figures: wall and processor time, each with its ratio to encode's.
report() {
    local label=$1 wall cpu
    read -r wall cpu <<<"$2"
    read -r encode_wall encode_cpu <<<"$encode"
    awk -v l="$label" -v w="$wall" -v c="$cpu" -v ew="$encode_wall" -v ec="$encode_cpu" \
        'BEGIN { printf "%-32s wall %.3f s (%.2f x encode), cpu %.3f s (%.2f x encode)\n",
                 l, w, w / ew, c, c / ec }'
}
echo "best of $runs runs each, $count lines of standard input"
report "encode, ten-digit integers" "$encode"
report "write --one-line" "$write"
report "write --one-line --unit" "$write_unit"
report "read, one-line records" "$read_one"
report "read, two-line records" "$read_two"
echo "target: at most 2.00 x encode"

#!/usr/bin/env bash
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
build=build/cli-release
cli=$build/cli/quenzar-cli

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DQUENZAR_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" -j 2 --target quenzar-cli >/dev/null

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

# The best wall time, in seconds, of $runs runs of the command given, standard input from $1.
best_of() {
    local input=$1 best="" start end elapsed
    shift
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s.%N)
        "$@" <"$input" >/dev/null
        end=$(date +%s.%N)
        elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
        if [ -z "$best" ] || awk -v e="$elapsed" -v b="$best" 'BEGIN { exit !(e < b) }'; then
            best=$elapsed
        fi
    done
    printf '%.3f' "$best"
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

ratio() { awk -v a="$1" -v b="$encode" 'BEGIN { printf "%.2f", a / b }'; }
echo "encode, $count ten-digit integers:            ${encode} s (best of $runs)"
echo "write --one-line, $count amounts:             ${write} s, $(ratio "$write") x encode"
echo "write --one-line with a unit, $count amounts: ${write_unit} s, $(ratio "$write_unit") x encode"
echo "read, $count one-line records:                ${read_one} s, $(ratio "$read_one") x encode"
echo "read, $count two-line records:                ${read_two} s, $(ratio "$read_two") x encode"
echo "target: at most 2.00 x encode"

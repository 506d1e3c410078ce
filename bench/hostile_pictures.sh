#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the processor time (user + system) and the peak resident memory that
# `quenzar-cli recognize` spends on each hostile picture of tests/pictures/hostile, and on a
# line picture for comparison; the pages (page-*.png) are read with `recognize --page` on one
# core. Builds a Release quenzar-cli in build/cli-release if needed;
# CLI=path uses another build.
# With WINDOW=path to a build's bench_picture, the window's figures follow: the whole program's
# processor time and peak memory, the time to its answer and the longest time the window went
# without handling its events.
# Usage: [WINDOW=build/release/bench/bench_picture] bench/hostile_pictures.sh
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

if [ -n "${CLI:-}" ]; then
    cli=$CLI
else
    source bench/release-cli.sh
fi
printf '%-26s %9s %11s  %s\n' picture "cpu (s)" "peak (MiB)" answer
for picture in recognition/model/data/images/552.png tests/pictures/hostile/*.{jpg,png,webp,tif}; do
    figures=$(mktemp)
    command=("$cli" recognize)
    case $(basename "$picture") in page-*) command=(taskset -c 0 "$cli" recognize --page) ;; esac
    answer=$({ /usr/bin/time -f '%U %S %M' -o "$figures" "${command[@]}" "$picture" 2>&1 >/dev/null ||
        true; } | sed 's/^quenzar-cli: [^:]*: //' | cut -c1-60)
    read -r user system peak < <(tail -n 1 "$figures")
    rm -f "$figures"
    printf '%-26s %9.2f %11.1f  %s\n' "$(basename "$picture")" \
        "$(echo "$user + $system" | bc)" "$(echo "$peak / 1024" | bc -l)" "${answer:-read}"
done

if [ -n "${WINDOW:-}" ]; then
    echo
    echo "the window (offscreen), one run a picture"
    printf '%-22s %9s %11s %9s %11s  %s\n' picture "cpu (s)" "peak (MiB)" "time (s)" "gap (ms)" \
        answer
    for picture in recognition/model/data/images/552.png tests/pictures/hostile/*.{jpg,png,webp,tif}; do
        QT_QPA_PLATFORM=offscreen "$WINDOW" --file "$picture" 2>/dev/null
    done
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints the processor time (user + system) and the peak resident memory that
# `quenzar-cli recognize` spends on each hostile picture of tests/pictures/hostile, and on a
# line picture for comparison. Builds a Release quenzar-cli in build/cli-release if needed;
# CLI=path uses another build.
# Usage: bench/hostile_pictures.sh
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

if [ -n "${CLI:-}" ]; then
    cli=$CLI
else
    source bench/release-cli.sh
fi
printf '%-22s %9s %11s  %s\n' picture "cpu (s)" "peak (MiB)" answer
for picture in recognition/data/images/552.png tests/pictures/hostile/*.{jpg,png,webp}; do
    figures=$(mktemp)
    answer=$({ /usr/bin/time -f '%U %S %M' -o "$figures" "$cli" recognize "$picture" 2>&1 >/dev/null ||
        true; } | sed 's/^quenzar-cli: [^:]*: //' | cut -c1-60)
    read -r user system peak < <(tail -n 1 "$figures")
    rm -f "$figures"
    printf '%-22s %9.2f %11.1f  %s\n' "$(basename "$picture")" \
        "$(echo "$user + $system" | bc)" "$(echo "$peak / 1024" | bc -l)" "${answer:-read}"
done

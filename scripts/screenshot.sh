#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the window under Xvfb, runs a preview of the range at start, and saves a screenshot.
# Usage: scripts/screenshot.sh [OUTPUT.png] [--no-preview]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}
preview=yes
[ "${2:-}" = "--no-preview" ] && preview=no

scripts/setup.sh imagemagick xdotool
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target quenzar >/dev/null
mkdir -p "$(dirname "$out")"

xvfb-run -a -s "-screen 0 640x640x24" bash -c '
    build/release/app/quenzar & app=$!
    for _ in $(seq 50); do
        window=$(xdotool search --name "^Quenzar 1.0$" 2>/dev/null | head -n1) && [ -n "$window" ] && break
        sleep 0.1
    done
    sleep 0.5
    if [ "$1" = yes ]; then
        # Make_Btn, relative to the window: from the stored layout, scaled like the window.
        read -r width _ < <(xdotool getwindowgeometry "$window" | sed -n "s/.*Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p")
        xdotool mousemove --window "$window" $((280 * width / 351)) $((58 * width / 351)) click 1
        sleep 2
    fi
    # The window alone: under Xvfb there is no window manager, so no frame and no margin.
    import -window "$window" "$2"
    kill $app
' _ "$preview" "$out"
echo "screenshot: $out"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the range preview offscreen, on X (Xvfb) and on X with the accessibility bridge on, each
# against the floor on the same platform in the same run, and prints them side by side.
# Xvfb and a session bus (on which the accessibility bus starts when first asked for) are
# started around the benchmark. Builds bench_preview in build/release if needed.
# Usage: bench/preview_platforms.sh [LAST] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QUENZAR_BENCH_BUILD:-build/release}
if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j 2 --target bench_preview >/dev/null

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
uptime
# The accessibility bus is started by asking the session bus for its address, so that it is
# running before the first window asks whether it is there.
exec xvfb-run -a -s '-screen 0 1024x768x24' dbus-run-session -- bash -c '
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null
    exec "$0" --platforms "$@"' "$build/bench/bench_preview" "$@"

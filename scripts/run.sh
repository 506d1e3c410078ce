#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up this machine, builds the window and quenzar-cli, and starts the window. Both programs
# are built, so that "cmake --install build/release" works afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target quenzar quenzar-cli

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "run: no display to show the window on; start it under Xvfb with: xvfb-run -a build/release/app/quenzar"
    exit 1
fi
exec build/release/app/quenzar

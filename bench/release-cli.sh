# SPDX-License-Identifier: MIT
# Sourced by the command-line benchmarks, from the project's root: builds a Release quenzar-cli
# in build/cli-release if needed, and names it $cli.
build=build/cli-release
cli=$build/cli/quenzar-cli

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DQUENZAR_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" -j 2 --target quenzar-cli >/dev/null

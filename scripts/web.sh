#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the web page into build/web/page, one folder that opens from disk, after setting up
# what is missing: Debian's emscripten, Node.js and npm, Chromium, fonttools and brotli with the CJK
# fonts (for the page's font), onnxruntime-web from npm (the page's picture reader) and
# puppeteer-core from npm (without a browser of its own).
#   scripts/web.sh           builds the page
#   scripts/web.sh --test    builds it and runs the web tests against quenzar-cli of build/test
#   scripts/web.sh --bench   builds it and prints the page's figures in headless Chromium
#   scripts/web.sh --screenshot   builds it and saves docs/web.png
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-build}
packages=(emscripten chromium python3-fonttools python3-brotli fonts-noto-cjk)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
scripts/setup.sh "${packages[@]}"

# Debian's emcc finds acorn among the system's Node modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

if [ ! -d web/runtime/node_modules/onnxruntime-web ]; then
    (cd web/runtime && npm ci --no-audit --no-fund --loglevel=error)
fi
if [ "$mode" != build ] && [ ! -d tests/web/node_modules/puppeteer-core ]; then
    (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi

cli_option=()
if [ "$mode" = --test ]; then
    if [ ! -f build/test/build.ninja ]; then
        cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build build/test -j "$(nproc)" --target quenzar-cli
    cli_option=(-DQUENZAR_CLI="$PWD/build/test/cli/quenzar-cli")
fi

emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release "${cli_option[@]}" >/dev/null
cmake --build build/web -j "$(nproc)"
echo "web: the page is build/web/page/index.html"

case "$mode" in
--test) ctest --test-dir build/web --output-on-failure ;;
--bench) QUENZAR_PAGE="$PWD/build/web/page/index.html" node bench/web_page.mjs ;;
--screenshot) QUENZAR_PAGE="$PWD/build/web/page/index.html" node tests/web/screenshot.mjs docs/web.png ;;
esac

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package quenzar_<version>_<arch>.deb from a clean build folder, with Debian's
# compiler and linker flags, and checks it with lintian. The package is left in build/package.
#
#   scripts/package.sh        then: sudo apt install ./build/package/quenzar_1.0_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
out=build/package
rm -rf "$out"

# The flags that Debian builds its own packages with: optimisation, a stack protector, checked
# string functions, and a read-only relocation table bound at start.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DQUENZAR_BENCHMARKS=OFF >/dev/null
cmake --build "$out" -j "$(nproc)"
(cd "$out" && cpack -G DEB >/dev/null)
deb=$(echo "$out"/quenzar_*.deb)
[ -f "$deb" ] || { echo "package: cpack made no .deb in $out"; exit 1; }

echo "== lintian"
lintian --fail-on error "$deb"
echo "package: $deb"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs, through apt-get, whatever the build and the tests need and this machine lacks.
# Extra package names may be given as arguments.
set -euo pipefail

packages=(cmake ninja-build g++ qt6-base-dev libgl-dev fonts-noto-cjk fonts-dejavu-core
          qt6-translations-l10n xvfb xauth desktop-file-utils appstream groff bash-completion
          dpkg-dev file lintian dbus-daemon dbus-bin at-spi2-core
          pkgconf libopencv-dnn-dev libpng-dev libjpeg62-turbo-dev libwebp-dev libtiff-dev zlib1g-dev
          qt6-image-formats-plugins libxml2-utils libpugixml-dev nlohmann-json3-dev
          libhpdf-dev poppler-utils
          "$@")
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install \
        -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

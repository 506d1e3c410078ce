#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb of a configured and built tree with cpack and checks what is in it: exactly the
# files that a user needs (the models once, as data files beside the programs), the control
# fields, no RPATH and no symbols in the programs, and AppStream metadata that agrees with the
# desktop entry beside it.
#
#   deb_contents.sh CPACK CPACK_CONFIG VERSION WORK_FOLDER [LINE_PICTURE]
#
# With LINE_PICTURE, the packaged quenzar-cli reads it with the model the package installed.
set -euo pipefail
cpack=$1 config=$2 version=$3 work=$4 picture=${5:-}

rm -rf "$work"
mkdir -p "$work"
"$cpack" --config "$config" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    exit 1
}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

arch=$(dpkg --print-architecture)
deb=$work/quenzar_${version}_$arch.deb
if [ ! -f "$deb" ]; then
    echo "FAIL: no $deb; cpack made:" "$work"/*.deb
    exit 1
fi

expected='usr/bin/ocrd-quenzar-recognize
usr/bin/quenzar
usr/bin/quenzar-cli
usr/share/applications/org.example.quenzar.desktop
usr/share/bash-completion/completions/quenzar-cli
usr/share/doc/quenzar/changelog.gz
usr/share/doc/quenzar/copyright
usr/share/icons/hicolor/32x32/apps/quenzar.png
usr/share/icons/hicolor/scalable/apps/quenzar.svg
usr/share/man/man1/ocrd-quenzar-recognize.1.gz
usr/share/man/man1/quenzar-cli.1.gz
usr/share/man/man1/quenzar.1.gz
usr/share/metainfo/org.example.quenzar.metainfo.xml
usr/share/quenzar/models/suzhou-lines.onnx
usr/share/quenzar/models/suzhou-places.onnx'
# Regular files and links only: the folders that hold them come with them.
actual=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
if [ "$actual" != "$expected" ]; then
    fail "the files of the package differ from those expected (- expected, + in the package):"
    diff <(echo "$expected") <(echo "$actual") | sed -n 's/^[<>]/  &/p' | tr '<>' '-+'
fi

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quenzar ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Recommends)" = "fonts-noto-cjk, qt6-translations-l10n, qt6-image-formats-plugins" ] ||
    fail "Recommends: $(field Recommends)"
depends=$(field Depends)
names=$(echo "$depends" | tr ',|' '\n\n' | awk '{ print $1 }')
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins \
    libpng16-16 libjpeg62-turbo libwebp7 libtiff6 libopencv-core406 libopencv-dnn406; do
    grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done

root=$work/root
dpkg-deb --extract "$deb" "$root"
for program in quenzar quenzar-cli; do
    binary=$root/usr/bin/$program
    [ -x "$binary" ] || { fail "$program is not executable"; continue; }
    if readelf -d "$binary" | grep -E 'RPATH|RUNPATH'; then
        fail "$program carries a library search path"
    fi
    if readelf -S "$binary" | grep -qE '\.symtab|\.debug_'; then
        fail "$program is not stripped"
    fi
done
# The models are found where the package puts them, beside bin/ under the same prefix.
if [ -n "$picture" ]; then
    if ! read=$(env -u QUENZAR_MODEL_DIR "$root/usr/bin/quenzar-cli" recognize "$picture" 2>&1); then
        fail "the packaged quenzar-cli cannot read $picture: $read"
    fi
fi
for page in "$root"/usr/share/man/man1/*.gz "$root"/usr/share/doc/quenzar/changelog.gz; do
    gzip -t "$page" || fail "$page is not gzip"
done
head -n 1 "$root/usr/share/doc/quenzar/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate-tree --no-net "$root" >"$work/validate-tree.log" 2>&1 || {
        cat "$work/validate-tree.log"
        fail "appstreamcli validate-tree"
    }
fi

((failures == 0)) || exit 1
echo "$deb: $(echo "$actual" | wc -l) files, Depends: $depends"

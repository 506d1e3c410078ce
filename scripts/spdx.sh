#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Gives every tracked source and script file the line "SPDX-License-Identifier: MIT" near its top,
# as a comment of its own language, where it lacks one; files that have it stay as they are, so
# running it twice changes nothing. With --check it changes nothing and lists the files that
# lack the line (status 1 when there are any).
#
#   scripts/spdx.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."

check=no
case ${1:-} in
--check) check=yes ;;
'') ;;
*)
    echo "usage: scripts/spdx.sh [--check]" >&2
    exit 2
    ;;
esac

tag='SPDX-License-Identifier: MIT'

# The comment line for a file, from its name (a ".in" template goes by the name it makes) or, for
# a script without an extension, its interpreter; nothing for data, images and prose.
comment_for() {
    local path=$1 name=${1##*/}
    name=${name%.in}
    case $name in
    *.cpp | *.cc | *.cxx | *.c | *.h | *.hpp | *.js | *.mjs | *.ts) echo "// $tag" ;;
    *.css) echo "/* $tag */" ;;
    CMakeLists.txt | *.cmake | *.sh | *.bash | *.py | *.desktop | *.yml | *.yaml) echo "# $tag" ;;
    *.xml | *.ui | *.qrc | *.html | *.htm) echo "<!-- $tag -->" ;;
    *.[1-9]) echo ".\\\" $tag" ;;
    *.*) ;;
    *)
        # No extension: a script names its interpreter on its first line.
        if head -c 2 "$path" | grep -q '^#!'; then
            echo "# $tag"
        fi
        ;;
    esac
}

# The number of leading lines that must stay first: a "#!" line, an XML declaration, an HTML
# document type, a roff preprocessor line, and after them a coding declaration.
keep_first() {
    local path=$1 count=0 line
    line=$(sed -n 1p "$path")
    case $line in
    '#!'* | '<?xml'* | '<!DOCTYPE'* | '<!doctype'* | "'\\\""*) count=1 ;;
    esac
    line=$(sed -n "$((count + 1))p" "$path")
    if [[ $line =~ ^(#|\.\\\"|//).*coding[:=] ]]; then
        count=$((count + 1))
    fi
    echo "$count"
}

lacking=()
while IFS= read -r -d '' path; do
    [ -f "$path" ] && [ ! -L "$path" ] || continue
    comment=$(comment_for "$path")
    [ -n "$comment" ] || continue
    head -n 10 "$path" | grep -q 'SPDX-License-Identifier:' && continue
    lacking+=("$path")
    [ "$check" = yes ] && continue

    after=$(keep_first "$path")
    temporary=$(mktemp "$path.XXXXXX")
    {
        head -n "$after" "$path"
        printf '%s\n' "$comment"
        tail -n "+$((after + 1))" "$path"
    } >"$temporary"
    chmod --reference="$path" "$temporary"
    mv "$temporary" "$path"
done < <(git ls-files -z)

if [ "$check" = yes ]; then
    if ((${#lacking[@]})); then
        echo "spdx: ${#lacking[@]} files lack the line '$tag':"
        printf '  %s\n' "${lacking[@]}"
        exit 1
    fi
    echo "spdx: every source and script file carries '$tag'"
elif ((${#lacking[@]})); then
    echo "spdx: added '$tag' to ${#lacking[@]} files"
fi

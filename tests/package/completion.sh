#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the bash completion of quenzar-cli offers for a table of command lines, through the real
# bash-completion library.
#
#   completion.sh COMPLETION_FILE
set -uo pipefail
completion=$(realpath "$1")
library=/usr/share/bash-completion/bash_completion
[ -r "$library" ] || { echo "SKIP: no $library"; exit 77; }
# shellcheck source=/dev/null
source "$library"
# shellcheck source=/dev/null
source "$completion"

# A folder with two text files, one whose name begins with a dash, three pictures and a folder.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" && touch amounts.txt ./-dash.txt line.png scan.JPG ledger.tif && mkdir pages
# A METS file of one picture group, and another of two pages.
printf '<mets:fileGrp USE="OCR-D-IMG">\n' >mets.xml
printf '<mets:div TYPE="page" ID="PHYS_0001">\n<mets:div TYPE="page" ID="PHYS_0002">\n' >other.xml

# The words offered for a command line, sorted, one blank between them.
offers() {
    COMP_LINE=$1
    COMP_POINT=${#1}
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _quenzar_cli "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | paste -sd ' '
}

failures=0
while IFS='|' read -r line expected; do
    [ -z "$line" ] && continue
    actual=$(offers "$line")
    if [ "$actual" != "$expected" ]; then
        echo "FAIL: '$line' offers '$actual', expected '$expected'"
        failures=$((failures + 1))
    fi
done <<'CASES'
quenzar-cli |--help --version -V -h convert decode encode export learn ocrd range read recognize write
quenzar-cli r|range read recognize
quenzar-cli c|convert
quenzar-cli convert |mets.xml other.xml pages
quenzar-cli convert --|-- --alto-version --format --help --output --page-version
quenzar-cli convert --format |alto csv hocr json page pdf text
quenzar-cli -|--help --version -V -h
quenzar-cli write --|-- --help --one-line --simplified --unit --zero=〇 --zero=０
quenzar-cli write --z|--zero=〇 --zero=０
quenzar-cli write -12 --o|--one-line
quenzar-cli write 1 -- --|
quenzar-cli write --unit |個 元 兩 尺 年 斤 石
quenzar-cli write --unit 元 --o|--one-line
quenzar-cli write 12 |
quenzar-cli encode -|-- --help
quenzar-cli encode 12 -|
quenzar-cli encode -- -|
quenzar-cli read 〤十 |
quenzar-cli export |-dash.txt amounts.txt ledger.tif line.png mets.xml other.xml pages scan.JPG
quenzar-cli export a|amounts.txt
quenzar-cli recognize |ledger.tif line.png pages scan.JPG
quenzar-cli recognize --json |ledger.tif line.png pages scan.JPG
quenzar-cli recognize line.png -|-- --alto-version --files-from --format --hand --help --json --output --page --page-version
quenzar-cli recognize --|-- --alto-version --files-from --format --hand --help --json --output --page --page-version
quenzar-cli learn --|-- --hand --help --output
quenzar-cli learn --hand |-dash.txt amounts.txt ledger.tif line.png mets.xml other.xml pages scan.JPG
quenzar-cli learn --output h.json |mets.xml other.xml pages
quenzar-cli recognize --page --format |alto csv hocr json page pdf text
quenzar-cli recognize --page --format c|csv
quenzar-cli recognize --page --format=p|--format=page --format=pdf
quenzar-cli recognize --page --output |-dash.txt amounts.txt ledger.tif line.png mets.xml other.xml pages scan.JPG
quenzar-cli recognize --page --output p|pages
quenzar-cli recognize --page --format alto --output pages |ledger.tif line.png pages scan.JPG
quenzar-cli recognize -- -|
quenzar-cli export -|-- --help
quenzar-cli export -- -|-dash.txt
quenzar-cli --help |
quenzar-cli --version -|
quenzar-cli recognize --page --page-version |2013 2019
quenzar-cli recognize --page --alto-version |3 4
quenzar-cli recognize --files-from a|amounts.txt
quenzar-cli ocrd --log|--log-level
quenzar-cli ocrd -l W|WARN
quenzar-cli ocrd -I |OCR-D-IMG
quenzar-cli ocrd -m other.xml -g |PHYS_0001 PHYS_0002
ocrd-quenzar-recognize --dump|--dump-json
ocrd-quenzar-recognize -O OCR-D-OCR -I |OCR-D-IMG
CASES
((failures == 0)) || exit 1
echo "completion: every case offers what it should"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a room of recognition/ includes a room above it, or Qt or OpenCV where the pure core
# may not have them. The rooms, lowest first: picture < line < page < review < document < hand; a room
# includes its own headers and those of the rooms below it. model uses picture, line and page,
# and no other room uses model. Only model/ and picture/ImageFile.* include Qt or OpenCV.
#
#     check_rooms.sh RECOGNITION_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: check_rooms.sh RECOGNITION_DIR" >&2; exit 2; }
cd "$1"

rooms=(picture line page review document hand)
declare -A uses=([model]="picture line page model")
for ((i = 0; i < ${#rooms[@]}; ++i)); do
    uses[${rooms[i]}]="${rooms[*]:0:i+1}"
done

faults=0
while IFS= read -r -d '' file; do
    room=${file%%/*}
    [ -n "${uses[$room]+set}" ] || continue
    foreign_allowed=false
    if [ "$room" = model ] || [[ "$file" == picture/ImageFile.* ]]; then
        foreign_allowed=true
    fi
    while IFS= read -r name; do
        target=${name%%/*}
        if [[ "$name" == */* && -n "${uses[$target]+set}" && " ${uses[$room]} " != *" $target "* ]]; then
            echo "$file: includes $name, of the room $target above $room"
            faults=$((faults + 1))
        fi
        if ! $foreign_allowed && [[ "$name" =~ ^(Q[A-Za-z]*(/|$)|Qt[A-Za-z]*/|opencv2/) ]]; then
            echo "$file: includes $name, but $room knows nothing of Qt or OpenCV"
            faults=$((faults + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]\([^>"]*\)[>"].*/\1/p' "$file")
done < <(find . -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) -printf '%P\0' | sort -z)

echo "$faults includes out of their room"
[ "$faults" -eq 0 ]

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets of fuzz/ with clang into build/fuzz and runs each one for a bounded
# time on a copy of its seed corpus. Any finding fails; its input is left in build/fuzz/findings.
# Each target's rate (executions a second) is printed with its count.
#
#   scripts/fuzz.sh [seconds-per-target] [target...]     (default 30, every target)
#
# The long campaign: FUZZ_RUNS=N runs each target N times instead of for a time, and FUZZ_JOBS=J
# runs J processes of it side by side on one corpus (libFuzzer's -fork), for instance 10^8 runs
# of the text rules, the page finder, the reading of a page and the place-row reader:
#
#   FUZZ_RUNS=100000000 FUZZ_JOBS=4 scripts/fuzz.sh 0 integer_rule decode_suzhou suzhou_part \
#       encode_suzhou export_bytes read_amount page_finder page_reading place_row
#
# At the rates a short run prints, 10^8 runs of the page finder (about 1,300 a second) take about
# 21 hours of one core, of the reading of a page (a few hundred a second) several days: give
# those the time there is instead (a number of seconds and no FUZZ_RUNS).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
targets=(integer_rule decode_suzhou suzhou_part encode_suzhou export_bytes read_amount image_file
         picture_check line_prepare place_row page_finder page_reading)
if (($# > 1)); then
    targets=("${@:2}")
fi

scripts/setup.sh clang libclang-rt-14-dev ||
    echo "fuzz: could not install clang and its libFuzzer runtime"
if ! command -v clang++ >/dev/null ||
    ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
    echo "fuzz targets skipped: clang++ with libFuzzer is not available"
    exit 0
fi

out=${FUZZ_BUILD:-build/fuzz}
cmake -S fuzz -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >/dev/null
cmake --build "$out" -j "$(nproc)"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
failed=()
mkdir -p "$out/findings"
for target in "${targets[@]}"; do
    # A fresh copy each time: the runs never write into the seeds of the repository.
    corpus=$out/corpus/$target
    rm -rf "$corpus"
    mkdir -p "$corpus"
    cp fuzz/corpus/"$target"/* "$corpus"/
    # Texts are short; picture files need room for their headers and a few rows.
    max_len=128
    case $target in image_file | picture_check | line_prepare | place_row | page_reading) max_len=4096 ;; esac
    # The finder's pictures: a few thousand pixels, the size it works at for a page this small.
    [ "$target" = page_finder ] && max_len=2048
    options=(-max_len="$max_len" -timeout=10 -print_final_stats=1
             -artifact_prefix="$out/findings/$target-")
    if [ -n "${FUZZ_RUNS:-}" ]; then
        options+=(-runs="$FUZZ_RUNS")
    else
        options+=(-max_total_time="$seconds")
    fi
    [ -n "${FUZZ_JOBS:-}" ] && options+=(-fork="$FUZZ_JOBS")
    [ -f fuzz/"$target".dict ] && options+=(-dict=fuzz/"$target".dict)

    log=$out/$target.log
    status=0
    "$out/$target" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    if [ -z "$runs" ]; then
        runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -n 1)
    fi
    if [ "$status" -ne 0 ]; then
        echo "$target: FAILED after ${runs:-?} executions (exit $status); the end of $log:"
        tail -n 40 "$log"
        failed+=("$target")
    else
        rate=$(sed -n 's/^stat::average_exec_per_sec: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
        echo "$target: ${runs:-?} executions, ${rate:-?} a second, no findings"
    fi
done

if ((${#failed[@]})); then
    echo "fuzz findings in: ${failed[*]}"
    exit 1
fi

#!/usr/bin/env bash
# The whole-file check's cost, beside the stub of BASE (default: main), which
# has no check, on the same payload: on the host, the host stub's --help on
# an installer of MEGABYTES (default 64) MB, in ns per installer byte; in
# DOSBox (a 386 at a fixed 30,000 cycles, tests/dos/run_dosbox.sh), the DOS
# stub's /? on one of DOS_MEGABYTES (default 8) MB, the median of RUNS wall
# times each, in cycles per installer byte.
#   bench/install/check.sh [BASE [MEGABYTES [DOS_MEGABYTES [RUNS]]]]
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
base=$(git -C "$root" rev-parse --short=12 --verify "${1:-main}^{commit}")
megabytes=${2:-64}
dos_megabytes=${3:-8}
runs=${4:-5}
cycles_per_second=30000000   # run_dosbox.sh: fixed 30,000 cycles a millisecond
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target check_bench sfx-stub sfx-stub-dos sfx_dos_helpers >/dev/null
base_build=$("$root/bench/install/commit_build.sh" "$base" sfx-stub sfx-stub-dos)
echo "base: $base"
"$build/bench/install/check_bench" "$build/sfx-stub" --vs "$base_build/sfx-stub" "$megabytes"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Median wall seconds of RUNS runs of the installer's /? in DOSBox.
time_help() {
    local installer=$1 times=()
    for _ in $(seq "$runs"); do
        rm -rf "$work/run" && mkdir -p "$work/run/c"
        cp "$installer" "$work/run/c/SETUP.EXE"
        : > "$work/run/c/KEYS.BIN"
        printf ' /?' > "$work/run/c/TAIL.BIN"
        local start end
        start=$(date +%s.%N)
        bash "$root/tests/dos/run_dosbox.sh" "$build/tests/dos/RUNNER.COM" "$work/run" 600
        end=$(date +%s.%N)
        grep -q '^Usage: ' "$work/run/c/CONSOLE.BIN" || { echo "$installer: /? printed no help" >&2; exit 1; }
        times+=("$(awk "BEGIN { print $end - $start }")")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}
"$build/bench/install/check_bench" --write "$build/SFXSTUB.EXE" "$work/THIS.EXE" "$dos_megabytes"
"$build/bench/install/check_bench" --write "$base_build/SFXSTUB.EXE" "$work/BASE.EXE" "$dos_megabytes"
this=$(time_help "$work/THIS.EXE")
other=$(time_help "$work/BASE.EXE")
bytes=$(stat -c %s "$work/THIS.EXE")
awk -v t="$this" -v b="$other" -v bytes="$bytes" -v cps="$cycles_per_second" -v runs="$runs" 'BEGIN {
    printf "DOSBox, 386 at fixed 30000 cycles, /? on %d bytes, median of %d runs: stub %.2f s, base %.2f s\n", bytes, runs, t, b
    printf "  the check: %.2f s, %.1f cycles per installer byte\n", t - b, (t - b) * cps / bytes
}'

#!/usr/bin/env bash
# The DOS stub installing 1 MB of the corpus (bench/corpus/make_corpus.py)
# in DOSBox, a 386 at a fixed 30,000 cycles (tests/dos/run_dosbox.sh), beside
# the same run installing one 4 KB file: the difference is the time the stub
# spends decoding and writing. Every STUB.EXE given (default: the build's) is
# timed on the same jlha-made streams; median of RUNS wall times each.
#   bench/install/dosbox_bench.sh [RUNS] [STUB.EXE ...]
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
runs=${1:-3}
shift || true
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target sfx-stub-dos sfx_dos_helpers lzh_installer >/dev/null
stubs=("$@")
[ ${#stubs[@]} -gt 0 ] || stubs=("$build/SFXSTUB.EXE")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Four classes of 250 KB: jlha stores so little of the gzipped class as
# -lh0-, which no installer entry is.
python3 "$root/bench/corpus/make_corpus.py" "$work/corpus" 1.25 >/dev/null
mkdir "$work/big" "$work/small"
for class in TEXT SRC BIN MIXED; do cp "$work/corpus/$class"/* "$work/big/"; done
head -c 4096 "$work/big/TEXT00.TXT" > "$work/small/SMALL.TXT"
(cd "$work/big" && jlha a0qo5 ../big.lzh * >/dev/null)
(cd "$work/small" && jlha a0qo5 ../small.lzh * >/dev/null)
printf '\x0d\x1c\x0d\x1c\x0d\x1c' > "$work/keys"  # Enter at the welcome screen, the dialog, the end

# Median wall seconds of RUNS installs of archive with stub; checks the files.
time_install() {
    local stub=$1 archive=$2 files=$3 times=()
    for _ in $(seq "$runs"); do
        rm -rf "$work/run" && mkdir -p "$work/run/c"
        "$build/bench/install/lzh_installer" "$stub" "$work/$archive.lzh" "$work/run/c/SETUP.EXE"
        cp "$work/keys" "$work/run/c/KEYS.BIN"
        local start end
        start=$(date +%s.%N)
        bash "$root/tests/dos/run_dosbox.sh" "$build/tests/dos/RUNNER.COM" "$work/run" 600
        end=$(date +%s.%N)
        for f in "$files"/*; do
            cmp -s "$f" "$work/run/c/OUT/$(basename "$f")" || { echo "$stub: $(basename "$f") differs" >&2; exit 1; }
        done
        times+=("$(awk "BEGIN { print $end - $start }")")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

bytes=$(cat "$work"/big/* | wc -c)
printf 'DOSBox, 386 at fixed 30000 cycles: %d bytes in %d files (jlha a0qo5), median of %d runs\n' \
    "$bytes" "$(ls "$work/big" | wc -l)" "$runs"
printf '%-50s %10s %10s %10s\n' "stub" "1 MB" "4 KB" "KB/s"
for stub in "${stubs[@]}"; do
    big=$(time_install "$stub" big "$work/big")
    small=$(time_install "$stub" small "$work/small")
    printf '%-50s %9.2fs %9.2fs %10.1f\n' "$stub" "$big" "$small" "$(awk "BEGIN { print $bytes / 1000 / ($big - $small) }")"
done

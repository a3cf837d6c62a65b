#!/usr/bin/env bash
# The DOS stub of this tree against the one built from BASE (default: the
# last commit before the 16-bit decoding loops), each installing in DOSBox, a
# 386 at a fixed 30,000 cycles (tests/dos/run_dosbox.sh), through the screens
# with scripted keys. Cases, each made from the corpus (bench/corpus/
# make_corpus.py) by jlha: 1 MB of text, source, binary and mixed data; 1 MB
# each of text, binary and already-compressed (gzipped) data; 300 files of 1
# to 8 KB. Each is timed as the median of RUNS wall times less that of
# installing one 4 KB file, which holds DOSBox's own start; the time and the
# cycles per installed byte are printed for both stubs, and the speed-up.
#   bench/install/dosbox_bench.sh [RUNS [BASE]]
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
runs=${1:-3}
base=$(git -C "$root" rev-parse --short=12 --verify "${2:-c9bb4ce00d35}^{commit}")
cycles_per_second=30000000   # run_dosbox.sh: fixed 30,000 cycles a millisecond
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target sfx-stub-dos sfx_dos_helpers lzh_installer >/dev/null
base_stub=$("$root/bench/install/commit_build.sh" "$base" sfx-stub-dos)/SFXSTUB.EXE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two corpora: the 1 MB case takes 250 KB of four classes of the small one,
# the classes' cases 1 MB of the large one.
python3 "$root/bench/corpus/make_corpus.py" "$work/quarter" 1.25 >/dev/null
python3 "$root/bench/corpus/make_corpus.py" "$work/corpus" 5 >/dev/null
mkdir "$work/files"
make_case() {   # name, then the files it holds
    local name=$1
    shift
    mkdir "$work/files/$name"
    cp "$@" "$work/files/$name/"
}
make_case mixed "$work"/quarter/{TEXT,SRC,BIN,MIXED}/*
make_case text "$work"/corpus/TEXT/*
make_case binary "$work"/corpus/BIN/*
make_case gzipped "$work"/corpus/GZ/*
mkdir "$work/files/small"
# Slices of text, source and binary data; one that would not compress (jlha
# would store it as -lh0-) gives way to the next.
python3 - "$work/corpus" "$work/files/small" <<'PYTHON'
import sys, zlib
corpus, out = sys.argv[1:]
sources = [open(f"{corpus}/{c}/{c}00{s}", "rb").read()
           for c, s in (("TEXT", ".TXT"), ("SRC", ".H"), ("BIN", ".BIN"))]
for i in range(300):
    size = 1024 + i * 7919 % 7169          # 1 to 8 KB
    source = sources[i % len(sources)]
    start = i * 3001 % (len(source) - size)
    while len(zlib.compress(source[start:start + size], 9)) > size * 0.9:
        start = (start + 4096) % (len(source) - size)
    with open(f"{out}/F{i:03d}.DAT", "wb") as f:
        f.write(source[start:start + size])
PYTHON
mkdir "$work/files/one"
head -c 4096 "$work/files/text/TEXT00.TXT" > "$work/files/one/TEXT00.TXT"
for name in mixed text binary gzipped small one; do
    (cd "$work/files/$name" && jlha a0qo5 "../$name.lzh" * >/dev/null)
done
printf '\x0d\x1c\x0d\x1c\x0d\x1c' > "$work/keys"  # Enter at the welcome screen, the dialog, the end

# Median wall seconds of RUNS installs of case with stub; checks the files.
time_install() {
    local stub=$1 name=$2 times=()
    for _ in $(seq "$runs"); do
        rm -rf "$work/run" && mkdir -p "$work/run/c"
        "$build/bench/install/lzh_installer" "$stub" "$work/files/$name.lzh" "$work/run/c/SETUP.EXE"
        cp "$work/keys" "$work/run/c/KEYS.BIN"
        local start end
        start=$(date +%s.%N)
        bash "$root/tests/dos/run_dosbox.sh" "$build/tests/dos/RUNNER.COM" "$work/run" 600
        end=$(date +%s.%N)
        for f in "$work/files/$name"/*; do
            cmp -s "$f" "$work/run/c/OUT/$(basename "$f")" || { echo "$stub: $name: $(basename "$f") differs" >&2; exit 1; }
        done
        times+=("$(awk "BEGIN { print $end - $start }")")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

declare -A seconds
for side in base this; do
    stub=$build/SFXSTUB.EXE
    [ "$side" = this ] || stub=$base_stub
    for name in one mixed text binary gzipped small; do
        seconds[$side,$name]=$(time_install "$stub" "$name")
    done
done

printf 'DOSBox, 386 at fixed 30000 cycles, median of %d runs less one 4 KB file (base %.2fs, this %.2fs)\n' \
    "$runs" "${seconds[base,one]}" "${seconds[this,one]}"
printf 'base: %s (%s bytes), this: %s (%s bytes)\n' "$base" "$(stat -c %s "$base_stub")" \
    "$(git -C "$root" describe --always --dirty)" "$(stat -c %s "$build/SFXSTUB.EXE")"
printf '%-22s %9s %5s %9s %9s %11s %11s %8s\n' case bytes files "base s" "this s" "base c/B" "this c/B" speed-up
for name in mixed text binary gzipped small; do
    bytes=$(cat "$work/files/$name"/* | wc -c)
    files=$(ls "$work/files/$name" | wc -l)
    awk -v name="$name" -v bytes="$bytes" -v files="$files" -v cps="$cycles_per_second" \
        -v b="${seconds[base,$name]}" -v b0="${seconds[base,one]}" \
        -v t="${seconds[this,$name]}" -v t0="${seconds[this,one]}" 'BEGIN {
        label["mixed"] = "1 MB of four classes"; label["text"] = "text"; label["binary"] = "binary"
        label["gzipped"] = "already compressed"; label["small"] = "300 files of 1-8 KB"
        printf "%-22s %9d %5d %8.2fs %8.2fs %11.1f %11.1f %7.2fx\n", label[name], bytes, files,
            b - b0, t - t0, (b - b0) * cps / bytes, (t - t0) * cps / bytes, (b - b0) / (t - t0)
    }'
done

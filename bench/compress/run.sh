#!/usr/bin/env bash
# Builds the tools and runs the compression benchmarks against jlha on the
# real corpus (made afresh by bench/corpus/make_corpus.py): packed size and
# speed per class and level (one thread, in process), then whole `mksfx
# create` runs: 200 files of 50 KB, the thread count, a 64 MiB file's memory.
#   bench/compress/run.sh [LEVELS] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target mksfx sfx-stub compress_bench >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
python3 "$root/bench/corpus/make_corpus.py" "$corpus" >/dev/null
"$build/bench/compress/compress_bench" "$corpus" "${1:-1,2,3,4,5,6,7,8,9}" 1
python3 "$root/bench/compress/build_bench.py" "$build" "$corpus" --runs "${2:-5}"

#!/usr/bin/env bash
# Builds the tools and runs the decoding benchmarks: `mksfx test` and the host
# stub against lhasa on the real corpus (made afresh by
# bench/corpus/make_corpus.py, pinned, median of RUNS), then extract_entry in
# process against lhasa on a synthetic ~20 MB jlha stream.
#   bench/decoder/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target mksfx sfx-stub lzh_installer decoder_bench >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
python3 "$root/bench/corpus/make_corpus.py" "$corpus" >/dev/null
python3 "$root/bench/decoder/corpus_bench.py" "$build" "$corpus" --runs "${1:-9}"
"$build/bench/decoder/decoder_bench"

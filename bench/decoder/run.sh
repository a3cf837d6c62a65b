#!/usr/bin/env bash
# Builds the tools and runs the decoding benchmarks on the real corpus (made
# afresh by bench/corpus/make_corpus.py, pinned, median of RUNS): in process
# the decoder of BASE (default: main) and of this tree, each beside
# libdeflate and zlib on the same bytes; then `mksfx test` and the host stub
# against lhasa.
#   bench/decoder/run.sh [RUNS [BASE]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
base=$("$root/bench/install/commit_build.sh" "${2:-main}" sfx_decoder)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DSFX_BENCH_BASE_DECODER="$base/decoder/libsfx_decoder.a" >/dev/null
cmake --build "$build" -j8 --target mksfx sfx-stub lzh_installer decoder_bench decoder_bench_base >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
python3 "$root/bench/corpus/make_corpus.py" "$corpus" 50 >/dev/null
python3 "$root/bench/decoder/corpus_bench.py" "$build" "$corpus" --runs "${1:-9}"

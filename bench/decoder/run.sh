#!/usr/bin/env bash
# Builds and runs the decoder benchmark: our extract_entry against lhasa on a
# ~20 MB jlha stream, MB/s side by side.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target decoder_bench >/dev/null
"$build/bench/decoder/decoder_bench"

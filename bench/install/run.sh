#!/usr/bin/env bash
# Builds and runs the install benchmark: the host stub installing ~20 MB in
# many files through piped keys, beside `lhasa x` on the same .lzh; then
# 8 MB in files of 2 to 6 KB, where the time goes to the file system.
#   bench/install/run.sh [megabytes]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target install_bench sfx-stub >/dev/null
"$build/bench/install/install_bench" "$build/sfx-stub" "$@"
"$build/bench/install/install_bench" "$build/sfx-stub" 8 4000

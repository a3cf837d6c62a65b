#!/usr/bin/env bash
# Builds the targets of the project as it was at REVISION, from that commit's
# own files, in a directory of its own beside the benchmarks' build (made
# once a commit), and prints the build directory.
#   bench/install/commit_build.sh REVISION TARGET...
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
revision=$(git -C "$root" rev-parse --short=12 --verify "$1^{commit}")
shift
directory=$build/vs-$revision
if [ ! -d "$directory/source" ]; then
  rm -rf "$directory/source.part" && mkdir -p "$directory/source.part"
  git -C "$root" archive "$revision" | tar -x -C "$directory/source.part"
  mv "$directory/source.part" "$directory/source"
fi
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
cmake -S "$directory/source" -B "$directory/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$directory/build" -j8 --target "$@" >/dev/null
echo "$directory/build"

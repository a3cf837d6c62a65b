#!/usr/bin/env bash
# Builds and runs the install benchmark: the host stub installing ~20 MB in
# many files through piped keys, beside `lhasa x` on the same .lzh; then
# 8 MB in files of 2 to 6 KB, where the time goes to the file system.
# A second stub, given as a file or as a commit whose stub is built here in
# a directory of its own, takes its turns beside them in the same rounds.
#   bench/install/run.sh [--vs STUB | --vs-commit REVISION] [megabytes]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
other=()
case "${1:-}" in
--vs)
  other=(--vs "$2"); shift 2 ;;
--vs-commit)
  revision=$(git -C "$root" rev-parse --short "$2"); shift 2
  source=$build/vs-$revision/source
  if [ ! -d "$source" ]; then
    mkdir -p "$source"
    git -C "$root" archive "$revision" | tar -x -C "$source"
  fi
  cmake -S "$source" -B "$build/vs-$revision/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build/vs-$revision/build" -j8 --target sfx-stub >/dev/null
  other=(--vs "$build/vs-$revision/build/sfx-stub")
  echo "other stub: $revision"
  ;;
esac
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target install_bench sfx-stub >/dev/null
"$build/bench/install/install_bench" "$build/sfx-stub" "${other[@]}" "$@"
"$build/bench/install/install_bench" "$build/sfx-stub" "${other[@]}" 8 4000

#!/usr/bin/env bash
# Builds and runs the install benchmark: the host stub installing ~20 MB in
# many files through piped keys, beside `lhasa x` on the same .lzh; then
# 8 MB in files of 2 to 6 KB, where the time goes to the file system; then
# 2,000 files of 1 to 8 KB installed unattended beside lhasa, bsdtar and
# 7-Zip, in the temporary directory and in /dev/shm (a tmpfs), with each
# stub's system calls a file; then what the file system alone charges for a
# new file made nameless and linked, as the stub makes it, against one named
# at once, in both places.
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
  other=(--vs "$("$root/bench/install/commit_build.sh" "$2" sfx-stub)/sfx-stub")
  echo "other stub: $(git -C "$root" rev-parse --short "$2")"
  shift 2
  ;;
esac
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target install_bench create_bench sfx-stub >/dev/null
"$build/bench/install/install_bench" "$build/sfx-stub" "${other[@]}" "$@"
"$build/bench/install/install_bench" "$build/sfx-stub" "${other[@]}" 8 4000
"$build/bench/install/install_bench" "$build/sfx-stub" "${other[@]}" --files 2000
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  "$build/bench/install/install_bench" "$build/sfx-stub" "${other[@]}" --files 2000 --in /dev/shm
fi
"$build/bench/install/create_bench" 2000
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  "$build/bench/install/create_bench" --in /dev/shm 2000
fi

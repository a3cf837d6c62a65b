#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR), with ninja when present.
# Arguments are passed to the configure step, e.g. -DBUILD_TESTING=OFF.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "$(( $(nproc) > 8 ? 8 : $(nproc) ))"

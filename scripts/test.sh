#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
# Bounded decoder fuzzing (about 60 s) in its own clang build directory.
"$root/tests/fuzz/run_fuzz.sh"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

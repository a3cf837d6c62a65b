#!/usr/bin/env bash
# Installs what is missing, builds, runs every CTest test and then fuzzes the
# decoder and a whole installer run for a bounded time. A compiler warning in
# the project's code fails the build (SFX_WERROR: on by default with the
# tests, always under CI=true).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" test
options=(-DBUILD_TESTING=ON)
[ "${CI:-}" = true ] && options+=(-DSFX_WERROR=ON)
"$root/scripts/build.sh" "${options[@]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir "$build" --output-on-failure -j "$(( $(nproc) > 8 ? 8 : $(nproc) ))" | tee "$log"
# Bounded fuzzing (about 60 s) in its own clang build directory.
"$root/tests/fuzz/run_fuzz.sh"
# The suite's verdict closes the run.
grep -E 'tests passed, [0-9]+ tests failed out of' "$log"

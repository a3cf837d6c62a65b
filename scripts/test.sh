#!/usr/bin/env bash
# Installs what is missing, builds, runs every CTest test and then fuzzes the
# decoder for a bounded time. Under CI (CI=true) a compiler warning in the
# project's code fails the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" test
werror=OFF
[ "${CI:-}" = true ] && werror=ON
"$root/scripts/build.sh" -DBUILD_TESTING=ON -DSFX_WERROR=$werror
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --test-dir "$build" --output-on-failure -j "$(( $(nproc) > 8 ? 8 : $(nproc) ))" | tee "$log"
# Bounded decoder fuzzing (about 60 s) in its own clang build directory.
"$root/tests/fuzz/run_fuzz.sh"
# The suite's verdict closes the run.
grep -E 'tests passed, [0-9]+ tests failed out of' "$log"

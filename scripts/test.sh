#!/usr/bin/env bash
# Installs what is missing, builds, runs every CTest test, runs the unit and
# integration tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-sanitize/, or $SANITIZE_BUILD_DIR) and
# then fuzzes the decoder and a whole installer run for a bounded time. A
# compiler warning in the project's code fails the build (SFX_WERROR: on by
# default with the tests, always under CI=true).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
sanitize_build=${SANITIZE_BUILD_DIR:-$root/build-sanitize}
"$root/scripts/setup.sh" test
options=(-DBUILD_TESTING=ON)
[ "${CI:-}" = true ] && options+=(-DSFX_WERROR=ON)
"$root/scripts/build.sh" "${options[@]}"
jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Runs the tests of a build directory with a fresh TMPDIR, beneath which every
# test keeps its files; tmux puts its servers' sockets there too (TMUX_TMPDIR),
# as kill-server leaves them behind. Afterwards it must hold no file (a socket
# among them) and no mount, and no process may still run with it (a tmux
# server, DOSBox): what is left is named, then ended, unmounted and removed,
# and the suite fails.
suite() {
  local directory=$1 log=$2 scratch status=0 left=0 environ pid mount
  scratch=$(mktemp -d)
  TMPDIR=$scratch TMUX_TMPDIR=$scratch ctest --test-dir "$directory" --output-on-failure -j "$jobs" | tee "$log" || status=1
  for environ in /proc/[0-9]*/environ; do
    grep -qzxF "TMPDIR=$scratch" "$environ" 2>/dev/null || continue
    pid=${environ#/proc/}
    pid=${pid%/environ}
    echo "left running: process $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    kill -KILL "$pid" 2>/dev/null || true
    left=1
  done
  # Mount points are the fifth field; the deepest first.
  while read -r mount; do
    echo "left mounted: $mount"
    umount -l "$mount" || true
    left=1
  done < <(awk -v under="$scratch/" 'index($5, under) == 1 { print $5 }' /proc/self/mountinfo | sort -r)
  if [ -n "$(find "$scratch" -mindepth 1 -print -quit)" ]; then
    echo "left behind in TMPDIR:"
    find "$scratch" -mindepth 1 \( -type s -printf '  %P (a socket)\n' -o -printf '  %P\n' \) | head -n 20 || true
    left=1
  fi
  rm -rf --one-file-system "$scratch"
  [ $left -eq 0 ] || { echo "the tests of $directory left the above behind"; status=1; }
  return $status
}

suite "$build" "$logs/tests"

# The unit and integration tests once more in a build of their own, every
# target but the stubs under the sanitizers (SFX_SANITIZE); a finding ends the
# test that made it.
BUILD_DIR=$sanitize_build "$root/scripts/build.sh" "${options[@]}" -DSFX_SANITIZE=ON
ASAN_OPTIONS=detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
  suite "$sanitize_build" "$logs/sanitized"

# Bounded fuzzing (about 60 s) in its own clang build directory.
"$root/tests/fuzz/run_fuzz.sh"
# The suites' verdicts close the run.
grep -hE 'tests passed, [0-9]+ tests failed out of' "$logs/tests" "$logs/sanitized"

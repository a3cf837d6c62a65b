#!/usr/bin/env bash
# Builds the three fuzzing targets (the decoder, a whole installer run,
# mksfx's description loader and welcome importers) with clang (Debian's
# clang, else the newest clang-NN), AddressSanitizer and
# UndefinedBehaviorSanitizer (alignment checks included) in their own build
# directory, seeds them with real and hand-made streams and texts and runs
# each for a third of FUZZ_SECONDS (default 60). Fails when a fuzzer finds a
# crash, a sanitizer report, a failed assertion, a leak or a hang.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
# Coverage counters without comparison tracing: the stream is bit-packed, so
# comparison hints help little and tracing every compare of the byte loops
# costs most of the run time.
sanitizers="-fsanitize=address,undefined,alignment -fsanitize-coverage=inline-8bit-counters,pc-table"
sanitizers="$sanitizers -fno-sanitize-recover=all -fno-omit-frame-pointer"

suffix=
if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  newest=$(compgen -c clang++- | grep -E '^clang\+\+-[0-9]+$' | sort -t- -k2 -n | tail -n 1 || true)
  [ -n "$newest" ] || { echo "fuzzing: no clang++ found" >&2; exit 1; }
  suffix=${newest#clang++}
fi
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
# A build directory set up with another compiler starts afresh: CMake would
# drop the options below together with its cache.
cache="$build/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -qE "^CMAKE_CXX_COMPILER:[A-Z]+=(.*/)?clang\\+\\+$suffix\$" "$cache"; then
  rm -rf "$build"
fi

cmake -S "$root" -B "$build" -DSFX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="clang$suffix" -DCMAKE_CXX_COMPILER="clang++$suffix" \
  -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_C_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j8 --target decoder_fuzz installer_fuzz description_fuzz fuzz_seeds

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in decoder installer description; do mkdir -p "$work/$target/corpus" "$work/$target/seeds"; done
mkdir -p "$work/tmp"
# Workers stopped at the time limit leave their scratch directories here.
export TMPDIR="$work/tmp"
"$build/tests/fuzz/fuzz_seeds" "$work/decoder/seeds" "$work/installer/seeds" "$work/description/seeds"
# One worker a core (leaving one free, at most 8); any finding stops the run.
workers=$(( $(nproc) > 2 ? $(nproc) - 1 : 1 ))
workers=$(( workers > 8 ? 8 : workers ))
share=$(( seconds / 3 > 0 ? seconds / 3 : 1 ))

# Runs one target for its share of the time; -timeout: one input must run in
# seconds (the targets cap every output count).
fuzz() {
  local name=$1 log="$work/$1/fuzz.log" target="$build/tests/fuzz/$1_fuzz"
  # Each seed once first: the fork mode drops a seed that fails without a word.
  if ! (cd "$work/$name" && "$target" -runs=0 seeds && "$target" -fork="$workers" -max_total_time="$share" \
      -timeout=10 -rss_limit_mb=2048 corpus seeds) >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$name fuzzing: FAILED"
    return 1
  fi
  # The fork mode's progress lines start with the executions so far.
  local runs
  runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || true)
  grep -E '^INFO: seed corpus' "$log" | tail -n 1 || true
  echo "$name fuzzing: ${runs:-?} executions on $workers workers in ${share} s, no findings"
}
status=0
fuzz decoder || status=1
fuzz installer || status=1
fuzz description || status=1
exit $status

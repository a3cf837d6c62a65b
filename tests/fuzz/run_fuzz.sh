#!/usr/bin/env bash
# Builds the decoder fuzzing target with clang-14, AddressSanitizer and
# UndefinedBehaviorSanitizer in its own build directory, seeds it with real
# and hand-made streams and runs it for FUZZ_SECONDS (default 60). Fails when
# the fuzzer finds a crash, a sanitizer report, a leak or a hang.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
# Coverage counters without comparison tracing: the stream is bit-packed, so
# comparison hints help little and tracing every compare of the byte loops
# costs most of the run time.
sanitizers="-fsanitize=address,undefined -fsanitize-coverage=inline-8bit-counters,pc-table"
sanitizers="$sanitizers -fno-sanitize-recover=all -fno-omit-frame-pointer"

cmake -S "$root" -B "$build" -G Ninja -DSFX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_C_FLAGS="$sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target decoder_fuzz decoder_fuzz_seeds

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/seeds"
"$build/tests/fuzz/decoder_fuzz_seeds" "$work/seeds"
log="$work/fuzz.log"
# -timeout: one input must decode in seconds; the output count is capped.
# One worker a core (leaving one free, at most 8); any finding stops the run.
workers=$(( $(nproc) > 2 ? $(nproc) - 1 : 1 ))
workers=$(( workers > 8 ? 8 : workers ))
if ! (cd "$work" && "$build/tests/fuzz/decoder_fuzz" -fork="$workers" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 "$work/corpus" "$work/seeds") >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "decoder fuzzing: FAILED"
  exit 1
fi
# The fork mode's progress lines start with the executions so far.
runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || true)
grep -E '^INFO: seed corpus' "$log" || true
echo "decoder fuzzing: ${runs:-?} executions on $workers workers in ${seconds} s, no findings"

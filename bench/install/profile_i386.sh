#!/usr/bin/env bash
# An instruction profile of the DOS stub's core: the sources SFXSTUB.EXE is
# made of, compiled with its options (from the build's cache) for 32-bit
# Linux instead of 16-bit DOS, which gives the same instructions without the
# prefixes, run on the in-memory platform under valgrind's callgrind. DOSBox's
# normal core counts a cycle an instruction, so the figures come close to
# bench/install/dosbox_bench.sh's cycles a byte. For each installer given
# (made with the DOS stub, entries installing into \OUT or the like: the run
# answers every screen with Enter) it prints the instructions an installed
# byte, and the functions that spent most of them. With -C, the core is the
# one of another source tree (an older commit's, for instance).
#   bench/install/profile_i386.sh [-C SOURCE_DIR] SETUP.EXE...
# Needs g++-i686-linux-gnu and valgrind (scripts/setup.sh test).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
sources=$root
if [ "${1:-}" = -C ] && [ $# -ge 2 ]; then
    sources=$(cd "$2" && pwd)
    shift 2
fi
[ $# -gt 0 ] || { sed -n '2,14s/^# \{0,1\}//p' "$0" >&2; exit 2; }
for tool in i686-linux-gnu-g++ valgrind callgrind_annotate; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The DOS build's options, -m16 made -m32; the same compiler as that build.
options=$(sed -n 's/^SFX_DOS_COMPILE_OPTIONS:INTERNAL=//p' "$build/CMakeCache.txt" | tr ';' '\n' |
          sed 's/^SHELL://; s/^-m16$/-m32/' | tr '\n' ' ')
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
core=("$sources"/installer/*.cpp "$sources"/decoder/*.cpp "$sources"/tui/*.cpp)
# Older trees have no text/.
if [ -d "$sources/text" ]; then
    core+=("$sources"/text/*.cpp)
fi
if [ -f "$sources/platform/dos/decoder_loops.cpp" ]; then
    core+=("$sources/platform/dos/decoder_loops.cpp")
    options="$options -DSFX_DECODER_LOOPS_IN_ASSEMBLY"
fi
objects=()
for source in "${core[@]}" "$sources/platform/dos/runtime.cpp"; do
    object=$work/$(basename "$(dirname "$source")")-$(basename "$source" .cpp).o
    extra=()
    [ "$(basename "$source")" != runtime.cpp ] || extra=(-fno-builtin -fno-tree-loop-distribute-patterns)
    # shellcheck disable=SC2086  # the options are words
    "$compiler" $options "${extra[@]}" -std=c++17 -g -I"$sources" -c "$source" -o "$object"
    objects+=("$object")
done
# The core calls the DOS run time's string functions, as on DOS; the
# platform and the C library keep their own.
renames=()
for name in memcpy memmove memset memcmp memchr strlen strcpy strcat strcmp __udivdi3 __umoddi3 __divdi3 __moddi3; do
    renames+=(--redefine-sym "$name=dos_$name")
done
for object in "${objects[@]}"; do
    objcopy "${renames[@]}" "$object"
done
cat > "$work/driver.cpp" <<'CPP'
// Installs argv[1] on the in-memory platform, Enter at every key wait.
#include <fcntl.h>
#include <vector>
#include "platform/memory/memory.h"
int main(int, char **argv)
{
    int installer = open(argv[1], O_RDONLY);
    memory_start("C:\\SETUP.EXE");
    if (installer < 0 || !memory_put_host_file("C:\\SETUP.EXE", installer))
        return 3;
    memory_script_keys(std::vector<uint16_t>(3, 0x1C0D));
    return run_installer();
}
CPP
i686-linux-gnu-g++ -O2 -std=c++17 -I"$sources" -static -o "$work/profile" "$work/driver.cpp" \
    "$sources/platform/memory/files.cpp" "$sources/platform/memory/machine.cpp" "${objects[@]}"

for installer in "$@"; do
    bytes=$("$build/mksfx" list "$installer" | sed -n 's/^[0-9]* entries, \([0-9]*\) bytes.*/\1/p')
    valgrind --tool=callgrind --callgrind-out-file="$work/out" "$work/profile" "$installer" >/dev/null 2>"$work/log" ||
        { cat "$work/log" >&2; exit 1; }
    # Each function's own instructions, of the core's files alone: the
    # in-memory platform and the C library stand in for DOS, whose calls
    # DOSBox carries out outside the emulated cycles.
    callgrind_annotate --threshold=100 "$work/out" 2>/dev/null | python3 -c '
import re, sys
installer, total = sys.argv[1], int(sys.argv[2])
core = {}
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+) \([^)]*\)\s+(\S+?):(.*?) \[", line)
    if m and re.search(r"(^|/)(decoder|tui|text|installer|platform/dos)/[^/]+$", m.group(2)):
        name = re.sub(r"\x27\d+$", "", m.group(3))   # a recursion cycle counted apart
        core[name] = core.get(name, 0) + int(m.group(1).replace(",", ""))
print("%s: %d bytes, %.1f instructions a byte in the core" % (installer, total, sum(core.values()) / total))
for name, n in sorted(core.items(), key=lambda item: -item[1])[:8]:
    print("  %6.2f a byte  %s" % (n / total, name))
' "$installer" "$bytes"
done

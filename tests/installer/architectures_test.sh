#!/usr/bin/env bash
# Every Linux stub the build made, on its architecture (natively where this
# kernel runs it, else under qemu-user called directly: there may be no
# binfmt): no interpreter, no dynamic section and no program header beyond
# the image; --list, --check of a sound and an altered installer, --target
# compared file by file with mksfx extract (contents and dates), a run with
# keys through every screen, and --check and --target in an empty root (a
# chroot holding the installer alone, and qemu for a foreign one); file
# times past 2038, 2106 and 2107 and before 1970 under --overwrite newer;
# the stamps set under time zones against the C library's; and on the native
# stubs a data segment too small for the heap.
#   architectures_test.sh path/to/mksfx NAME=QEMU...
# NAME=QEMU: a stub and qemu-user's name for its architecture
# (qemu-QEMU-static runs it), from cmake/architectures.cmake.
set -euo pipefail
source "$(dirname "$0")/../support/stub_runner.sh"
mksfx=${1:?usage: architectures_test.sh MKSFX NAME=QEMU...}
shift
declare -A qemu_of
for pair in "$@"; do qemu_of[${pair%%=*}]=${pair#*=}; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/project"
cat >"$work/project/setup.toml" <<'TOML'
title = "Architecture Test"
default_dir = '\AT'
overwrite = "replace"
done_line1 = "All files are in place."
done_line2 = "Press a key."
files = ["ONE.TXT", "TWO.BIN", "THREE.TXT"]
TOML
printf 'one\n' >"$work/project/ONE.TXT"
head -c 100000 /dev/urandom >"$work/project/TWO.BIN"
seq 1 20000 >"$work/project/THREE.TXT"
touch -d '1999-12-31 23:59:58' "$work/project/ONE.TXT"
touch -d '2024-03-31 02:30:00' "$work/project/TWO.BIN"

# Stamps either side of 2^31 and 2^32 seconds, of the last DOS day, and a
# file from before 1970: each name's stored stamp, then the date of the file
# already in the target (none: absent) and the outcome --overwrite newer gives.
mkdir "$work/times"
stamp_cases="Y2038.TXT 2038-01-19T03:14:08 2038-01-19T03:14:10 kept
Y2106.TXT 2106-02-07T06:28:14 2106-02-07T06:28:16 kept
Y2107.TXT 2107-06-01T00:00:00 2107-12-31T23:59:58 kept
Y1969.TXT 1980-01-01T00:00:02 1969-12-31T23:59:58 written
LAST.TXT 2107-12-31T23:59:58 none written"
names=
while read -r file stored _; do
    printf '%s\n' "$file" >"$work/times/$file"
    TZ=UTC0 touch -d "$stored" "$work/times/$file"
    names="$names\"$file\", "
done <<<"$stamp_cases"
printf 'title = "Times"\nfiles = [%s]\n' "${names%, }" >"$work/times/setup.toml"

# The stub's own getenv and zone code against the C library's mktime, each
# stamp set under a TZ: a rule-less daylight name (the default rule: TZDIR
# holds no posixrules, which the C library would read in its place), and a
# zone found only beneath TZDIR. TZDIR stands first in the environment, so a
# look-up of TZ that took a name it only begins would take it.
mkdir -p "$work/zones/Test"
cp /usr/share/zoneinfo/Australia/Lord_Howe "$work/zones/Test/Zone"
zone_stamps="1995-07-01T12:00:00 2030-01-15T12:00:00 2030-03-20T12:00:00 2030-07-15T12:00:00 2100-07-15T12:00:00"
mkdir "$work/zoned"
names=
for stamp in $zone_stamps; do
    file="Z${stamp:0:4}${stamp:5:2}.TXT"
    printf '%s\n' "$stamp" >"$work/zoned/$file"
    TZ=UTC0 touch -d "$stamp" "$work/zoned/$file"
    names="$names\"$file\", "
done
printf 'title = "Zones"\nfiles = [%s]\n' "${names%, }" >"$work/zoned/setup.toml"

# The installer of a project for this stub, its stamps taken in UTC.
make_installer() {
    TZ=UTC0 "$mksfx" create -c "$work/$1/setup.toml" -o "$dir/$2" --stub "$name" --dir '\APP' >/dev/null
}

check_stamps() {
    local target="$dir/times" out entry stored existing outcome want
    mkdir "$target"
    while read -r entry _ existing _; do
        [ "$existing" = none ] && continue
        echo old >"$target/$entry"
        TZ=UTC0 touch -d "$existing" "$target/$entry"
    done <<<"$stamp_cases"
    make_installer times TIMES
    out=$(cd "$dir" && TZ=UTC0 $runner ./TIMES --target "$target" --overwrite newer) || fail "$name: the stamps' install"
    # A kept file keeps its date, a written one takes the entry's.
    while read -r entry stored existing outcome; do
        grep -qx "$entry *$outcome" <<<"$out" || fail "$name: $entry not $outcome: $out"
        if [ $outcome = kept ]; then want=old; else want=$entry existing=$stored; fi
        [ "$(cat "$target/$entry")" = "$want" ] || fail "$name: $entry holds another file"
        [ "$(stat -c %Y "$target/$entry")" = "$(TZ=UTC0 date -d "$existing" +%s)" ] || fail "$name: $entry's date"
    done <<<"$stamp_cases"
    # Each date read back: none is older than its entry.
    out=$(cd "$dir" && TZ=UTC0 $runner ./TIMES --target "$target" --overwrite newer) || fail "$name: the stamps again"
    [ "$(grep -c ' kept$' <<<"$out")" = 5 ] || fail "$name: a stamp read back as older: $out"
}

check_zones() {
    local setting zone_dir="$work/zones" target stamp file
    make_installer zoned ZONES
    for setting in ABC3DEF ABC-1DEF2 Test/Zone; do
        target="$dir/zones-${setting//\//-}"
        env -i -C "$dir" TZDIR="$zone_dir" TZ="$setting" $runner ./ZONES --target "$target" >/dev/null ||
            fail "$name: the install under TZ=$setting"
        for stamp in $zone_stamps; do
            file="Z${stamp:0:4}${stamp:5:2}.TXT"
            [ "$(stat -c %Y "$target/$file")" = "$(TZDIR="$zone_dir" TZ="$setting" date -d "$stamp" +%s)" ] ||
                fail "$name: $file under TZ=$setting is dated $(TZ=UTC0 date -d @"$(stat -c %Y "$target/$file")")"
        done
    done
}

# qemu-user takes the limit for its own memory and ends before the stub runs.
check_no_memory() {
    local out status words
    if [ -n "$runner" ]; then
        echo "$name: the heap refused under qemu-user is not tried"
        return
    fi
    for words in "--target $dir/oom" ""; do
        status=0
        out=$(cd "$dir" && ulimit -d 4096 && ./SETUP $words </dev/null 2>&1) || status=$?
        [ $status = 4 ] || fail "$name: '$words' without heap ended with $status"
        [ "$out" = "Error: Not enough memory!" ] || fail "$name: '$words' without heap said: $out"
    done
    [ ! -e "$dir/oom" ] || fail "$name: the run without heap made its target"
}

tested=0
while read -r name file rest; do
    case $name in linux-*) ;; *) continue ;; esac
    [ "$rest" = "not built" ] && { echo "$name: not built, skipped"; continue; }
    runner=$(stub_runner "$file" "${qemu_of[$name]:?$name: no qemu name given}") || { echo "$name: no qemu-user-static, skipped"; continue; }
    dir="$work/$name"
    mkdir "$dir"
    readelf -lW "$file" | grep -q INTERP && fail "$name: has an interpreter"
    readelf -d "$file" | grep -q "no dynamic section" || fail "$name: has a dynamic section"
    # A program header beyond the image would describe the payload behind it.
    while read -r kind offset _ _ file_size _; do
        (( offset + file_size <= $(stat -c %s "$file") )) || fail "$name: its $kind header lies beyond the image"
    done < <(readelf -lW "$file" | grep -E '^ +[A-Z_]+ +0x')
    "$mksfx" create -c "$work/project/setup.toml" -o "$dir/SETUP" --stub "$name" >/dev/null
    # Whole outputs are matched: grep -q would end a writer early.
    listed=$("$mksfx" list "$dir/SETUP")
    grep -qx "stub               $name" <<<"$listed" || fail "$name: list names another stub"
    run() { (cd "$dir" && $runner ./SETUP "$@"); }

    listed=$(run --list) || fail "$name: --list failed"
    grep -q "^TWO.BIN *100000 2024-03-31 02:30:00$" <<<"$listed" || fail "$name: --list"
    run --check >/dev/null || fail "$name: --check of a sound installer"
    cp "$dir/SETUP" "$dir/DAMAGED"
    size=$(stat -c %s "$dir/DAMAGED")
    printf '\xff' | dd of="$dir/DAMAGED" bs=1 seek=$((size - 5000)) conv=notrunc status=none
    status=0
    out=$(cd "$dir" && $runner ./DAMAGED --check) || status=$?
    [ $status = 5 ] || fail "$name: --check of a damaged installer gave $status"
    [ "$out" = "Error: The installer is damaged! (altered)" ] || fail "$name: --check of a damaged installer said: $out"

    run --target "$dir/target" >/dev/null || fail "$name: --target"
    "$mksfx" extract "$dir/SETUP" -d "$dir/extracted" >/dev/null
    for f in ONE.TXT TWO.BIN THREE.TXT; do
        cmp -s "$dir/target/$f" "$dir/extracted/$f" || fail "$name: $f differs"
        [ "$(stat -c %Y "$dir/target/$f")" = "$(stat -c %Y "$dir/extracted/$f")" ] || fail "$name: $f has another date"
    done

    # Welcome, destination (the default), completion box: three keys.
    printf '\r\r\r' | (cd "$dir" && $runner ./SETUP >/dev/null 2>&1) || fail "$name: the run with screens"
    cmp -s "$dir/AT/TWO.BIN" "$work/project/TWO.BIN" || fail "$name: the run with screens installed no TWO.BIN"

    if [ "$(id -u)" = 0 ]; then
        root="$dir/root"
        mkdir "$root"
        cp "$dir/SETUP" "$root/SETUP"
        inside=/SETUP
        if [ -n "$runner" ]; then
            cp "$runner" "$root/qemu"
            inside="/qemu /SETUP"
        fi
        chroot "$root" $inside --check >/dev/null || fail "$name: --check in an empty root"
        chroot "$root" $inside --target /out >/dev/null || fail "$name: --target in an empty root"
        cmp -s "$root/out/THREE.TXT" "$work/project/THREE.TXT" || fail "$name: nothing installed in the empty root"
    else
        echo "$name: not root, the empty root is skipped"
    fi
    check_stamps
    check_zones
    check_no_memory
    echo "$name: passed"
    tested=$((tested + 1))
done < <("$mksfx" stubs)
[ $tested -gt 0 ] || fail "no stub was tested"
echo "architectures test passed ($tested stubs)"

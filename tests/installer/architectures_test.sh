#!/usr/bin/env bash
# Every Linux stub the build made, on its architecture (natively, or under
# qemu-user called directly: there may be no binfmt): no interpreter and no
# dynamic section; --list, --check of a sound and a damaged installer,
# --target compared file by file with mksfx extract (contents and dates), a
# run with keys through every screen, and --check and --target in an empty
# root (a chroot holding the installer alone, and qemu for a foreign one).
#   architectures_test.sh path/to/mksfx
set -euo pipefail
mksfx=${1:?usage: architectures_test.sh MKSFX}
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

runner_of() {
    case $1 in
        linux-x86_64|linux-i386) echo "" ;;
        linux-arm64) command -v qemu-aarch64-static ;;
        linux-armhf) command -v qemu-arm-static ;;
    esac
}

tested=0
while read -r name file rest; do
    case $name in linux-*) ;; *) continue ;; esac
    [ "$rest" = "not built" ] && { echo "$name: not built, skipped"; continue; }
    runner=$(runner_of "$name") || { echo "$name: no qemu-user-static, skipped"; continue; }
    dir="$work/$name"
    mkdir "$dir"
    readelf -lW "$file" | grep -q INTERP && fail "$name: has an interpreter"
    readelf -d "$file" | grep -q "no dynamic section" || fail "$name: has a dynamic section"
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
    (cd "$dir" && $runner ./DAMAGED --check >/dev/null) || status=$?
    [ $status = 1 ] || fail "$name: --check of a damaged installer gave $status"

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
    echo "$name: passed"
    tested=$((tested + 1))
done < <("$mksfx" stubs)
[ $tested -gt 0 ] || fail "no stub was tested"
echo "architectures test passed ($tested stubs)"

#!/usr/bin/env bash
# Paths on every Linux stub the build made, on both ways of resolving them:
# with openat2 natively, and with the walk that stands in for it, forced on
# the native stubs by seccomp (openat2 answered with ENOSYS, then with EPERM)
# and taken by the foreign stubs under qemu-user, which answers openat2 with
# ENOSYS. On each:
# - a destination reached through a relative link beneath drive C is used;
#   one reached through an absolute link, or through a ".." above C and back,
#   is refused with the same status and message;
# - an unattended install of 300 files while another process swaps the
#   target with a link to a directory outside (RENAME_EXCHANGE, in a loop)
#   reports every file written, and each is inside; nothing is outside;
# - an installer at a path of 4,000 bytes installs, and so does one started
#   in a directory as deep; mksfx list, test and extract read it there.
#   stub_paths_test.sh MKSFX SWAP_LOOP SECCOMP_ERRNO|- NAME=QEMU...
# NAME=QEMU: a stub and qemu-user's name for its architecture, from
# cmake/architectures.cmake; SECCOMP_ERRNO is built on x86-64 hosts only.
set -euo pipefail
source "$(dirname "$0")/../support/stub_runner.sh"
usage="usage: stub_paths_test.sh MKSFX SWAP_LOOP SECCOMP_ERRNO|- NAME=QEMU..."
mksfx=${1:?$usage}
swap_loop=${2:?$usage}
seccomp=${3:?$usage}
[ "$seccomp" != - ] || seccomp=
shift 3
declare -A qemu_of
for pair in "$@"; do qemu_of[${pair%%=*}]=${pair#*=}; done
work=$(mktemp -d)
swapper=
trap '[ -z "$swapper" ] || kill "$swapper" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/project" "$work/many"
cat >"$work/project/setup.toml" <<'TOML'
title = "Path Test"
default_dir = '\AT'
overwrite = "replace"
files = ["ONE.TXT"]
TOML
printf 'one\n' >"$work/project/ONE.TXT"
for i in $(seq 1 300); do printf 'file %d\n' "$i" >"$work/many/F$i.TXT"; done

# The ways stub NAME at FILE is run: natively (and, for the x86 system-call
# tables, refused openat2 by seccomp), or under its qemu-user.
ways_of() {
    local runner
    runner=$(stub_runner "$2" "${qemu_of[$1]:?$1: no qemu name given}") || return 0
    if [ -n "$runner" ]; then
        echo "$runner"
        return
    fi
    echo native
    case $1 in linux-x86_64|linux-i386) [ -z "$seccomp" ] || echo "enosys eperm" ;; esac
}
run_as() {
    local way=$1
    shift
    case $way in
        native) "$@" ;;
        enosys) "$seccomp" openat2=ENOSYS -- "$@" ;;
        eperm) "$seccomp" openat2=EPERM -- "$@" ;;
        *) "$way" "$@" ;;
    esac
}

# Nested directories, a level at a time, to a path of at least length bytes.
deep_directory() {
    local path=$1 level
    level=$(printf 'd%.0s' $(seq 1 99))
    while [ ${#path} -lt "$2" ]; do
        mkdir "$path/$level"
        path=$path/$level
    done
    echo "$path"
}

tested=0
while read -r name file rest; do
    case $name in linux-*) ;; *) continue ;; esac
    [ "$rest" = "not built" ] && { echo "$name: not built, skipped"; continue; }
    ways=$(ways_of "$name" "$file")
    [ -n "$ways" ] || { echo "$name: no qemu-user-static, skipped"; continue; }
    dir="$work/$name"
    mkdir -p "$dir/outside"
    "$mksfx" create -q -c "$work/project/setup.toml" -o "$dir/SETUP" --stub "$name"
    "$mksfx" create -q -o "$dir/MANY" --stub "$name" --title Many --dir '\MANY' --overwrite replace "$work/many"

    # mksfx reads an installer at a long path.
    deep=$(deep_directory "$dir" 3994)
    cp "$dir/SETUP" "$deep/SETUP"
    [ ${#deep} -ge 3994 ] || fail "$name: the long path is ${#deep} bytes"
    "$mksfx" list "$deep/SETUP" | grep -q "^ONE.TXT " || fail "$name: mksfx list at a long path"
    "$mksfx" test "$deep/SETUP" | grep -q "1 entries: 1 sound, 0 damaged" || fail "$name: mksfx test at a long path"
    "$mksfx" extract "$deep/SETUP" -d "$deep/extracted" >/dev/null || fail "$name: mksfx extract at a long path"
    cmp -s "$deep/extracted/ONE.TXT" "$work/project/ONE.TXT" || fail "$name: mksfx extract at a long path"

    for way in $ways; do
        what="$name ($(basename "$way"))"
        c="$dir/c-$(basename "$way")"
        mkdir -p "$c/REAL"
        cp "$dir/SETUP" "$c/SETUP"
        # Welcome, destination (the default, \AT), completion box: three keys.
        for link in relative absolute round; do
            rm -f "$c/AT" "$c/REAL/ONE.TXT"
            case $link in
                relative) ln -s REAL "$c/AT" ;;
                absolute) ln -s "$c/REAL" "$c/AT" ;;
                round) ln -s "../$(basename "$c")/REAL" "$c/AT" ;;
            esac
            status=0
            out=$(cd "$c" && printf '\r\r\r' | run_as "$way" ./SETUP 2>&1) || status=$?
            if [ $link = relative ]; then
                [ $status = 0 ] || fail "$what: a relative link in the destination gave status $status"
                cmp -s "$c/REAL/ONE.TXT" "$work/project/ONE.TXT" || fail "$what: nothing installed through the link"
            else
                [ $status = 2 ] || fail "$what: the $link link in the destination gave status $status"
                [ "$out" = $'Installation Aborted!\r' ] || fail "$what: the $link link: $out"
                [ ! -e "$c/REAL/ONE.TXT" ] || fail "$what: installed through the $link link"
            fi
        done

        # The target swapped with a link to outside, from the first file on.
        target="$dir/target" link="$dir/link"
        rm -rf "$target" "$link" "$dir/report"
        mkdir "$target"
        ln -s "$dir/outside" "$link"
        mkfifo "$dir/report"
        run_as "$way" "$dir/MANY" --target "$target" >"$dir/report" 2>&1 &
        installer=$!
        exec 3<"$dir/report"
        read -r line <&3 || fail "$what: no report"
        "$swap_loop" "$target" "$link" &
        swapper=$!
        written=0
        while :; do
            case $line in *" written") written=$((written + 1)) ;; esac
            read -r line <&3 || break
        done
        exec 3<&-
        status=0
        wait "$installer" || status=$?
        kill "$swapper"
        wait "$swapper" 2>/dev/null || true
        swapper=
        inside=$target
        [ -L "$target" ] && inside=$link
        [ $status = 0 ] || fail "$what: the swapped install gave status $status"
        [ $written = 300 ] || fail "$what: $written files written of 300"
        [ "$(ls "$inside" | wc -l)" = 300 ] || fail "$what: $(ls "$inside" | wc -l) files inside"
        [ -z "$(ls "$dir/outside")" ] || fail "$what: files outside: $(ls "$dir/outside" | head -5)"
        cmp -s "$inside/F300.TXT" "$work/many/F300.TXT" || fail "$what: F300.TXT differs"

        # An installer at a long path, and one started in a deep directory:
        # unattended, and through the screens into drive C there.
        rm -rf "$dir/out" "$deep/out" "$deep/AT"
        run_as "$way" "$deep/SETUP" --target "$dir/out" >/dev/null || fail "$what: the installer at a long path"
        cmp -s "$dir/out/ONE.TXT" "$work/project/ONE.TXT" || fail "$what: the installer at a long path"
        (cd "$deep" && run_as "$way" "$dir/SETUP" --target out >/dev/null) || fail "$what: started deep"
        cmp -s "$deep/out/ONE.TXT" "$work/project/ONE.TXT" || fail "$what: started deep"
        (cd "$deep" && printf '\r\r\r' | run_as "$way" "$dir/SETUP" >/dev/null 2>&1) ||
            fail "$what: the screens started deep"
        cmp -s "$deep/AT/ONE.TXT" "$work/project/ONE.TXT" || fail "$what: the screens started deep"
        echo "$what: passed"
    done
    tested=$((tested + 1))
done < <("$mksfx" stubs)
[ $tested -gt 0 ] || fail "no stub was tested"
echo "stub paths test passed ($tested stubs)"

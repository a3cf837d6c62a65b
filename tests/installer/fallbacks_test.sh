#!/usr/bin/env bash
# The native x86 stubs when the kernel answers a system call with ENOSYS,
# as a kernel older than the call or a seccomp profile older than it does
# (seccomp_errno stands in for either):
# - statx (i386; x86-64 reads times without it): fstatat64 gives the same
#   --overwrite newer verdicts as statx for dates within 1970-2037;
# - getrandom: the temporary names of the files replaced come from
#   /dev/urandom, and the install is whole;
# - linkat (which links a nameless file only for root before 6.10): each
#   new file is written under a temporary name, which shows meanwhile, and
#   renamed; an interrupt leaves nothing, and the install is whole;
# - memfd_create, execveat: a chained native program without its execute
#   bit (as every installed file is) cannot be started from a copy in
#   memory, and is not; with the calls it is.
#   fallbacks_test.sh MKSFX SECCOMP_ERRNO
set -euo pipefail
usage="usage: fallbacks_test.sh MKSFX SECCOMP_ERRNO"
mksfx=${1:?$usage}
seccomp=${2:?$usage}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export TZ=UTC0

mkdir "$work/project"
printf 'kept\n' >"$work/project/OLD.TXT"
printf 'written\n' >"$work/project/NEW.TXT"
touch -d '2030-01-01 00:00:00' "$work/project/OLD.TXT" "$work/project/NEW.TXT"
# 256 MB of zeros (a sparse file): a tiny stream, a second or so of writing.
mkdir "$work/big"
truncate -s 256M "$work/big/BIG.DAT"
stub_of() { "$mksfx" stubs | awk -v name="$1" '$1 == name && $NF != "built" { print $2 }'; }

# OLD.TXT's copy on the drive is two seconds newer than the stored one,
# NEW.TXT's a year older: newer keeps the one and writes the other.
newer_verdicts() {
    local name=$1 target=$2
    shift 2
    rm -rf "$target"
    mkdir -p "$target"
    printf 'on the drive\n' >"$target/OLD.TXT"
    printf 'on the drive\n' >"$target/NEW.TXT"
    touch -d '2030-01-01 00:00:02' "$target/OLD.TXT"
    touch -d '2029-01-01 00:00:00' "$target/NEW.TXT"
    "$@" "$work/$name/TIMES" --target "$target" --overwrite newer | grep -E " (written|kept)$" | tr -s " " | sort
}

# An install by $name under the seccomp rule $1 into $2, made afresh (with
# files of other bytes at both names when $3 is "over"), is whole.
whole_under() {
    local rule=$1 target=$2
    rm -rf "$target"
    mkdir -p "$target"
    if [ "${3:-}" = over ]; then
        printf 'old\n' >"$target/OLD.TXT"
        printf 'old\n' >"$target/NEW.TXT"
    fi
    "$seccomp" "$rule" -- "$work/$name/TIMES" --target "$target" --overwrite replace >/dev/null ||
        fail "$name: $rule: the install failed"
    for file in OLD.TXT NEW.TXT; do
        cmp -s "$target/$file" "$work/project/$file" || fail "$name: $rule: $file"
    done
    [ "$(ls -A "$target" | wc -l)" = 2 ] || fail "$name: $rule: $(ls -A "$target")"
}

tested=0
for name in linux-x86_64 linux-i386; do
    stub=$(stub_of "$name")
    [ -n "$stub" ] || { echo "$name: not built, skipped"; continue; }
    "$stub" >/dev/null 2>&1 || [ $? = 3 ] || { echo "$name: not run by this kernel, skipped"; continue; }
    mkdir "$work/$name"
    "$mksfx" create -q -o "$work/$name/TIMES" --stub "$name" --title Times --dir '\TIMES' "$work/project"

    if [ $name = linux-i386 ]; then
        want=$'NEW.TXT written\nOLD.TXT kept'
        got=$(newer_verdicts "$name" "$work/$name/statx")
        [ "$got" = "$want" ] || fail "$name: with statx: $got"
        got=$(newer_verdicts "$name" "$work/$name/fstatat64" "$seccomp" statx=ENOSYS --)
        [ "$got" = "$want" ] || fail "$name: statx refused: $got"
        cmp -s "$work/$name/fstatat64/NEW.TXT" "$work/project/NEW.TXT" || fail "$name: statx refused: NEW.TXT"
        got=$("$seccomp" statx=ENOSYS -- "$work/$name/TIMES" --target "$work/$name/fstatat64" --overwrite newer |
            grep -E " (written|kept)$" | tr -s " " | sort)
        [ "$got" = $'NEW.TXT kept\nOLD.TXT kept' ] || fail "$name: statx refused, a second run: $got"
    fi

    whole_under getrandom=ENOSYS "$work/$name/random" over
    whole_under linkat=EPERM "$work/$name/named"
    "$mksfx" create -q -l 1 -o "$work/$name/BIG" --stub "$name" --title Big --dir '\BIG' "$work/big"
    mkdir "$work/$name/big"
    "$seccomp" linkat=EPERM -- "$work/$name/BIG" --target "$work/$name/big" >/dev/null &
    installer=$!
    seen=
    for _ in $(seq 1000); do
        seen=$(ls -A "$work/$name/big")
        [ -z "$seen" ] || break
        sleep 0.01
    done
    kill -TERM $installer
    wait $installer || true
    [[ "$seen" =~ ^[0-9A-F]{8}$ ]] || fail "$name: linkat refused: no temporary name showed while writing: '$seen'"
    [ -z "$(ls -A "$work/$name/big")" ] || fail "$name: linkat refused: left $(ls -A "$work/$name/big")"

    # The bare stub, chained: it says it has no payload and ends with 3.
    mkdir "$work/$name/chain"
    cp "$stub" "$work/$name/chain/CHAIN"
    "$mksfx" create -q -o "$work/$name/CHAINS" --stub "$name" --title Chains --dir '\CHAINS' --run CHAIN \
        "$work/$name/chain/CHAIN"
    status=0
    out=$("$work/$name/CHAINS" --target "$work/$name/chained" --run --quiet 2>&1) || status=$?
    [ $status = 3 ] && [[ "$out" == *"SFX has no data!"* ]] || fail "$name: the chained program: $status, $out"
    for call in memfd_create execveat; do
        status=0
        out=$("$seccomp" $call=ENOSYS -- "$work/$name/CHAINS" --target "$work/$name/$call" --run --quiet 2>&1) ||
            status=$?
        [ $status != 3 ] && [[ "$out" != *"SFX has no data!"* ]] ||
            fail "$name: $call refused: the program was started ($status, $out)"
        cmp -s "$work/$name/$call/CHAIN" "$stub" || fail "$name: $call refused: CHAIN not installed"
    done
    echo "$name: passed"
    tested=$((tested + 1))
done
[ $tested -gt 0 ] || fail "no native x86 stub was tested"
echo "fallbacks test passed ($tested stubs)"

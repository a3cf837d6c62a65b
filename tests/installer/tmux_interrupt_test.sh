#!/usr/bin/env bash
# A Linux stub (a foreign one under qemu-user) in a real terminal under
# tmux, as an unlucky user meets it, every case in one shell: Ctrl-Z on the
# welcome screen gives the shell its terminal back and fg brings the screen
# back; Ctrl-Z in the middle of a large entry, the pane shrunk while stopped
# and widened after fg, then Ctrl-C leave no part of a file, restore the
# terminal and end with a console line, as do SIGTERM, SIGHUP and SIGQUIT
# without a terminal; a --target run whose standard output has lost its
# reader still installs; escape sequences in the final message are shown as
# code page 437 glyphs.
#   tmux_interrupt_test.sh path/to/mksfx NAME=QEMU
set -euo pipefail
usage="usage: tmux_interrupt_test.sh MKSFX NAME=QEMU"
mksfx=${1:?$usage}
stub_row=${2:?$usage}
source "$(dirname "$0")/../support/tmux_pane.sh" "interrupt-${stub_row%%=*}"
use_stub "$stub_row"

mkdir "$work/project"
cat >"$work/project/setup.toml" <<'TOML'
title = "Interrupt Test"
default_dir = '\IT'
overwrite = "replace"
final_message = "FINAL-MESSAGE-PLACE"
error_line1 = "A file failed."
error_line2 = "Try again."
done_line1 = "All files are in place."
done_line2 = "Press a key."
required_bytes = 0
welcome = "welcome.txt"
files = ["BIG.DAT", "SMALL.TXT"]
TOML
printf 'Welcome to the interrupt test\n' >"$work/project/welcome.txt"
printf 'small\n' >"$work/project/SMALL.TXT"
# 1 GB of zeros (a sparse file): seconds of decoding (more under qemu), a
# tiny stream. Nothing is reported before it is done.
truncate -s 1G "$work/project/BIG.DAT"
"$mksfx" create -q -c "$work/project/setup.toml" --stub "$stub" -o "$work/SETUP.EXE" -l 1

# The final message with an escape sequence that would retitle the window
# and clear the screen, a BEL and a code page 437 letter (0x82, e acute);
# the whole-file check then holds the changed file's CRC-32 (it stands
# first behind the guard of a flat installer).
python3 - "$work/SETUP.EXE" <<'PY'
import struct, sys, zlib
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
at = data.index(b'FINAL-MESSAGE-PLACE')
message = b'Done \x1b]0;PWNED\x07\x1b[2J caf\x82'
data[at:at + 80] = message + bytes(80 - len(message))
preamble = data.index(b'___' + b'EXE___CONFIG', 1) + 15 + 4795
check = struct.unpack_from('<I', data, preamble + 8)[0] + 39
assert data[check:check + 4] == b'SUM4'
struct.pack_into('<I', data, check + 8, zlib.crc32(bytes(data[:check])))
open(path, 'wb').write(data)
PY

# Types a command line into the shell.
type_line() {
    keys -l "$1"
    keys Enter
}

# Shows "LABEL: terminal cooked" when the terminal echoes and edits lines again.
expect_cooked() {
    type_line "stty -a | grep -qw icanon && stty -a | grep -qw echo && echo '$1: terminal cooked'"
    wait_for "$1: terminal cooked"
}

# The next case, on an empty pane, in directory $1 (the drive C).
next_case() {
    mkdir -p "$1"
    clear_pane
    type_line "cd '$1'"
}

# Starts the installer and takes it past the welcome screen and the dialog.
install_to_default() {
    type_line "$runner '$work/SETUP.EXE'; echo \"installer exit \$?\""
    wait_for "Welcome to the interrupt test"
    keys Enter
    wait_for "Enter the destination drive/dir"
    keys Enter
}

# Waits (up to about 30 seconds) until the installer writes in directory $1:
# until a process holds a file of it open, which it does before the file
# has a name.
wait_for_writing() {
    local directory
    directory=$(realpath "$1")
    for _ in $(seq 300); do
        [ -n "$(find /proc/[0-9]*/fd -lname "$directory/*" -print -quit 2>/dev/null)" ] && return 0
        sleep 0.1
    done
    fail "nothing was being written in $1"
}

# Standard error of a run without a terminal, but what qemu-user says of
# a signal that killed its program.
errors_of() {
    if [ -n "$runner" ]; then grep -v '^qemu: uncaught target signal' "$1" || true; else cat "$1"; fi
}

# An interactive shell in an 80x25 pane.
start_pane 80 25 "cd '$work' && PS1='prompt\$ ' bash --norc --noprofile -i"
wait_for 'prompt$'

# --- Ctrl-Z on the welcome screen, then fg.
next_case "$work/stop"
type_line "$runner '$work/SETUP.EXE'"
wait_for "Welcome to the interrupt test"
keys C-z
wait_for "Stopped"
screen | grep -qF "Welcome to the interrupt test" && fail "Ctrl-Z left the installer's screen up"
expect_cooked stopped
type_line fg
wait_for "Welcome to the interrupt test"
keys Escape
wait_for "Installation Aborted!"
expect_cooked resumed

# --- Ctrl-Z in the middle of the large entry, the pane shrunk while the
# installer is stopped: fg brings the request for 80x25, the pane widened
# again the progress screen; then Ctrl-C.
next_case "$work/run"
install_to_default
wait_for "BIG.DAT"
wait_for_writing "$work/run/IT"
keys C-z
wait_for "Stopped"
tmux -L "$socket" resize-window -t sfx -x 70 -y 20
type_line fg
wait_for "$request"
tmux -L "$socket" resize-window -t sfx -x 80 -y 25
wait_for "Interrupt Test Installation Program"
wait_for "BIG.DAT"
keys C-c
wait_for "Installation Aborted!"
# The shell ends the command line when its program dies of SIGINT: ask anew.
type_line 'echo "interrupted: exit $?"'
wait_for "interrupted: exit 130"
expect_cooked interrupted
screen | grep -qF "Installation Aborted!" || fail "no console line after the interrupt"
screen | grep -qF "Interrupt Test Installation Program" && fail "the installer's screen was left up"
leftover=$(ls -A "$work/run/IT")
[ -z "$leftover" ] || fail "the interrupt left files behind: $leftover"

# --- SIGTERM, SIGHUP and SIGQUIT in the middle of the large entry, without a terminal.
printf '\r\r\r' >"$work/keys"
for signal in TERM HUP QUIT; do
    dir="$work/piped-$signal"
    mkdir -p "$dir"
    (ulimit -c 0 && cd "$dir" && exec $runner "$work/SETUP.EXE" <"$work/keys" >"$work/piped.out" 2>"$work/piped.err") &
    pid=$!
    wait_for_writing "$dir/IT"
    kill -"$signal" "$pid"
    status=0
    wait "$pid" 2>/dev/null || status=$?
    [ "$status" = $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: exit status $status"
    [ "$(cat "$work/piped.out")" = $'Installation Aborted!\r' ] ||
        fail "SIG$signal: the run printed $(od -c "$work/piped.out")"
    [ -z "$(errors_of "$work/piped.err")" ] || fail "SIG$signal: standard error had $(cat "$work/piped.err")"
    leftover=$(ls -A "$dir/IT")
    [ -z "$leftover" ] || fail "SIG$signal left files behind: $leftover"
done

# --- --target with standard output into a pipe whose reader has ended
# (long before the first line, which waits for the large entry): the lines
# are lost, the installation and its status are not.
dir="$work/broken-pipe"
mkdir -p "$dir"
status=0
(cd "$dir" && $runner "$work/SETUP.EXE" --target out 2>"$work/pipe.err" | true) || status=$?
[ "$status" = 0 ] || fail "--target into a pipe without reader: exit status $status"
[ ! -s "$work/pipe.err" ] || fail "--target into a pipe without reader: standard error had $(cat "$work/pipe.err")"
cmp -s "$work/project/SMALL.TXT" "$dir/out/SMALL.TXT" || fail "--target into a pipe without reader: no SMALL.TXT"
[ "$(stat -c %s "$dir/out/BIG.DAT")" = 1073741824 ] || fail "--target into a pipe without reader: BIG.DAT cut short"

# --- A whole run: the final message's control codes as glyphs.
next_case "$work/full"
install_to_default
wait_for "All files are in place."
keys Enter
wait_for "installer exit 0"
wait_for "Done ←]0;PWNED•←[2J café"
cmp -s "$work/project/SMALL.TXT" "$work/full/IT/SMALL.TXT" || fail "SMALL.TXT was not installed"
[ "$(tmux -L "$socket" display-message -p -t sfx '#{pane_title}')" != PWNED ] || fail "the final message retitled the window"
echo "tmux interrupt test passed"

#!/usr/bin/env bash
# The host stub in a real terminal under tmux, as an unlucky user meets it:
# Ctrl-Z on the welcome screen gives the shell its terminal back and fg
# brings the screen back; Ctrl-C in the middle of a large entry leaves no
# part of a file, restores the terminal and ends with a console line, as do
# SIGTERM and SIGHUP without a terminal; escape sequences in the final
# message are shown as code page 437 glyphs.
#   tmux_interrupt_test.sh path/to/mksfx
set -euo pipefail
mksfx=${1:?usage: tmux_interrupt_test.sh MKSFX}
source "$(dirname "$0")/../support/tmux_pane.sh" interrupt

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
# 1 GB of zeros (a sparse file): a few seconds of decoding, a tiny stream.
truncate -s 1G "$work/project/BIG.DAT"
"$mksfx" create -q -c "$work/project/setup.toml" --stub "$(dirname "$mksfx")/sfx-stub" -o "$work/SETUP.EXE" -l 1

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

# An interactive shell in an 80x25 pane, in directory $1 (the drive C).
start_shell() {
    mkdir -p "$1"
    start_pane 80 25 "cd '$1' && PS1='prompt\$ ' bash --norc --noprofile -i"
    wait_for 'prompt$'
}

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

# Starts the installer and takes it past the welcome screen and the dialog.
install_to_default() {
    type_line "$work/SETUP.EXE; echo \"installer exit \$?\""
    wait_for "Welcome to the interrupt test"
    keys Enter
    wait_for "Enter the destination drive/dir"
    keys Enter
}

# --- Ctrl-Z on the welcome screen, then fg.
start_shell "$work/stop"
type_line "$work/SETUP.EXE"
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

# --- Ctrl-C in the middle of the large entry.
start_shell "$work/run"
install_to_default
wait_for "BIG.DAT"
sleep 0.5
[ -n "$(ls -A "$work/run/IT")" ] || fail "nothing was being written when the interrupt came"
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
    (ulimit -c 0 && cd "$dir" && exec "$work/SETUP.EXE" <"$work/keys" >"$work/piped.out" 2>&1) &
    pid=$!
    for _ in $(seq 100); do
        [ -n "$(ls -A "$dir/IT" 2>/dev/null)" ] && break
        sleep 0.1
    done
    [ -n "$(ls -A "$dir/IT" 2>/dev/null)" ] || fail "SIG$signal: nothing was being written"
    kill -"$signal" "$pid"
    status=0
    wait "$pid" 2>/dev/null || status=$?
    [ "$status" = $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: exit status $status"
    [ "$(cat "$work/piped.out")" = $'Installation Aborted!\r' ] ||
        fail "SIG$signal: the run printed $(od -c "$work/piped.out")"
    leftover=$(ls -A "$dir/IT")
    [ -z "$leftover" ] || fail "SIG$signal left files behind: $leftover"
done

# --- A whole run: the final message's control codes as glyphs.
start_shell "$work/full"
install_to_default
wait_for "All files are in place."
keys Enter
wait_for "installer exit 0"
wait_for "Done ←]0;PWNED•←[2J café"
cmp -s "$work/project/SMALL.TXT" "$work/full/IT/SMALL.TXT" || fail "SMALL.TXT was not installed"
[ "$(tmux -L "$socket" display-message -p -t sfx '#{pane_title}')" != PWNED ] || fail "the final message retitled the window"
echo "tmux interrupt test passed"

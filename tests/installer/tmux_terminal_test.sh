#!/usr/bin/env bash
# A Linux stub (a foreign one under qemu-user) in terminals of other sizes,
# under tmux: a 60x20 pane shows the request for 80x25 and takes no key but
# Esc; resized to 80x25 it draws the welcome screen; a chained script starts
# with the terminal's cursor hidden, as the emulated one is.
#   tmux_terminal_test.sh path/to/mksfx NAME=QEMU
set -euo pipefail
usage="usage: tmux_terminal_test.sh MKSFX NAME=QEMU"
mksfx=${1:?$usage}
stub_row=${2:?$usage}
source "$(dirname "$0")/../support/tmux_pane.sh" "terminal-${stub_row%%=*}"
use_stub "$stub_row"

mkdir "$work/project"
cat >"$work/project/setup.toml" <<'TOML'
title = "Terminal Test"
default_dir = '\TT'
run_after = "CHAIN"
stop_on_crc_error = false
overwrite = "replace"
final_message = "Installed."
error_line1 = "A file failed."
error_line2 = "Try again."
done_line1 = "All done."
done_line2 = "Press a key."
required_bytes = "auto"
welcome = "welcome.txt"
files = ["CHAIN"]
TOML
printf 'Welcome to the terminal test\n' >"$work/project/welcome.txt"
printf '#!/bin/sh\necho chained-started\nsleep 60\n' >"$work/project/CHAIN"
"$mksfx" create -q -c "$work/project/setup.toml" --stub "$stub" -o "$work/SETUP.EXE"

# Starts the installer in a pane of the given size, in directory $3.
start_installer() {
    mkdir -p "$3"
    start_pane "$1" "$2" "cd '$3' && $runner '$work/SETUP.EXE'; echo \"installer exit \$?\"; sleep 60"
}

# --- Too small, then resized: the request, keys ignored, then the welcome screen.
start_installer 60 20 "$work/run"
wait_for "$request"
wait_for "This one has 60x20: enlarge it, or press Esc to leave."
keys Enter
sleep 0.3
screen | grep -qF "$request" || fail "Enter took the request away"
tmux -L "$socket" resize-window -t sfx -x 80 -y 25
wait_for "Welcome to the terminal test"
screen | grep -qF "needs a terminal" && fail "the request stayed on the resized pane"
keys Enter
wait_for "Enter the destination drive/dir"
keys Enter
wait_for "All done."
keys Enter
wait_for "chained-started"
[ "$(tmux -L "$socket" display -p -t sfx '#{cursor_flag}')" = 0 ] ||
    fail "the chained script started with the terminal's cursor shown"
cmp -s "$work/project/CHAIN" "$work/run/TT/CHAIN" || fail "CHAIN was not installed"

# --- Too small and left with Esc: the usual aborted ending.
start_installer 60 20 "$work/esc"
wait_for "$request"
keys Escape
wait_for "installer exit 2"
wait_for "Installation Aborted!"
[ "$(tmux -L "$socket" display -p -t sfx '#{cursor_flag}')" = 1 ] ||
    fail "the aborted run left the terminal's cursor hidden"
[ ! -e "$work/esc/TT" ] || fail "the aborted run created C:\\TT"
echo "tmux terminal test passed"

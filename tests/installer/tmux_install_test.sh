#!/usr/bin/env bash
# End to end in a real terminal: the demo installer made by mksfx with the
# Linux stub NAME (a foreign one under qemu-user) runs in a detached 80x25
# tmux pane and is driven with send-keys, the pane shrunk and widened again
# on each screen; then the same installer runs with piped standard input and
# no terminal.
#   tmux_install_test.sh path/to/mksfx path/to/examples/demo NAME=QEMU
set -euo pipefail
usage="usage: tmux_install_test.sh MKSFX DEMO_DIR NAME=QEMU"
mksfx=${1:?$usage}
demo=${2:?$usage}
stub_row=${3:?$usage}
source "$(dirname "$0")/../support/tmux_pane.sh" "install-${stub_row%%=*}"
use_stub "$stub_row"

# The Linux form of the demo, and the HELLO script it chains to.
"$mksfx" create -q -c "$demo/setup.toml" --stub "$stub" -o "$work/DEMO.EXE" "$demo/HELLO"
files=(README.TXT HELLO TABLE.DAT WORDS.DAT)
source_of() { case $1 in *.DAT) echo "$demo/data/$1" ;; *) echo "$demo/$1" ;; esac; }

expect_row() {
    local actual
    actual=$(row "$1")
    [[ "$actual" == *"$2"* ]] || fail "row $1 is '$actual', expected it to hold '$2'"
}

# Starts the installer in its own pane, in directory $1 (its drive C).
start_installer() {
    mkdir -p "$1"
    start_pane 80 25 "cd '$1' && $runner '$work/DEMO.EXE'; echo \"installer exit \$?\"; sleep 60"
}

# The files equal the originals byte for byte and carry their modification
# time in two-second steps.
check_files() {
    local dir=$1 name original stored real
    for name in "${files[@]}"; do
        cmp -s "$(source_of "$name")" "$dir/$name" || fail "$dir/$name differs from the original"
        original=$(stat -c %Y "$(source_of "$name")")
        stored=$(stat -c %Y "$dir/$name")
        ((original - stored >= 0 && original - stored <= 1)) ||
            fail "$dir/$name has time $stored, the original $original"
    done
}

# --- First run: welcome, dialog with a typed destination, progress, completion.
start_installer "$work/run"
wait_for "Demo Application  ·  Setup"
wait_for "Press any key to continue, or Esc to leave."
resize_round_trip "Press any key to continue, or Esc to leave."
keys Enter
wait_for "Enter the destination drive/dir (press <ENTER> for default)"
wait_for 'Use the form "D:\DIR"'
expect_row 13 "C:\\DEMO"
expect_row 25 " Demo Application Installation Program"
keys -l 'c:\games\demo'
wait_for "C:\\GAMES\\DEMO"
resize_round_trip "C:\\GAMES\\DEMO"
expect_row 25 " Demo Application Installation Program"
keys Enter
wait_for "The Demo Application is installed."
resize_round_trip "The Demo Application is installed."
expect_row 10 "The Demo Application is installed."
expect_row 11 "Press any key to leave the installer."
expect_row 25 " Demo Application Installation Program"   # the progress screen behind the box
screen | grep -qF "Please wait - extracting files!" || fail "the progress screen is not behind the box"
keys Enter
wait_for "installer exit"
# The normal screen: the final message, then on a line of its own what the
# chained program printed (mksfx ended the message with CR LF).
wait_for "Hello from the Demo Application!"
screen | grep -B1 -F "Hello from the Demo Application!" | head -1 | grep -qxF "Thank you for installing the Demo Application." ||
    fail "the chained program's output does not follow the final message on a line of its own"
screen | grep -qxF "Hello from the Demo Application!" || fail "the chained program's output shares its line"
screen | grep -qF "Installation Program" && fail "the installer's screen was not put back"
check_files "$work/run/GAMES/DEMO"

# --- Second run over the same destination: the "ask" policy.
printf 'changed\n' >"$work/run/GAMES/DEMO/README.TXT"
printf 'kept\n' >"$work/run/GAMES/DEMO/TABLE.DAT"
start_installer "$work/run"
wait_for "Press any key to continue"
keys Enter
wait_for "Enter the destination drive/dir"
keys -l 'c:\games\demo'
keys Enter
wait_for "Warning!  This file exists already.  Overwrite [Y/N]?"
resize_round_trip "Warning!  This file exists already.  Overwrite [Y/N]?"
expect_row 10 "C:\\GAMES\\DEMO\\README.TXT"
keys y
wait_for "C:\\GAMES\\DEMO\\HELLO.COM"
keys n
wait_for "C:\\GAMES\\DEMO\\TABLE.DAT"
keys Escape
wait_for "C:\\GAMES\\DEMO\\WORDS.DAT"
keys Y
# The script, packed after the description's files.
wait_for "C:\\GAMES\\DEMO\\HELLO "
keys n
wait_for "The Demo Application is installed."
keys Enter
wait_for "installer exit"
cmp -s "$demo/README.TXT" "$work/run/GAMES/DEMO/README.TXT" || fail "README.TXT was not replaced after y"
[ "$(cat "$work/run/GAMES/DEMO/TABLE.DAT")" = kept ] || fail "TABLE.DAT was replaced after Esc"
tmux -L "$socket" kill-server
pane_up=

# --- Piped standard input, no terminal: Enter three times completes the run.
mkdir -p "$work/piped"
status=0
(cd "$work/piped" && printf '\r\r\r' | $runner "$work/DEMO.EXE" >"$work/piped.out" 2>&1) || status=$?
[ "$status" = 0 ] || fail "the piped run exited with $status"
check_files "$work/piped/DEMO"
[ "$(cat "$work/piped.out")" = $'Thank you for installing the Demo Application.\r\nHello from the Demo Application!' ] ||
    fail "the piped run printed: $(od -c "$work/piped.out")"

# --- End of input aborts: at the welcome screen and in the dialog. Ended
# before the first key, standard error says so.
for input in '' '\r'; do
    mkdir -p "$work/eof"
    status=0
    (cd "$work/eof" && printf "$input" | timeout 60 $runner "$work/DEMO.EXE" >"$work/eof.out" 2>"$work/eof.err") || status=$?
    [ "$status" = 2 ] || fail "input '$input' then its end: exit status $status, expected 2"
    [ "$(cat "$work/eof.out")" = $'Installation Aborted!\r' ] ||
        fail "input '$input' then its end printed: $(od -c "$work/eof.out")"
    expected_error=
    [ -n "$input" ] || expected_error="DEMO.EXE: standard input ended before the first key; --target DIR installs without keys"
    [ "$(cat "$work/eof.err")" = "$expected_error" ] ||
        fail "input '$input' then its end gave on standard error: $(cat "$work/eof.err")"
    [ ! -e "$work/eof/DEMO" ] || fail "an aborted run created C:\\DEMO"
done
echo "tmux install test passed"

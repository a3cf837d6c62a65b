#!/usr/bin/env bash
# End to end in a real terminal: the demo installer made by mksfx runs in a
# detached 80x25 tmux pane and is driven with send-keys; then the same
# installer runs with piped standard input and no terminal.
#   tmux_install_test.sh path/to/mksfx path/to/examples/demo
set -euo pipefail
mksfx=${1:?usage: tmux_install_test.sh MKSFX DEMO_DIR}
demo=${2:?usage: tmux_install_test.sh MKSFX DEMO_DIR}
command -v tmux >/dev/null || { echo "tmux is not installed (scripts/setup.sh installs it)"; exit 1; }

work=$(mktemp -d)
socket="sfx-install-$$-$RANDOM"
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    [ -n "${pane_up:-}" ] && screen
    exit 1
}

"$mksfx" create -c "$demo/setup.toml" -o "$work/DEMO.EXE" >/dev/null
files=(README.TXT HELLO TABLE.DAT WORDS.DAT)
source_of() { case $1 in *.DAT) echo "$demo/data/$1" ;; *) echo "$demo/$1" ;; esac; }

printf 'set -g status off\nset -g default-terminal screen\nset -g remain-on-exit on\n' >"$work/tmux.conf"
screen() { tmux -L "$socket" capture-pane -p -t sfx; }
row() { screen | sed -n "${1}p"; }

# Polls the pane (up to about 10 seconds) until the text appears on it.
wait_for() {
    for _ in $(seq 100); do
        if screen | grep -qF -- "$1"; then return 0; fi
        sleep 0.1
    done
    fail "the pane never showed: $1"
}

expect_row() {
    local actual
    actual=$(row "$1")
    [[ "$actual" == *"$2"* ]] || fail "row $1 is '$actual', expected it to hold '$2'"
}

# Starts the installer in its own pane, in directory $1 (its drive C).
start_installer() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    mkdir -p "$1"
    # A server can fail to start on a busy machine (no terminal to be had at
    # that moment): try again a few times before giving up.
    local try
    for try in 1 2 3; do
        tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s sfx -x 80 -y 25 \
            "cd '$1' && '$work/DEMO.EXE'; echo \"installer exit \$?\"; sleep 60" && break
        [ "$try" = 3 ] && fail "tmux could not start a session"
        sleep 0.5
    done
    pane_up=1
}

keys() { tmux -L "$socket" send-keys -t sfx "$@"; }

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
keys Enter
wait_for "Enter the destination drive/dir (press <ENTER> for default)"
wait_for 'Use the form "D:\DIR"'
expect_row 13 "C:\\DEMO"
expect_row 25 " Demo Application Installation Program"
keys -l 'c:\games\demo'
wait_for "C:\\GAMES\\DEMO"
keys Enter
wait_for "The Demo Application is installed."
expect_row 10 "The Demo Application is installed."
expect_row 11 "Press any key to leave the installer."
expect_row 25 " Demo Application Installation Program"   # the progress screen behind the box
screen | grep -qF "Please wait - extracting files!" || fail "the progress screen is not behind the box"
keys Enter
wait_for "installer exit"
# The normal screen: the final message, then what the chained program printed.
wait_for "Thank you for installing the Demo Application.Hello from the Demo Application!"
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
expect_row 10 "C:\\GAMES\\DEMO\\README.TXT"
keys y
wait_for "C:\\GAMES\\DEMO\\HELLO"
keys n
wait_for "C:\\GAMES\\DEMO\\TABLE.DAT"
keys Escape
wait_for "C:\\GAMES\\DEMO\\WORDS.DAT"
keys Y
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
(cd "$work/piped" && printf '\r\r\r' | "$work/DEMO.EXE" >"$work/piped.out" 2>&1) || status=$?
[ "$status" = 0 ] || fail "the piped run exited with $status"
check_files "$work/piped/DEMO"
grep -qF "Thank you for installing the Demo Application." "$work/piped.out" ||
    fail "the piped run printed: $(cat "$work/piped.out")"

# --- End of input aborts: at the welcome screen and in the dialog.
for input in '' '\r'; do
    mkdir -p "$work/eof"
    status=0
    (cd "$work/eof" && printf "$input" | timeout 20 "$work/DEMO.EXE" >"$work/eof.out" 2>&1) || status=$?
    [ "$status" = 2 ] || fail "input '$input' then its end: exit status $status, expected 2"
    [ "$(cat "$work/eof.out")" = $'Installation Aborted!\r' ] ||
        fail "input '$input' then its end printed: $(od -c "$work/eof.out")"
    [ ! -e "$work/eof/DEMO" ] || fail "an aborted run created C:\\DEMO"
done
echo "tmux install test passed"

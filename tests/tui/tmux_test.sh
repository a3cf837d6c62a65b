#!/usr/bin/env bash
# Runs terminal_demo in a detached 80x25 tmux pane, checks the drawn rows,
# types into the line editor and checks the field and the returned text.
set -euo pipefail
demo=${1:?usage: tmux_test.sh path/to/terminal_demo}
command -v tmux >/dev/null || { echo "tmux is not installed (scripts/setup.sh installs it)"; exit 1; }

work=$(mktemp -d)
socket="sfx-tui-$$-$RANDOM"
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# No status bar, so the pane has all 25 rows.
printf 'set -g status off\nset -g default-terminal screen\n' >"$work/tmux.conf"
# A server can fail to start on a busy machine: try again a few times.
for try in 1 2 3; do
    tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s demo -x 80 -y 25 \
        "'$demo' '$work/result'; sleep 30" && break
    [ "$try" = 3 ] && { echo "FAIL: tmux could not start a session"; exit 1; }
    sleep 0.5
done

screen() { tmux -L "$socket" capture-pane -p -t demo; }

# Polls the pane (up to about 5 seconds) until the pattern appears on it.
wait_for() {
    for _ in $(seq 50); do
        if screen | grep -qF -- "$1"; then return 0; fi
        sleep 0.1
    done
    echo "FAIL: the pane never showed: $1"
    screen
    exit 1
}

# Row n (1-based) of the pane.
row() { screen | sed -n "${1}p"; }

expect_row() {
    local n=$1 expected=$2 actual
    actual=$(row "$n")
    if [[ "$actual" != *"$expected"* ]]; then
        echo "FAIL: row $n is '$actual', expected it to hold '$expected'"
        screen
        exit 1
    fi
}

# n copies of a string.
rep() { local out="" i; for ((i = 0; i < $1; i++)); do out+=$2; done; printf '%s' "$out"; }

wait_for "Please wait - extracting files!"
wait_for "C:\\TOOLS"
shade7=$(rep 7 "▒")
shade6=$(rep 6 "▒")
expect_row 7 "$shade7 ┌─ Please wait - extracting files! $(rep 26 "─")┐ $(rep 9 "▒")"
expect_row 9 "$shade7 │  Current file    : README.TXT  "
expect_row 10 "$shade7 │  Percent complete: 49  [ $(rep 15 "█")$(rep 15 "░") ]  │ $(rep 9 "▒")"
expect_row 11 "$shade6 ┌$(rep 64 "─")┐ $shade6"
expect_row 13 "$shade6 │ C:\\TOOLS$(rep 55 " ")│ $shade6"
expect_row 15 "$shade6 └$(rep 64 "─")┘ $shade6"
expect_row 25 " Demo Tools Installation Program"

# The first key replaces the proposal; letters come out upper-cased.
tmux -L "$socket" send-keys -t demo -l 'd:\apps\new'
wait_for "D:\\APPS\\NEW"
expect_row 13 "$shade6 │ D:\\APPS\\NEW$(rep 52 " ")│ $shade6"
tmux -L "$socket" send-keys -t demo BSpace BSpace BSpace
tmux -L "$socket" send-keys -t demo -l 'old'
wait_for "D:\\APPS\\OLD"
tmux -L "$socket" send-keys -t demo Enter

for _ in $(seq 50); do
    [ -s "$work/result" ] && break
    sleep 0.1
done
result=$(cat "$work/result" 2>/dev/null || true)
if [ "$result" != '1 D:\APPS\OLD' ]; then
    echo "FAIL: the editor returned '$result'"
    exit 1
fi
echo "tmux terminal test passed"

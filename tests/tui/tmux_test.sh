#!/usr/bin/env bash
# Runs terminal_demo in a detached 80x25 tmux pane, checks the drawn rows,
# types into the line editor and checks the field and the returned text.
set -euo pipefail
demo=${1:?usage: tmux_test.sh path/to/terminal_demo}
source "$(dirname "$0")/../support/tmux_pane.sh" tui
# The pane stays a while after the demo ends, so its last screen can be read.
start_pane 80 25 "'$demo' '$work/result'; sleep 30"

expect_row() {
    local n=$1 expected=$2 actual
    actual=$(row "$n")
    [[ "$actual" == *"$expected"* ]] || fail "row $n is '$actual', expected it to hold '$expected'"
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
keys -l 'd:\apps\new'
wait_for "D:\\APPS\\NEW"
expect_row 13 "$shade6 │ D:\\APPS\\NEW$(rep 52 " ")│ $shade6"
keys BSpace BSpace BSpace
keys -l 'old'
wait_for "D:\\APPS\\OLD"
keys Enter

for _ in $(seq 50); do
    [ -s "$work/result" ] && break
    sleep 0.1
done
result=$(cat "$work/result" 2>/dev/null || true)
[ "$result" = '1 D:\APPS\OLD' ] || fail "the editor returned '$result'"
echo "tmux terminal test passed"

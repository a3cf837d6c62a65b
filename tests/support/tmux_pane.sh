# Sourced by the tmux tests: a work directory and a tmux server
# of their own (both removed on exit), the pane sfx driven through them, and
# the way to start a Linux stub of any architecture built.
#   source tmux_pane.sh NAME      (NAME tells the server's socket apart)
command -v tmux >/dev/null || { echo "tmux is not installed (scripts/setup.sh installs it)"; exit 1; }

work=$(mktemp -d)
socket="sfx-$1-$$-$RANDOM"
# The server's socket goes in the work directory, under the suite's TMPDIR,
# where the suite's leftover check sees it: kill-server leaves the socket file.
export TMUX_TMPDIR=$work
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

printf 'set -g status off\nset -g default-terminal screen\nset -g remain-on-exit on\n' >"$work/tmux.conf"
screen() { tmux -L "$socket" capture-pane -p -t sfx; }
row() { screen | sed -n "${1}p"; }
keys() { tmux -L "$socket" send-keys -t sfx "$@"; }

# Polls the pane (up to about 15 seconds) until the text appears on it.
wait_for() {
    for _ in $(seq 150); do
        if screen | grep -qF -- "$1"; then return 0; fi
        sleep 0.1
    done
    fail "the pane never showed: $1"
}

# Runs a shell command in a fresh pane of COLUMNS x ROWS.
#   start_pane COLUMNS ROWS COMMAND
start_pane() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    # A server can fail to start on a busy machine (no terminal to be had at
    # that moment): try again a few times before giving up.
    local try
    for try in 1 2 3; do
        tmux -L "$socket" -f "$work/tmux.conf" new-session -d -s sfx -x "$1" -y "$2" "$3" && break
        [ "$try" = 3 ] && fail "tmux could not start a session"
        sleep 0.5
    done
    pane_up=1
}

# For the Linux stub NAME=QEMU (a row of cmake/architectures.cmake): sets
# stub to its name and runner to what starts an installer made with it
# (stub_runner). Without that qemu the test is skipped (77).
source "$(dirname "${BASH_SOURCE[0]}")/stub_runner.sh"
use_stub() {
    stub=${1%%=*}
    local file
    file=$("$mksfx" stubs | awk -v name="$stub" '$1 == name { print $2 }')
    [ -n "$file" ] || fail "mksfx stubs lists no stub $stub"
    runner=$(stub_runner "$file" "${1#*=}") || { echo "$stub: no qemu-${1#*=}-static (qemu-user-static), skipped"; exit 77; }
}

request="This installer needs a terminal of 80x25."

# Shrinks the pane below 80x25 and widens it again: the installer, alive
# through both resizes, shows its request for 80x25 in between and then
# draws its screen anew, which shows text again.
resize_round_trip() {
    local text=$1
    tmux -L "$socket" resize-window -t sfx -x 70 -y 20
    wait_for "$request"
    tmux -L "$socket" resize-window -t sfx -x 80 -y 25
    wait_for "$text"
    if screen | grep -qF "$request"; then fail "the request for 80x25 stayed after the resize back"; fi
}

# Empties the pane's screen and history, so that a case waits for its own text.
clear_pane() {
    keys -R
    tmux -L "$socket" clear-history -t sfx
}

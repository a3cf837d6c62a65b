# Sourced by the tmux tests: a work directory and a tmux server
# of their own (both removed on exit), and the pane sfx driven through them.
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

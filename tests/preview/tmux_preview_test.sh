#!/usr/bin/env bash
# mksfx preview on a terminal, under tmux: a final message holding a
# terminal's mode sequences and a cursor report request is shown as code
# page 437 glyphs, and the pane's insert, cursor-key and origin modes stay
# as they were.
#   tmux_preview_test.sh path/to/mksfx
set -euo pipefail
mksfx=${1:?usage: tmux_preview_test.sh MKSFX}
source "$(dirname "$0")/../support/tmux_pane.sh" preview

printf 'data\n' >"$work/DATA.TXT"
# U+2190 is the glyph of ESC, which the description turns into the byte.
"$mksfx" create -o "$work/SETUP.EXE" --title Modes --dir '\MODES' "$work/DATA.TXT" -c - >/dev/null <<'TOML' ||
final_message = "Done ←[4h←[?1h←[?6h←[6n end"
TOML
    fail "mksfx create failed"

modes() { tmux -L "$socket" display-message -p -t sfx '#{insert_flag}#{keypad_cursor_flag}#{origin_flag}'; }
for screen in console all; do
    option="--screen console"
    [ "$screen" = all ] && option=
    start_pane 100 40 "'$mksfx' preview '$work/SETUP.EXE' $option; echo \"preview exit \$?\"; sleep 60"
    wait_for "preview exit 0"
    wait_for "Done ←[4h←[?1h←[?6h←[6n end"
    [ "$(modes)" = 000 ] || fail "$screen: the preview changed the pane's modes to $(modes) (insert, cursor keys, origin)"
done
echo "tmux preview test passed"

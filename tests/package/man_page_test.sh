#!/usr/bin/env bash
# The man page renders without a groff warning, carries mksfx's version, and
# names every command and option that mksfx --help shows and every variable
# of the help's environment list.
#   man_page_test.sh MKSFX PAGE
set -euo pipefail
mksfx=$1 page=$2
fail() { echo "man page: $*" >&2; exit 1; }

warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
version=$("$mksfx" --version)
head -n 1 "$page" | grep -qF "\"$version\"" || fail "its .TH line does not name \"$version\""
# One long line per paragraph and no hyphenation, so no name is split.
text=$(groff -man -rLL=1000n -rHY=0 -Tascii -P-cbou "$page" 2>/dev/null)
names() { grep -qE -- "(^|[^A-Za-z_-])$1([^A-Za-z_-]|$)" <<<"$text"; }

# Commands: the lines under "Subcommands:" of the top-level help.
commands=$("$mksfx" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { on = 0 }')
[ -n "$commands" ] || fail "no commands in mksfx --help"
for command in $commands; do
  names "mksfx $command" || fail "command '$command' is missing"
  # Options: the leading "-x,--long" column of each line under Options:.
  options=$("$mksfx" "$command" --help | grep -oE -- '^ +-[^ ]+' | tr ',' '\n' | tr -d ' ')
  for option in $options; do
    names "$option" || fail "option '$option' of $command is missing"
  done
done
for variable in $("$mksfx" --help | grep -oE '\b[A-Z][A-Z_]+_[A-Z]+\b|\bTMPDIR\b' | sort -u); do
  names "$variable" || fail "environment variable $variable is missing"
done
echo "man page: $(wc -w <<<"$commands") commands and their options are described"

#!/usr/bin/env bash
# The man page renders without a groff warning, carries mksfx's version, and
# names every command, option, description key, stub and environment
# variable that mksfx's help texts and its list of stubs show.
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
# The first word of each line of a help section (the lines after its title).
section() { awk -v title="$1" 'index($0, title) == 1 { on = 1; next } on && /^  [^ ]/ { print $1 } on && !/^  / { on = 0 }'; }

commands=$("$mksfx" --help | section Commands:)
[ -n "$commands" ] || fail "no commands in mksfx --help"
for command in $commands; do
  names "mksfx $command" || fail "command '$command' is missing"
  # Options: the leading "-x,--long" column of each line under Options:
  # (a description's lines, wrapped, stand further in).
  options=$("$mksfx" "$command" --help | grep -oE -- '^  -[^ ]+' | tr ',' '\n' | tr -d ' ')
  for option in $options; do
    names "$option" || fail "option '$option' of $command is missing"
  done
done
keys=$("$mksfx" create --help | section "Description keys")
[ -n "$keys" ] || fail "no description keys in mksfx create --help"
for key in $keys; do
  names "$key" || fail "description key '$key' is missing"
done
# The stubs by name, as mksfx stubs lists them from the build's table.
stubs=$("$mksfx" stubs | awk '{ print $1 }')
[ -n "$stubs" ] || fail "no stubs in mksfx stubs"
for stub in $stubs; do
  names "$stub" || fail "stub $stub is missing"
done
variables=$("$mksfx" --help | section Environment:)
[ -n "$variables" ] || fail "no environment variables in mksfx --help"
for variable in $variables; do
  names "$variable" || fail "environment variable $variable is missing"
done
echo "man page: $(wc -w <<<"$commands") commands with their options, $(wc -w <<<"$keys") keys, $(wc -w <<<"$stubs") stubs, $(wc -w <<<"$variables") variables"

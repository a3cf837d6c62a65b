#!/usr/bin/env bash
# Makes the .deb with cpack, checks its control fields and contents, unpacks
# it with dpkg-deb -x into a temporary root (nothing is installed on the
# system) and makes, tests and runs a host and a DOS installer of the demo,
# and previews one, with the unpacked mksfx alone.
#   package_test.sh CPACK CPACK_CONFIG VERSION DEMO_DIR
set -euo pipefail
cpack=$1 config=$2 version=$3 demo=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

if ! "$cpack" -G DEB --config "$config" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack failed"
fi
debs=("$work"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = sfx ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "version '$(field Version)', expected $version"
[ -n "$(field Description)" ] || fail "no description"
depends=$(field Depends)
[ -n "$depends" ] || fail "no Depends"

dpkg-deb -x "$deb" "$work/root"
root=$work/root
# Every shared library that the packaged programs need comes from a package
# that Depends names with a version (dpkg-shlibdeps fills it in).
for program in usr/bin/mksfx usr/lib/sfx/sfx-stub usr/lib/sfx/sfx-preview; do
  for needed in $(readelf -d "$root/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    owners=$(dpkg -S "*/$needed" 2>/dev/null | sed 's/: .*//' | tr ',' '\n' | sed 's/:.*//; s/ //g' | sort -u)
    covered=no
    for owner in $owners; do
      [[ ", $depends" == *", $owner (>= "* ]] && covered=yes
    done
    [ $covered = yes ] || fail "$program needs $needed (from ${owners:-no package}); Depends is '$depends'"
  done
done
for file in usr/bin/mksfx usr/lib/sfx/sfx-stub usr/lib/sfx/SFXSTUB.EXE usr/lib/sfx/sfx-preview usr/share/man/man1/mksfx.1.gz \
            usr/share/doc/sfx/copyright usr/share/doc/sfx/CHANGELOG.md; do
  [ -f "$root/$file" ] || fail "$file is not in the package"
done
gzip -t "$root/usr/share/man/man1/mksfx.1.gz" || fail "the man page is not gzip data"
mksfx=$root/usr/bin/mksfx

[ "$("$mksfx" --version)" = "mksfx $version" ] || fail "--version says '$("$mksfx" --version)'"

cd "$work"
"$mksfx" create -c "$demo/setup.toml" -o HOST.EXE
"$mksfx" create --stub dos -c "$demo/setup.toml" -o DOS.EXE
"$mksfx" test HOST.EXE >/dev/null
"$mksfx" test DOS.EXE >/dev/null
# Each installer starts with the packaged stub, not one from a build tree.
for pair in HOST.EXE:sfx-stub DOS.EXE:SFXSTUB.EXE; do
  installer=${pair%%:*} stub=$root/usr/lib/sfx/${pair#*:}
  cmp -s -n "$(stat -c %s "$stub")" "$installer" "$stub" || fail "$installer does not start with $stub"
done

# Previews come from the packaged sfx-preview.
"$mksfx" preview DOS.EXE -o screens >/dev/null
[ "$(head -c 8 screens/welcome.png | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "no welcome.png from mksfx preview"

# The host installer runs: Enter on the welcome screen, the default
# destination and the completion box.
mkdir run
(cd run && printf '\r\r\r' | ../HOST.EXE >/dev/null) || fail "the host installer failed"
for file in README.TXT HELLO data/TABLE.DAT data/WORDS.DAT; do
  cmp -s "$demo/$file" "run/DEMO/${file#data/}" || fail "run/DEMO/${file#data/} differs from $demo/$file"
done
echo "package test: $(basename "$deb") ($depends) makes, tests and runs installers"

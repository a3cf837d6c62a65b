#!/usr/bin/env bash
# Makes the two .deb packages with cpack and checks them with lintian (no
# error), then installs sfx alone with dpkg -i into a throwaway root (its own
# admin directory and log; nothing on the system changes) and makes, tests
# and runs installers there with the installed mksfx, which needs no other
# package; its preview names the missing package. Last, sfx-preview is
# unpacked beside it and the previews work.
#   package_test.sh CPACK CPACK_CONFIG VERSION DEMO_DIR HOST_STUB STUBS
# STUBS: the stubs built, comma-separated names as mksfx knows them.
set -euo pipefail
cpack=$1 config=$2 version=$3 demo=$4 host_stub=$5 stubs=$6
work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

if ! "$cpack" -G DEB --config "$config" -B "$work/package" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack failed"
fi
shopt -s nullglob
all=("$work"/package/*.deb) sfx=("$work"/package/sfx_*.deb) preview=("$work"/package/sfx-preview_*.deb)
[ ${#all[@]} -eq 2 ] && [ ${#sfx[@]} -eq 1 ] && [ ${#preview[@]} -eq 1 ] ||
  fail "expected sfx and sfx-preview, got: ${all[*]##*/}"
deb=${sfx[0]} preview_deb=${preview[0]}
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$deb" Package)" = sfx ] && [ "$(field "$preview_deb" Package)" = sfx-preview ] ||
  fail "package names '$(field "$deb" Package)' and '$(field "$preview_deb" Package)'"

# sfx needs no other package: nothing it holds has a dynamic loader or a
# shared library (checked once it is installed). It recommends the previewer.
[ -z "$(field "$deb" Depends)" ] || fail "sfx depends on '$(field "$deb" Depends)'"
[ "$(field "$deb" Recommends)" = sfx-preview ] || fail "sfx recommends '$(field "$deb" Recommends)'"
files=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for file in ./usr/bin/mksfx ./usr/share/man/man1/mksfx.1.gz ./usr/share/doc/sfx/copyright \
            ./usr/share/doc/sfx/changelog.gz ./usr/share/doc/sfx/changelog.Debian.gz; do
  grep -qxF "$file" <<<"$files" || fail "sfx lacks $file"
done
grep -q sfx-preview <<<"$files" && fail "sfx holds the previewer"

# The Debian version is this version with the revision of the shipped Debian
# changelog's latest entry, in both packages.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/sfx/changelog.Debian.gz | gzip -dc >"$work/changelog"
debian_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[[ $debian_version == "$version"-* ]] || fail "the Debian changelog's latest entry is $debian_version, not one of $version"
for package in "$deb" "$preview_deb"; do
  [ "$(field "$package" Version)" = "$debian_version" ] ||
    fail "${package##*/}: version '$(field "$package" Version)', expected $debian_version"
  [ -n "$(field "$package" Description)" ] || fail "${package##*/}: no description"
done

# lintian: no error (overrides carry the reasons for what is inherent); its
# warnings are shown. It leaves a file in its TMPDIR, so it gets one here.
lintian_log=$work/lintian.log
mkdir "$work/lintian"
if ! TMPDIR=$work/lintian lintian --fail-on error --no-tag-display-limit "$deb" "$preview_deb" >"$lintian_log" 2>&1 ||
   grep -q '^E: ' "$lintian_log"; then
  cat "$lintian_log"
  fail "lintian reports errors"
fi
grep '^W: ' "$lintian_log" || true

root=$work/root admin=$work/root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/status"
dpkg_options=(--root="$root" --log="$root/dpkg.log")
[ "$(id -u)" -eq 0 ] || dpkg_options+=(--force-not-root)
dpkg "${dpkg_options[@]}" -i "$deb" </dev/null >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i sfx failed"; }
[ "$(dpkg-query --admindir="$admin" -W -f '${Status}' sfx)" = "install ok installed" ] || fail "sfx is not installed"
mksfx=$root/usr/bin/mksfx
for program in "$mksfx" "$root"/usr/lib/sfx/sfx-stub*; do
  headers=$(readelf -lW "$program") dynamic=$(readelf -dW "$program")
  grep -q INTERP <<<"$headers" && fail "$program has a dynamic loader"
  grep -q NEEDED <<<"$dynamic" && fail "$program needs a shared library"
done
[ "$("$mksfx" --version)" = "mksfx $version" ] || fail "--version says '$("$mksfx" --version)'"
# Every stub the build made, found where the package put it.
listed=$("$mksfx" stubs)
for stub in ${stubs//,/ }; do
  grep -qE "^$stub +$root/usr/lib/sfx/[^ ]+  [0-9]+ bytes$" <<<"$listed" || fail "stub $stub is not in the package: $listed"
done

cd "$work"
"$mksfx" create --stub dos -o DOS.EXE --title "Demo Application" --dir '\DEMO' --welcome "$demo/welcome.txt" \
  "$demo/README.TXT" "$demo/data" >/dev/null
# The Linux form of the demo packs the HELLO script it chains to.
"$mksfx" create --stub "$host_stub" -c "$demo/setup.toml" -o HOST.EXE "$demo/HELLO" >/dev/null
"$mksfx" test DOS.EXE >/dev/null
"$mksfx" test HOST.EXE >/dev/null
# Each installer starts with the installed stub, not one from a build tree.
for pair in HOST.EXE:sfx-stub DOS.EXE:SFXSTUB.EXE; do
  installer=${pair%%:*} stub=$root/usr/lib/sfx/${pair#*:}
  cmp -s -n "$(stat -c %s "$stub")" "$installer" "$stub" || fail "$installer does not start with $stub"
done

# The host installer runs: Enter on the welcome screen, the default
# destination and the completion box.
mkdir run
(cd run && printf '\r\r\r' | ../HOST.EXE >/dev/null) || fail "the host installer failed"
for file in README.TXT HELLO data/TABLE.DAT data/WORDS.DAT; do
  cmp -s "$demo/$file" "run/DEMO/${file#data/}" || fail "run/DEMO/${file#data/} differs from $demo/$file"
done

# Without sfx-preview, either preview fails and names the package.
for output in "" "-o screens"; do
  status=0
  # shellcheck disable=SC2086
  "$mksfx" preview DOS.EXE $output >/dev/null 2>"$work/preview.err" || status=$?
  [ $status -eq 1 ] && grep -q "install the package sfx-preview" "$work/preview.err" ||
    fail "preview $output without sfx-preview: status $status, '$(cat "$work/preview.err")'"
done

# sfx-preview, unpacked over the root (its libraries are the system's, which
# the throwaway admin directory does not know): every shared library it needs
# comes from a package that Depends names with a version, as dpkg-shlibdeps
# fills it in, and it depends on sfx of its own version.
preview_depends=$(field "$preview_deb" Depends)
[[ ", $preview_depends, " == *", sfx (= $debian_version), "* ]] || fail "sfx-preview depends on '$preview_depends'"
dpkg-deb -x "$preview_deb" "$root"
for needed in $(readelf -d "$root/usr/lib/sfx/sfx-preview" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  owners=$(dpkg -S "*/$needed" 2>/dev/null | sed 's/: .*//' | tr ',' '\n' | sed 's/:.*//; s/ //g' | sort -u)
  covered=no
  for owner in $owners; do
    [[ ", $preview_depends" == *", $owner (>= "* ]] && covered=yes
  done
  [ $covered = yes ] || fail "sfx-preview needs $needed (from ${owners:-no package}); Depends is '$preview_depends'"
done
welcome=$("$mksfx" preview DOS.EXE --screen welcome)
grep -q 'installs the Demo Application' <<<"$welcome" || fail "no welcome screen on the terminal"
"$mksfx" preview DOS.EXE -o screens >/dev/null
[ "$(head -c 8 screens/welcome.png | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "no welcome.png from mksfx preview"
echo "package test: ${all[*]##*/} pass lintian; sfx alone makes, tests and runs installers; sfx-preview ($preview_depends) previews them"

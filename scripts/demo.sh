#!/usr/bin/env bash
# Builds only mksfx and the stubs (no tests) into build-demo/ (or $BUILD_DIR),
# makes the demo installer from examples/demo and runs it. Drive C: of the
# host stub is the directory it starts in, so the demo installs below
# $BUILD_DIR/demo/run (default destination C:\DEMO).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build-demo}
build=$BUILD_DIR
"$root/scripts/setup.sh" build
"$root/scripts/build.sh" -DBUILD_TESTING=OFF
demo="$build/demo"
mkdir -p "$demo"
"$build/mksfx" create -c "$root/examples/demo/setup.toml" -o "$demo/DEMO.EXE"
"$build/mksfx" test "$demo/DEMO.EXE"
rm -rf "$demo/run"
mkdir -p "$demo/run"
cd "$demo/run"
if [ -t 0 ] && [ -t 1 ]; then
  exec "$demo/DEMO.EXE"
fi
# No terminal: answer the welcome screen, the dialog (default destination)
# and the completion box from a pipe, then show what was installed.
printf '\r\r\r' | "$demo/DEMO.EXE"
echo
ls -l --time-style=long-iso "$demo/run/DEMO"

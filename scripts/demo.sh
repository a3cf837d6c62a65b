#!/usr/bin/env bash
# Builds mksfx and the stub, makes the demo installer from examples/demo and
# runs it. Drive C: of the host stub is the directory it starts in, so the
# demo installs below $BUILD_DIR/demo/run (default destination C:\DEMO).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
demo="$build/demo"
mkdir -p "$demo"
"$build/mksfx" create -c "$root/examples/demo/setup.toml" -o "$demo/DEMO.EXE"
"$build/mksfx" test "$demo/DEMO.EXE"
rm -rf "$demo/run"
mkdir -p "$demo/run"
cd "$demo/run"
exec "$demo/DEMO.EXE"

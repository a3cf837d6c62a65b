#!/usr/bin/env bash
# Builds only mksfx and the stubs (no tests) into build-demo/ (or $BUILD_DIR)
# and makes the demo installer from examples/demo twice: DEMO.EXE for DOS
# (mksfx try runs it in DOSBox), and demo, its Linux form, which it runs
# here. Drive C: of the Linux stub is the directory it starts in, so the demo
# installs below $BUILD_DIR/demo/run (default destination C:\DEMO).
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
# The Linux form: the build machine's stub, and the HELLO script to chain to.
"$build/mksfx" create -c "$root/examples/demo/setup.toml" --stub "$build/sfx-stub" -o "$demo/demo" \
  "$root/examples/demo/HELLO"
"$build/mksfx" test "$demo/demo"
echo "The DOS installer: $demo/DEMO.EXE ('$build/mksfx try $demo/DEMO.EXE' runs it in DOSBox)."
rm -rf "$demo/run"
mkdir -p "$demo/run"
cd "$demo/run"
if [ -t 0 ] && [ -t 1 ]; then
  exec "$demo/demo"
fi
# No terminal: answer the welcome screen, the dialog (default destination)
# and the completion box from a pipe, then show what was installed.
printf '\r\r\r' | "$demo/demo"
echo
ls -l --time-style=long-iso "$demo/run/DEMO"

#!/usr/bin/env bash
# Makes the README's screenshots anew: the demo installer's screens as the
# stub draws them, one PNG file each in docs/screens/ (mksfx preview builds
# the installer from examples/demo in memory and writes nothing else).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
"$build/mksfx" preview "$root/examples/demo/setup.toml" -o "$root/docs/screens"
ls -l "$root/docs/screens"

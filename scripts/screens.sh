#!/usr/bin/env bash
# Makes the README's screenshots anew: the demo installer's screens as the
# stub draws them, one PNG file each in docs/screens/, and the welcome screen
# of ANSI art from examples/ansi in docs/screens/ansi/ (mksfx preview builds
# the installers in memory and writes nothing else).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The tools alone, as scripts/demo.sh builds them.
export BUILD_DIR=${BUILD_DIR:-$root/build-demo}
build=$BUILD_DIR
"$root/scripts/setup.sh" build
"$root/scripts/build.sh" -DBUILD_TESTING=OFF
"$build/mksfx" preview "$root/examples/demo/setup.toml" -o "$root/docs/screens"
"$build/mksfx" preview "$root/examples/ansi/setup.toml" --screen welcome -o "$root/docs/screens/ansi"
ls -lR "$root/docs/screens"

#!/usr/bin/env bash
# Installs the Debian packages that are missing for what is asked:
#   scripts/setup.sh build   configuring and building mksfx and the stubs
#   scripts/setup.sh test    that, and the tests, fuzzing, packaging and benchmarks
# Runs as root (or through sudo when present); ninja is used when present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_packages=(
  build-essential cmake python3
  libcli11-dev libtomlplusplus-dev libansilove-dev libsodium-dev libminizip-dev zlib1g-dev
)
# The cross compilers of the Linux stubs in cmake/architectures.cmake, all
# but those of this machine's own, which build-essential's compilers build.
while read -r _ _ processor _ _ _ packages; do
  [[ $(uname -m) =~ ^($processor)$ ]] || build_packages+=(${packages//,/ })
done < <(sed -n 's/^ *"\(linux-[^"]*\)"$/\1/p' "$root/cmake/architectures.cmake")
test_packages=(
  googletest libgtest-dev
  libdeflate-dev zlib1g-dev
  clang libclang-rt-dev
  lhasa jlha-utils tmux
  nasm dosbox time xvfb xdotool
  file groff-base zopfli zip
  qemu-user-static tzdata lintian valgrind minisign
  libarchive-tools 7zip strace
)
case "${1:-}" in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 build|test" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

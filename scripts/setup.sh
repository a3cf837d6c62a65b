#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need,
# only when something is missing. Runs as root (or through sudo when present).
set -euo pipefail
packages=(
  build-essential cmake ninja-build python3
  googletest libgtest-dev
  libcli11-dev libtomlplusplus-dev
  clang-14 libclang-rt-14-dev
  lhasa jlha-utils tmux
  nasm dosbox time
)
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

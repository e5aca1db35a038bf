#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
#   scripts/install-deps.sh            build, tests, tools (the LV2 plug-in's headers, lilv and its tools among them)
#   scripts/install-deps.sh --windows  also the MinGW-w64 cross compiler and Wine
#   scripts/install-deps.sh --minimal  only what building and installing the bundles
#                                      (VST 3 and LV2) and vdchorus-render needs
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
          libsndfile1-dev pkg-config sox valgrind file lv2-dev liblilv-dev lilv-utils)
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 wine)
elif [ "${1:-}" = "--minimal" ]; then
  packages=(cmake ninja-build g++ libsndfile1-dev pkg-config lv2-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_=""
[ "$(id -u)" -ne 0 ] && sudo_="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_ apt-get update -qq
$sudo_ apt-get install -y -qq --no-install-recommends "${missing[@]}"

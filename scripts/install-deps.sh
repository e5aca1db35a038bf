#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
#   scripts/install-deps.sh            build, tests, tools (the LV2 plug-in's headers, lilv and its tools among them)
#   scripts/install-deps.sh --windows  also the MinGW-w64 cross compiler and Wine
#   scripts/install-deps.sh --minimal  only what building and installing the bundles
#                                      (VST 3 and LV2) and vdchorus-render needs
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
          libsndfile1-dev pkg-config sox valgrind file lv2-dev liblilv-dev lilv-utils)
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 wine)
elif [ "${1:-}" = "--minimal" ]; then
  packages=(cmake ninja-build g++ libsndfile1-dev pkg-config lv2-dev)
fi

vd_install_missing "${packages[@]}"

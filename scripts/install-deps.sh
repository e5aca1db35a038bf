#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
#   scripts/install-deps.sh            build, tests, tools (the LV2 plug-in's headers, lilv and its tools among them)
#   scripts/install-deps.sh --windows  also the MinGW-w64 cross compiler and Wine
#   scripts/install-deps.sh --minimal  only what building and installing the bundles
#                                      (VST 3 and LV2) and vdchorus-render needs
#   scripts/install-deps.sh --python   also the Python module's build and test needs
#                                      (Debian's python3 with pybind11 and NumPy,
#                                      soundfile, pytest, pip, Dask and distributed)
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"

packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
          libsndfile1-dev pkg-config sox valgrind file lv2-dev liblilv-dev lilv-utils)
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 wine)
elif [ "${1:-}" = "--python" ]; then
  packages+=(python3-dev python3-pybind11 pybind11-dev python3-numpy python3-soundfile python3-pytest
             python3-pip python3-setuptools python3-wheel python3-venv python3-dask python3-distributed)
elif [ "${1:-}" = "--minimal" ]; then
  packages=(cmake ninja-build g++ libsndfile1-dev pkg-config lv2-dev)
fi

vd_install_missing "${packages[@]}"

#!/usr/bin/env bash
# First steps on a fresh Debian machine: install only the packages the build
# needs, build, install the bundle into the per-user VST 3 folder and
# vdchorus-render into ~/.local/bin, then let the installed tool find the
# installed bundle by itself and render a short demo through it.
#   scripts/quickstart.sh [OUT.wav]      (default ./vdchorus-demo.wav)
# OUT is relative to the folder the script is run from.
set -euo pipefail
case "${1:-}" in
  "") out="$PWD/vdchorus-demo.wav" ;;
  /*) out=$1 ;;
  *) out="$PWD/$1" ;;
esac
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --minimal
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVDCHORUS_BUILD_TESTS=OFF -DVDCHORUS_BUILD_BENCH=OFF
cmake --build build
cmake --install build

tool="$HOME/.local/bin/vdchorus-render"
echo "installed: $tool"
"$tool" --info | head -n 1
"$tool" --demo "$out"
echo "demo written to $out"

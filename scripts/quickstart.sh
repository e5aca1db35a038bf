#!/usr/bin/env bash
# First steps on a fresh Debian machine: install what is missing, build,
# install the bundle into the per-user VST 3 folder, then load that installed
# bundle as a host does and render a short demo through it.
#   scripts/quickstart.sh [OUT.wav]      (default ./vdchorus-demo.wav)
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-$PWD/vdchorus-demo.wav}"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVDCHORUS_BUILD_TESTS=OFF -DVDCHORUS_BUILD_BENCH=OFF
cmake --build build
cmake --install build

bundle=$(sed -n 's/^VDCHORUS_INSTALLED_BUNDLE:INTERNAL=//p' build/CMakeCache.txt)
echo "installed: $bundle"
build/tools/vdchorus-render --bundle "$bundle" --info | head -n 1
build/tools/vdchorus-render --bundle "$bundle" --demo "$out"
echo "demo written to $out"

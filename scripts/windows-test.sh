#!/usr/bin/env bash
# Cross-builds the Windows module and its test programs with MinGW-w64 and
# runs the tests under Wine, headless.
#   scripts/windows-test.sh [build folder]      (default: build-win)
# The build is preset windows of CMakePresets.json; another folder than
# build-win is passed to it with -B.
# Installs the cross compiler and Wine when they are missing.  The exit code
# is CTest's; a failure before CTest runs gives 1.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source "$root/scripts/lib/common.sh"
build=$(realpath -m "${1:-build-win}")
jobs=${VDCHORUS_JOBS:-$(nproc)}
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# 1. Packages.  googletest provides /usr/src/googletest, built below for Windows.
phase "packages"
packages=(cmake ninja-build googletest g++-mingw-w64-x86-64-posix wine64 wine)
vd_install_missing "${packages[@]}" || { echo "could not install the packages"; exit 1; }

toolchain=$root/cmake/toolchain-mingw-w64.cmake
mkdir -p "$build"

# 2. GoogleTest for Windows (posix thread model), installed inside the build folder.
phase "GoogleTest for Windows"
gtest=$build/googletest
vd_build_gtest "$toolchain" "$gtest" "$jobs" Windows || exit 1

# 3. Configure and build the module, the probe and the test programs: the
# optimisation of the usual build, without debug information, which would
# double the time spent compiling and linking the static test programs.
phase "configure and build $build"
prefix=$build/wineprefix
cmake --preset windows -B "$build" \
  -DGTest_DIR="$gtest/install/lib/cmake/GTest" -DVDCHORUS_WINEPREFIX="$prefix" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" || exit 1

# 4. A fresh Wine prefix, started before CTest: Wine's background processes
# would otherwise inherit CTest's output pipe and CTest would wait forever.
# The server runs detached from this script's pipes until the trap stops it.
phase "starting Wine"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe,mscoree,mshtml=d"
"$wineserver" -k </dev/null >/dev/null 2>&1 || true
rm -rf "$prefix"
mkdir -p "$prefix"
trap '"$wineserver" -k </dev/null >/dev/null 2>&1 || true' EXIT
"$wineserver" -p </dev/null >/dev/null 2>&1 || { echo "could not start wineserver"; exit 1; }
timeout 120 "$wine" wineboot -i </dev/null >"$build/wineboot.log" 2>&1 || { cat "$build/wineboot.log"; echo "wineboot failed"; exit 1; }

# 5. The tests.
phase "ctest"
# Wine sometimes fails to start a test program on a loaded machine: it ends
# at once with no output (seen once in 557 tests). A failed test is therefore
# run once more, and only a failure that repeats fails the stage; the native
# stages run every test once.
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 120 --repeat until-pass:2
rc=$?
phase "done, ctest exit code $rc"
exit $rc

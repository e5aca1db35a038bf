#!/usr/bin/env bash
# Cross-builds the Linux aarch64 module and its test programs with Debian's
# aarch64 cross compilers and runs the tests under qemu's user-mode emulator.
#   scripts/arm64-test.sh [--quick] [build folder]      (default: build-arm64)
# --quick runs only the engine exactness tests and the tests that load the
# module (labels engine, module, processor, golden, cross-arch, arm64), for
# machines where the whole suite under emulation takes too long.
# Afterwards a native x86-64 module is built beside it and both are merged
# into one bundle (<build>/merged/vdchorus.vst3), from which each
# architecture's test program must render the golden x86-64 output.
# Installs the cross compilers and qemu when they are missing.  The exit code
# is CTest's, else 1 when the merged bundle fails; a failure before CTest
# runs gives 1.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source "$root/scripts/lib/common.sh"
quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
  shift
fi
build=$(realpath -m "${1:-build-arm64}")
jobs=${VDCHORUS_JOBS:-$(nproc)}  # VDCHORUS_JOBS limits the parallel jobs
triple=aarch64-linux-gnu
sysroot=/usr/$triple

# 1. Packages.  googletest provides /usr/src/googletest, built below for aarch64.
phase "packages"
packages=(cmake ninja-build g++ googletest libgtest-dev g++-$triple gcc-$triple libc6-dev-arm64-cross qemu-user)
vd_install_missing "${packages[@]}" || { echo "could not install the packages"; exit 1; }

toolchain=$root/cmake/toolchain-aarch64-linux.cmake
mkdir -p "$build"

# 2. GoogleTest for aarch64, installed inside the build folder.
phase "GoogleTest for aarch64"
gtest=$build/googletest
vd_build_gtest "$toolchain" "$gtest" "$jobs" aarch64 || exit 1

# 3. Configure and build the module and the test programs.  The tools need
# libsndfile, which has no aarch64 package installed here, and benchmark
# figures under emulation mean nothing: both are left out.
phase "configure and build $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVDCHORUS_BUILD_BENCH=OFF -DVDCHORUS_BUILD_TOOLS=OFF \
  -DGTest_DIR="$gtest/install/lib/cmake/GTest" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" || exit 1

# 4. The tests, each program under qemu-aarch64 (CMAKE_CROSSCOMPILING_EMULATOR).
# Left out: the system-call test of the engine, whose child enters strict
# secure computing mode, which qemu's user-mode emulator refuses (the
# emulator itself needs system calls); the native stages run it.
phase "ctest"
selection=(-E '^EngineRealTime\.ProcessMakesNoSystemCall$')
[ $quick -eq 1 ] && selection+=(-L '^(engine|module|processor|golden|cross-arch|arm64)$')
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 --no-tests=error "${selection[@]}"
rc=$?

# 5. One bundle for both architectures: this build's aarch64 module beside a
# native x86-64 module built here (with its moduleinfo.json), merged; each
# architecture's program loads its own module from it and must render the
# golden x86-64 output.
merged_rc=0
if [ "$(uname -m)" = x86_64 ]; then
  phase "x86-64 module and merged bundle"
  native=$build/x86-64
  merged=$build/merged/vdchorus.vst3
  { cmake -S "$root" -B "$native" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVDCHORUS_BUILD_BENCH=OFF -DVDCHORUS_BUILD_TOOLS=OFF &&
    cmake --build "$native" -j "$jobs" --target vdchorus cross_arch_tests; } >"$native.log" 2>&1 ||
    { cat "$native.log"; echo "could not build the x86-64 module"; exit 1; }
  cmake -DOUTPUT="$merged" "-DBUNDLES=$native/vdchorus.vst3;$build/vdchorus.vst3" \
    -P "$root/cmake/MergeBundles.cmake" || exit 1
  for entry in x86_64-linux/vdchorus.so:62 aarch64-linux/vdchorus.so:183 Resources/moduleinfo.json:; do
    file=$merged/Contents/${entry%%:*} machine=${entry##*:}
    [ -f "$file" ] || { echo "FAIL: merged bundle has no Contents/${entry%%:*}"; merged_rc=1; continue; }
    if [ -n "$machine" ] && [ "$(od -An -tu2 -j18 -N2 "$file" | tr -d ' ')" != "$machine" ]; then
      echo "FAIL: Contents/${entry%%:*} is not for ELF machine $machine"
      merged_rc=1
    fi
  done
  VDCHORUS_CROSS_ARCH_BUNDLE=$merged "$native/tests/arm64/cross_arch_tests" --gtest_brief=1 || merged_rc=1
  VDCHORUS_CROSS_ARCH_BUNDLE=$merged qemu-aarch64 -L "$sysroot" "$build/tests/arm64/cross_arch_tests" \
    --gtest_brief=1 || merged_rc=1
  [ $merged_rc -eq 0 ] && echo "merged bundle $merged: both architectures render the golden output"
fi

phase "done, ctest exit code $rc, merged bundle $([ $merged_rc -eq 0 ] && echo ok || echo FAILED)"
[ $rc -eq 0 ] && rc=$merged_rc
exit $rc

#!/usr/bin/env bash
# Builds the whole project with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan and runs the whole ctest suite;
# the exit status is ctest's.
#
# What does not run here, and why: the tests that need the plain C allocator
# or the plain module file are not even built in a sanitizer tree (their
# CMakeLists skip them when VDCHORUS_SANITIZE is set): processor_alloc_tests
# interposes malloc, which the sanitizers' own allocator replaces, and the
# module-file check expects a module that links only libc and libm, which a
# sanitized module does not.  Everything else runs.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-asan"

bash scripts/install-deps.sh || { echo "could not install the build dependencies"; exit 1; }

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVDCHORUS_SANITIZE="address;undefined" -DVDCHORUS_BUILD_BENCH=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" || exit 1

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 600

#!/usr/bin/env bash
# Builds the whole project with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan (preset asan) and runs the whole
# ctest suite;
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

jobs=${VDCHORUS_JOBS:-$(nproc)}
mkdir -p "$build"
# Preset asan of CMakePresets.json (clang, address;undefined, build-asan); its
# test preset sets ASAN_OPTIONS and UBSAN_OPTIONS (what the caller already
# has in them is kept, after the project's own options).
cmake --preset asan >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build --preset asan -j "$jobs" || exit 1
ctest --preset asan -j "$jobs"

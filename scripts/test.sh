#!/usr/bin/env bash
# Builds and runs every test of the project:
#   1. the suite built with g++ (its engine exactness tests are compiled three
#      ways: -O0, -O2 and -O2 -march=native) and the benchmarks run once, briefly;
#   2. the suite built with clang;
#   3. the processor and controller tests, the concurrency stress test among
#      them, under ThreadSanitizer;
#   4. the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer;
#   5. the host-level tests under valgrind memcheck;
#   6. every fuzzer for a bounded time;
#   7. the Windows module, cross-built, with its tests run under Wine.
# Usage: scripts/test.sh [stage ...]   (stages: gcc clang tsan asan valgrind fuzz windows)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh --windows || { echo "could not install the build dependencies"; exit 1; }

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(gcc clang tsan asan valgrind fuzz windows)

configure_build() {  # folder, cmake options...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}

stage_gcc() {
  configure_build build-ci-gcc -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ &&
    ctest --test-dir build-ci-gcc -j "$jobs" --output-on-failure --timeout 300 &&
    build-ci-gcc/bench/vdchorus_bench --benchmark_min_time=0.01 >build-ci-gcc/bench-smoke.txt
}

stage_clang() {
  configure_build build-ci-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVDCHORUS_BUILD_BENCH=OFF &&
    ctest --test-dir build-ci-clang -j "$jobs" --output-on-failure --timeout 300
}

stage_tsan() {
  configure_build build-ci-tsan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVDCHORUS_SANITIZE=thread -DVDCHORUS_BUILD_BENCH=OFF -DVDCHORUS_BUILD_TOOLS=OFF &&
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --test-dir build-ci-tsan -L 'processor|controller' --output-on-failure --timeout 300 --no-tests=error
}

stage_asan() { bash scripts/sanitize.sh; }
stage_valgrind() { bash scripts/valgrind.sh; }
stage_fuzz() { bash scripts/fuzz.sh; }
stage_windows() { bash scripts/windows-test.sh; }

passed=0
failed=0
failures=()
for s in "${stages[@]}"; do
  echo "=== stage $s ==="
  start=$SECONDS
  if "stage_$s"; then
    passed=$((passed + 1))
    echo "=== stage $s passed in $((SECONDS - start)) s ==="
  else
    failed=$((failed + 1))
    failures+=("$s")
    echo "=== stage $s FAILED after $((SECONDS - start)) s ==="
  fi
done
[ $failed -gt 0 ] && echo "failed stages: ${failures[*]}"
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]

#!/usr/bin/env bash
# Builds and runs every test of the project, one stage after the other, each
# in its own build folder from a preset of CMakePresets.json, and ends with
# one line: "stages: N passed, N failed".
#
#   scripts/test.sh               every stage
#   scripts/test.sh STAGE ...     only the named stages, in the order given
#   scripts/test.sh --help        the stages and what each runs
#
# VDCHORUS_JOBS sets the parallel jobs of builds and tests (default: all cores).
#
# Adding a stage: write a function stage_NAME that returns 0 when the stage
# passes, and add one line `stage NAME "what it runs"` to the list below.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${VDCHORUS_JOBS:-$(nproc)}
logs=$root/build-logs

stage_names=()
declare -A stage_help
stage() { stage_names+=("$1"); stage_help[$1]=$2; }  # name, what it runs

stage format "every C and C++ file is formatted as .clang-format says (scripts/format.sh --check)"
stage gcc "the whole suite built with g++, the engine exactness tests three ways (-O0, -O2, -O2 -march=native), the benchmarks once, briefly"
stage clang "the whole suite built with clang"
stage release "the whole suite built with g++ as a Release (-O3) build"
stage persample "the engine, processor, golden and LV2 tests with the chorus on its per-sample path only (no block loops)"
stage python "the Python package built with g++ and its pytest suite (bit identity with the bundle, errors, threads, states, files, install, pip)"
stage tsan "processor and controller tests, the two-thread state stress test among them, under ThreadSanitizer"
stage asan "the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitize.sh)"
stage valgrind "the host-level tests under valgrind memcheck (scripts/valgrind.sh)"
stage fuzz "every libFuzzer target for a bounded time (scripts/fuzz.sh)"
stage windows "the Windows module cross-built with MinGW-w64, its tests under Wine (scripts/windows-test.sh)"
stage arm64 "the Linux aarch64 module and LV2 plug-in cross-built, their tests under qemu-aarch64, and a merged x86-64 + aarch64 bundle (scripts/arm64-test.sh)"
stage ardour "the plug-in inside Debian's Ardour 7, headless: both bundles on a mono track, exports compared bit for bit with vdchorus-render (scripts/ardour-test.sh)"
stage pictures "the README's pictures can be made from the plug-in's output (docs/make-pictures.sh --check)"

usage() {
  echo "Usage: scripts/test.sh [STAGE ...]"
  echo
  echo "Runs the named stages (default: all of them, in this order) and ends with"
  echo "one line \"stages: N passed, N failed\"; the exit status is 0 when every stage passed."
  echo "VDCHORUS_JOBS sets the parallel jobs of builds and tests (default: all cores)."
  echo
  echo "Stages:"
  for s in "${stage_names[@]}"; do printf '  %-10s %s\n' "$s" "${stage_help[$s]}"; done
}

# Configures and builds one preset; the configure output goes to a log that
# is shown only when configuring fails.
configure_build() {  # preset
  mkdir -p "$logs"
  cmake --preset "$1" >"$logs/$1.configure.log" 2>&1 || { cat "$logs/$1.configure.log"; return 1; }
  cmake --build --preset "$1" -j "$jobs"
}

run_tests() {  # preset, extra ctest options...
  local preset=$1; shift
  ctest --preset "$preset" -j "$jobs" "$@"
}

stage_format() { bash scripts/format.sh --check; }

stage_gcc() {
  configure_build gcc && run_tests gcc &&
    build-ci-gcc/bench/vdchorus_bench --benchmark_min_time=0.01 >build-ci-gcc/bench-smoke.txt
}

stage_clang() { configure_build clang && run_tests clang; }

stage_release() { configure_build release && run_tests release; }

stage_persample() { configure_build persample && run_tests persample; }

# Debian's interpreter: the python3 first on PATH may not see Debian's packages.
stage_python() {
  bash scripts/install-deps.sh --python && configure_build python &&
    PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m pytest tests/python -q -p no:cacheprovider \
      --build-dir build-ci-python
}

stage_tsan() { configure_build tsan && run_tests tsan; }

stage_asan() { bash scripts/sanitize.sh; }
stage_valgrind() { bash scripts/valgrind.sh; }
stage_fuzz() { bash scripts/fuzz.sh; }
stage_windows() { bash scripts/windows-test.sh; }
stage_arm64() { bash scripts/arm64-test.sh; }
stage_ardour() { bash scripts/ardour-test.sh; }
stage_pictures() { bash docs/make-pictures.sh --check; }

# The arguments: options first, then stage names, all checked before anything runs.
stages=()
for a in "$@"; do
  case "$a" in
    -h | --help) usage; exit 0 ;;
    -*) echo "unknown option $a"; usage; exit 2 ;;
    *)
      if [ -z "${stage_help[$a]+set}" ]; then
        echo "unknown stage $a; the stages are: ${stage_names[*]}"
        exit 2
      fi
      stages+=("$a")
      ;;
  esac
done
[ ${#stages[@]} -eq 0 ] && stages=("${stage_names[@]}")

bash scripts/install-deps.sh --windows || { echo "could not install the build dependencies"; exit 1; }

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

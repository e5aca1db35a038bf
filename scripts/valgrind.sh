#!/usr/bin/env bash
# Runs the host-level API tests (module, processor, controller: the test
# executables that load the built bundle as a host does) under valgrind's
# memcheck, in a normal RelWithDebInfo build in build-valgrind (preset valgrind).  Any memory
# error, and any definitely or indirectly lost byte, fails the run.
#
# Left out, and why:
# - processor_stress, the two-thread stress test: it is built for
#   ThreadSanitizer and takes minutes under valgrind's serialized threads
#   without reaching anything the single-threaded tests do not;
# - the *_alloc_tests (processor, controller): they bring their own malloc
#   to count and fail the module's allocations, and valgrind puts its own
#   allocator in its place;
# - the ProcessDenormals cases of processor_tests: valgrind does not emulate
#   the flush-to-zero and denormals-are-zero bits of MXCSR (it reads them
#   back as 0 and computes with denormals), which is what those cases check.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-valgrind"

bash scripts/install-deps.sh || { echo "could not install the build dependencies"; exit 1; }

mkdir -p "$build"
cmake --preset valgrind >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build --preset valgrind -j "${VDCHORUS_JOBS:-$(nproc)}" || exit 1

# The gtest executables of the three host-level test folders.
executables=()
for area in module processor controller; do
  [ -d "$build/tests/$area" ] || continue
  while IFS= read -r exe; do
    case "$(basename "$exe")" in processor_stress|*_alloc_tests) continue ;; esac
    executables+=("$exe")
  done < <(find "$build/tests/$area" -maxdepth 1 -type f -executable ! -name '*.so' ! -name '*.sh' | sort)
done
if [ ${#executables[@]} -eq 0 ]; then
  echo "no host-level test executable found under $build/tests"
  exit 1
fi

mkdir -p "$build/valgrind"
passed=0
failed=0
for exe in "${executables[@]}"; do
  name=$(basename "$exe")
  log="$build/valgrind/$name.log"
  filter=()
  # valgrind does not emulate the flush-to-zero and denormals-are-zero bits;
  # the lock tests of the queue walk take the lock from a page-fault handler
  # in the middle of the process call, which valgrind's signal delivery does
  # not resume.  Both run in every other stage.
  case "$name" in
    processor_tests) filter=(--gtest_filter=-ProcessDenormals.*:ProcessMxcsr.*:*ProcessWalkLock.*) ;;
  esac
  start=$SECONDS
  if valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --track-origins=yes --log-file="$log" "$exe" --gtest_brief=1 "${filter[@]}" >"$build/valgrind/$name.out" 2>&1; then
    passed=$((passed + 1))
    echo "$name: clean ($((SECONDS - start)) s): $(grep -h 'ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== //')"
  else
    failed=$((failed + 1))
    echo "$name: FAILED ($((SECONDS - start)) s)"
    tail -n 30 "$build/valgrind/$name.out"
    grep -v '^==[0-9]*== *$' "$log" | tail -n 60
  fi
done
echo "valgrind: $passed passed, $failed failed"
[ $failed -eq 0 ]

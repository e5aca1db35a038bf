#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, coverage instrumentation for the whole module)
# in build-fuzz and runs each of them, failing on any finding.
set -uo pipefail

usage() {
  cat <<'TEXT'
Usage: scripts/fuzz.sh [--long] [target ...]

Targets: state text value_text process lifecycle (default: all of them).

Bounded run (default, what CI runs): each target fuzzes for FUZZ_SECONDS
seconds (default 30), starting from its seeds in tests/fuzz/corpus/<target>
and from what earlier runs found in build-fuzz/corpus/<target>.

Long run (--long): each target runs until it has executed FUZZ_RUNS inputs
(default 10000000), split over FUZZ_JOBS processes (default: half the cores)
that share one corpus, e.g.

    FUZZ_JOBS=8 scripts/fuzz.sh --long
    FUZZ_RUNS=100000000 scripts/fuzz.sh --long process

Either way: an input that crashes, trips a sanitizer, leaks, hangs for more
than FUZZ_TIMEOUT seconds (default 10) or breaks a target's expectation is a
finding; it is saved under build-fuzz/findings/<target>/ and the script exits
with status 1.  A finding replays with
    build-fuzz/tests/fuzz/fuzz_<target> <file>
The script prints, per target, the inputs executed and executions per second.
TEXT
}

long=0
targets=()
for a in "$@"; do
  case "$a" in
    -h|--help) usage; exit 0 ;;
    --long) long=1 ;;
    -*) echo "unknown option $a"; usage; exit 2 ;;
    *) targets+=("$a") ;;
  esac
done

cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-fuzz"
seconds=${FUZZ_SECONDS:-30}
runs=${FUZZ_RUNS:-10000000}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
timeout_s=${FUZZ_TIMEOUT:-10}

if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cpp; do
    t=$(basename "$f" _fuzz.cpp)
    targets+=("$t")
  done
fi

bash scripts/install-deps.sh || { echo "could not install the build dependencies"; exit 1; }

# Preset fuzz of CMakePresets.json: clang, address;undefined, VDCHORUS_FUZZ.
mkdir -p "$build"
cmake --preset fuzz >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build --preset fuzz -j "${VDCHORUS_JOBS:-$(nproc)}" --target "${build_targets[@]}" || exit 1

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:allocator_may_return_null=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

# Sums "Done N runs in S second(s)" over the given logs: prints "runs seconds".
totals() {
  awk '/^Done [0-9]+ runs in [0-9]+ second/ { r += $2; if ($5 > s) s = $5 } END { printf "%d %d\n", r, s }' "$@"
}

failed=()
summary=()
for t in "${targets[@]}"; do
  exe="$build/tests/fuzz/fuzz_$t"
  seeds="$root/tests/fuzz/corpus/$t"
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  logs="$build/logs/$t"
  mkdir -p "$corpus" "$findings" "$logs"
  rm -f "$logs"/*.log
  common=(-timeout="$timeout_s" -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/")
  start=$SECONDS
  status=0
  if [ $long -eq 0 ]; then
    echo "=== fuzz_$t: $seconds s"
    "$exe" "${common[@]}" -max_total_time="$seconds" "$corpus" "$seeds" >"$logs/0.log" 2>&1 || status=$?
  else
    per_job=$(( (runs + jobs - 1) / jobs ))
    echo "=== fuzz_$t: $runs inputs in $jobs processes"
    pids=()
    for j in $(seq 0 $((jobs - 1))); do
      "$exe" "${common[@]}" -runs="$per_job" -seed=$((j + 1)) -reload=30 "$corpus" "$seeds" >"$logs/$j.log" 2>&1 &
      pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || status=$?; done
  fi
  elapsed=$((SECONDS - start))
  read -r total _ < <(totals "$logs"/*.log)
  rate=$(( elapsed > 0 ? total / elapsed : total ))
  line="fuzz_$t: $total inputs in $elapsed s, $rate exec/s"
  if [ $status -ne 0 ]; then
    line="$line: FINDING"
    failed+=("$t")
    grep -h -E 'fuzz check failed|ERROR: |SUMMARY: |Test unit written to' "$logs"/*.log | head -20
  fi
  echo "$line"
  summary+=("$line")
done

echo "=== fuzz summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "findings in: ${failed[*]} (inputs under build-fuzz/findings/)"
  exit 1
fi
echo "no finding"

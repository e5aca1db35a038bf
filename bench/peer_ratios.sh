#!/usr/bin/env bash
# vdchorus's whole process call against the Debian LADSPA chorus peers
# (bench/peer_bench.cpp), and its overhead over the engine alone
# (bench/process_bench.cpp), pinned to one CPU; prints Markdown tables.
#   bench/peer_ratios.sh [BUILD-DIR] [CPU] [REPETITIONS]   (defaults: build 14 5)
# Installs the benchmark-only packages swh-plugins, caps and ladspa-sdk when
# they are missing (they are never dependencies of the plug-in), builds the
# benchmark binary, runs it REPETITIONS times and reports the median of each
# figure over the repetitions (each figure is itself the 10th percentile of
# 80 interleaved rounds, or a median of interleaved batches).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/common.sh
build=${1:-build}
cpu=${2:-14}
reps=${3:-5}

vd_install_missing swh-plugins caps ladspa-sdk

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j 4 --target vdchorus_bench >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for i in $(seq 1 "$reps"); do
  taskset -c "$cpu" "$build/bench/vdchorus_bench" \
    --benchmark_filter='^(peers/|process_overhead/block:(1|64)/change:1/)' \
    --benchmark_out="$out/run$i.json" --benchmark_out_format=json >/dev/null 2>"$out/log$i.txt" ||
    { cat "$out/log$i.txt"; exit 1; }
done

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), CPU $cpu of $(nproc), $reps repetitions"
python3 - "$out" <<'EOF'
import glob, json, statistics, sys
from collections import defaultdict

runs = defaultdict(lambda: defaultdict(list))
for path in sorted(glob.glob(sys.argv[1] + "/run*.json")):
    for b in json.load(open(path))["benchmarks"]:
        for key, value in b.items():
            if isinstance(value, (int, float)):
                runs[b["run_name"]][key].append(value)
        if b.get("label"):
            print("note:", b["run_name"], b["label"])

def med(name, key):
    values = runs.get(name, {}).get(key)
    return statistics.median(values) if values else None

def fmt(v, digits=2):
    return "-" if v is None else f"{v:.{digits}f}"

print()
print("| Setting | Host flush bits | vdchorus | multivoiceChorus | ChorusI | vdchorus / fastest peer |")
print("|---|---|---:|---:|---:|---:|")
settings = {0: "defaults", 1: "20 Hz, 100 %, Type 2"}
for setting in (0, 1):
    for flush in (0, 1):
        name = f"peers/setting:{setting}/host_flush:{flush}/iterations:80"
        print(f"| {settings[setting]} | {'on' if flush else 'off'} | {fmt(med(name, 'vdchorus_ns'))} "
              f"| {fmt(med(name, 'multivoiceChorus_ns'))} | {fmt(med(name, 'ChorusI_ns'))} "
              f"| {fmt(med(name, 'vs_fastest'))} |")
print()
print("ns per sample, block 64; 10th percentile of 80 interleaved rounds, median over the repetitions.")
print()
print("| Block | Host flush bits | Process call, ns | Engine alone, ns | Overhead, ns | Overhead |")
print("|---:|---|---:|---:|---:|---:|")
for block in (1, 64):
    for flush in (0, 1):
        name = f"process_overhead/block:{block}/change:1/host_flush:{flush}/iterations:20000"
        print(f"| {block} | {'on' if flush else 'off'} | {fmt(med(name, 'process_ns'), 1)} "
              f"| {fmt(med(name, 'engine_ns'), 1)} | {fmt(med(name, 'overhead_ns'), 1)} "
              f"| {fmt(med(name, 'overhead_%'), 1)} % |")
print()
print("One Depth change per block; medians of interleaved batches of 8 calls.")
EOF

// The floor benchmark (see floor_chains.h) on its own.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_counters.h"
#include "floor_chains.h"

namespace {

void BM_floor(benchmark::State& state) {
  // The omitted third argument leaves `fed` false, so each step runs floorBlock on precomputed
  // targets.
  vdbench::FloorLoop loop(static_cast<float>(state.range(0)),
                          static_cast<uint64_t>(state.range(1)));
  for (auto _ : state) loop.step();
  benchmark::DoNotOptimize(loop.delays.data());
  vdbench::setSampleCounters(state, loop.block);
}

// main.cpp looks runs up by full name, e.g. "floor/rate:1/block:64"; a changed name silently drops
// its "separate" ratios.
BENCHMARK(BM_floor)->Name("floor")->ArgNames({"rate", "block"})->ArgsProduct({{1, 20}, {64}});

}  // namespace

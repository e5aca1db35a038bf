// engineProcess at 48 kHz over blocks of 1 to 4096 samples, for both Types
// and for the slowest and fastest oscillator rates the benchmark covers; and
// at block 64 for Depth 0 and 100 % (the others run at the default 50 %).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_counters.h"
#include "engine_setup.h"

namespace {

void BM_engine(benchmark::State& state) {
  vdbench::BenchEngine engine(static_cast<float>(state.range(0)),
                              static_cast<float>(state.range(1)),
                              static_cast<uint64_t>(state.range(2)));
  for (auto _ : state) engine.step();
  benchmark::DoNotOptimize(engine.y.data());
  vdbench::setSampleCounters(state, engine.block);
}

BENCHMARK(BM_engine)
    ->Name("engine")
    ->ArgNames({"type", "rate", "block"})
    ->ArgsProduct({{1, 2}, {1, 20}, {1, 32, 64, 512, 4096}});

void BM_engine_depth(benchmark::State& state) {
  vdbench::BenchEngine engine(static_cast<float>(state.range(0)),
                              static_cast<float>(state.range(1)), 64,
                              static_cast<float>(state.range(2)));
  for (auto _ : state) engine.step();
  benchmark::DoNotOptimize(engine.y.data());
  vdbench::setSampleCounters(state, engine.block);
}

BENCHMARK(BM_engine_depth)
    ->Name("engine_depth")
    ->ArgNames({"type", "rate", "depth"})
    ->ArgsProduct({{1, 2}, {1, 20}, {0, 100}});

}  // namespace

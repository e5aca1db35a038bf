// engineProcess at 48 kHz over blocks of 1 to 4096 samples, for both Types
// and for the slowest and fastest oscillator rates the benchmark covers.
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

}  // namespace

// engineProcess at 48 kHz over blocks of 1 to 4096 samples, for both Types
// and for the slowest and fastest oscillator rates the benchmark covers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_counters.h"
#include "bench_signal.h"
#include "engine/engine.h"

namespace {

void BM_engine(benchmark::State& state) {
  const float type = static_cast<float>(state.range(0));
  const float rate = static_cast<float>(state.range(1));
  const uint64_t block = static_cast<uint64_t>(state.range(2));

  Engine e;
  engineInit(&e);
  engineSetParameter(&e, engineParamRate, rate);
  engineSetParameter(&e, engineParamDepth, vdbench::benchDepth);
  engineSetParameter(&e, engineParamType, type);
  engineSetSampleRate(&e, vdbench::benchSampleRate);
  std::vector<float> memory(engineMemReq(&e) / sizeof(float));
  engineMemSet(&e, memory.data());
  engineReset(&e);

  const std::vector<float> x = vdbench::benchSignal();
  std::vector<float> y(x.size());
  uint64_t offset = 0;
  for (auto _ : state) {
    engineProcess(&e, x.data() + offset, y.data() + offset, block);
    benchmark::ClobberMemory();
    offset += block;
    if (offset + block > x.size()) offset = 0;
  }
  benchmark::DoNotOptimize(y.data());
  vdbench::setSampleCounters(state, block);
}

BENCHMARK(BM_engine)
    ->Name("engine")
    ->ArgNames({"type", "rate", "block"})
    ->ArgsProduct({{1, 2}, {1, 20}, {1, 32, 64, 512, 4096}});

}  // namespace

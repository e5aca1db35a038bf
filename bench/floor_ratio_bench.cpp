// The engine against the floor at block 64, measured interleaved: batches of
// engine blocks and floor blocks alternate, and the medians of the batch
// times give the ratio.  On a shared machine this ratio is far steadier
// than one taken from two benchmarks run one after the other.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "batch_timing.h"
#include "engine_setup.h"
#include "floor_chains.h"

namespace {

using vdbench::median;

constexpr uint64_t ratioBlock = 64;

void engineVsFloor(benchmark::State& state, bool fed) {
  const float type = static_cast<float>(state.range(0));
  const float rate = static_cast<float>(state.range(1));
  vdbench::BenchEngine engine(type, rate, ratioBlock);
  vdbench::FloorLoop floor(rate, ratioBlock, fed);
  constexpr int batch = 64;
  std::vector<double> engineTimes;
  std::vector<double> floorTimes;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = clock::now();
    for (int i = 0; i < batch; ++i) engine.step();
    const auto t1 = clock::now();
    for (int i = 0; i < batch; ++i) floor.step();
    const auto t2 = clock::now();
    const double samples = static_cast<double>(batch * ratioBlock);
    engineTimes.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / samples);
    floorTimes.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / samples);
  }
  benchmark::DoNotOptimize(engine.y.data());
  benchmark::DoNotOptimize(floor.delays.data());
  const double engineNs = median(engineTimes);
  const double floorNs = median(floorTimes);
  state.counters["engine_ns"] = engineNs;
  state.counters["floor_ns"] = floorNs;
  state.counters["ratio"] = floorNs > 0.0 ? engineNs / floorNs : 0.0;
}

void BM_engine_vs_floor(benchmark::State& state) { engineVsFloor(state, false); }

// The same against the floor whose smoother is fed by the sine of the phase
// (floorFedBlock), beside the plain floor, not instead of it.
void BM_engine_vs_fed_floor(benchmark::State& state) { engineVsFloor(state, true); }

BENCHMARK(BM_engine_vs_floor)
    ->Name("engine_vs_floor")
    ->ArgNames({"type", "rate"})
    ->ArgsProduct({{1, 2}, {1, 20}});

BENCHMARK(BM_engine_vs_fed_floor)
    ->Name("engine_vs_fed_floor")
    ->ArgNames({"type", "rate"})
    ->ArgsProduct({{1, 2}, {1, 20}});

}  // namespace

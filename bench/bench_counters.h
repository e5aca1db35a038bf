// Per-sample counters shared by the benchmarks of this binary.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace vdbench {

constexpr double realTimeRate = 48000.0;  // Hz, the rate of the real-time factor

// Name of the per-sample time counter, in seconds (printed as e.g. "3.1ns").
constexpr const char* timePerSampleCounter = "time/sample";

// Reports the time per sample, samples per second and the real-time factor
// at 48 kHz for a benchmark that processes `samples` samples per iteration.
inline void setSampleCounters(benchmark::State& state, uint64_t samples) {
  const double n = static_cast<double>(samples);
  using benchmark::Counter;
  state.counters[timePerSampleCounter] =
      Counter(n, Counter::kIsIterationInvariantRate | Counter::kInvert);
  state.counters["samples/s"] = Counter(n, Counter::kIsIterationInvariantRate);
  state.counters["rtf@48k"] = Counter(n / realTimeRate, Counter::kIsIterationInvariantRate);
}

}  // namespace vdbench

// An engine set up for the benchmarks: initialised with Rate, Depth and
// Type, activated at 48 kHz, and stepped one block at a time over the
// benchmark signal.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_signal.h"
#include "engine/engine.h"

namespace vdbench {

struct BenchEngine {
  Engine e;
  std::vector<float> memory;
  std::vector<float> x = benchSignal();
  std::vector<float> y = std::vector<float>(signalLength);
  uint64_t block;
  uint64_t offset = 0;

  BenchEngine(float type, float rate, uint64_t n, float depth = benchDepth) : block(n) {
    engineInit(&e);
    engineSetParameter(&e, engineParamRate, rate);
    engineSetParameter(&e, engineParamDepth, depth);
    engineSetParameter(&e, engineParamType, type);
    engineSetSampleRate(&e, benchSampleRate);
    memory.assign(engineMemReq(&e) / sizeof(float), 0.0f);
    engineMemSet(&e, memory.data());
    engineReset(&e);
  }

  void step() {
    engineProcess(&e, x.data() + offset, y.data() + offset, block);
    benchmark::ClobberMemory();
    offset += block;
    if (offset + block > x.size()) offset = 0;
  }
};

}  // namespace vdbench

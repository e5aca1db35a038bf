// The floor: the two loop-carried chains that the engine cannot avoid per
// sample, written plainly and fed the same inputs as the engine.
//   1. The oscillator phase: q = phase + inc, phase = q - floor(q).  The
//      phase stays in [0, 1) and inc in [0, 1), so floor(q) is 0 or 1 and the
//      plain form is a compare and a subtraction that may branch.
//   2. The sticky delay smoother fed the changing feedforward delay target
//      (the engine's own target sequence, computed beforehand), with the
//      snap as a branch: a branch-free select would put the comparison on
//      the chain and make the floor slower than it has to be.
// Everything else the engine does per sample hangs off these chains.  At
// slow rates the target moves by less than the snap distance per sample,
// every step snaps, and the smoother chain breaks up: the floor is then
// set by throughput, not by latency.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_counters.h"
#include "bench_signal.h"
#include "dsp/fast_math.h"
#include "dsp/one_pole.h"
#include "engine/engine.h"

namespace {

// The two chains over one block, as a function of its own like
// engineProcess, with the state in locals for the length of the block.
struct FloorState {
  float phase;
  float delay;  // smoothed feedforward delay, s
};

__attribute__((noinline)) void floorBlock(FloorState* state, float inc, float coeff,
                                          float thresh_sq, const float* target, float* phases,
                                          float* delays, uint64_t n) {
  float phase = state->phase;
  float y = state->delay;
  for (uint64_t i = 0; i < n; ++i) {
    const float q = phase + inc;
    phase = q >= 1.0f ? q - 1.0f : q;
    y = vd_one_pole_step_sticky(coeff, thresh_sq, y, target[i]);
    phases[i] = phase;
    delays[i] = y;
  }
  state->phase = phase;
  state->delay = y;
}

// The engine's feedforward delay targets for one oscillator cycle.
std::vector<float> delayTargets(const Engine& e, float rate) {
  const vd_chorus_coeffs& c = e.chorus;
  const uint64_t n = static_cast<uint64_t>(vdbench::benchSampleRate / rate);
  std::vector<float> targets(n);
  float phase = 0.0f;
  const float inc = c.phasor.inc_target;
  for (float& t : targets) {
    const float q = phase + inc;
    phase = q - vd_floor(q);
    t = vd_sin_2pi(phase) * c.amount + c.delay;
  }
  return targets;
}

void BM_floor(benchmark::State& state) {
  const float rate = static_cast<float>(state.range(0));
  const uint64_t block = static_cast<uint64_t>(state.range(1));

  // An engine set up like the engine benchmark's, as the source of the
  // increment, the smoother coefficient, the threshold and the targets.
  Engine e;
  engineInit(&e);
  engineSetParameter(&e, engineParamRate, rate);
  engineSetParameter(&e, engineParamDepth, vdbench::benchDepth);
  engineSetSampleRate(&e, vdbench::benchSampleRate);
  std::vector<float> memory(engineMemReq(&e) / sizeof(float));
  engineMemSet(&e, memory.data());
  engineReset(&e);

  std::vector<float> targets = delayTargets(e, rate);
  targets.resize((targets.size() + block - 1) / block * block + block, e.chorus.delay);
  const uint64_t wrap = targets.size() - block;
  std::vector<float> phases(block);
  std::vector<float> delays(block);

  const float inc = e.chorus.phasor.inc_target;
  const float coeff = e.chorus.comb.delay_smoother.coeff_up;
  const float thresh_sq = e.chorus.comb.delay_smoother.sticky_thresh_sq;
  FloorState fstate{0.0f, e.chorus.delay};
  uint64_t offset = 0;
  for (auto _ : state) {
    floorBlock(&fstate, inc, coeff, thresh_sq, targets.data() + offset, phases.data(),
               delays.data(), block);
    benchmark::ClobberMemory();
    offset += block;
    if (offset >= wrap) offset = 0;
  }
  benchmark::DoNotOptimize(phases.data());
  benchmark::DoNotOptimize(delays.data());
  vdbench::setSampleCounters(state, block);
}

BENCHMARK(BM_floor)->Name("floor")->ArgNames({"rate", "block"})->ArgsProduct({{1, 20}, {64}});

}  // namespace

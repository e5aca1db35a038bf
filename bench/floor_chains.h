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
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_signal.h"
#include "dsp/fast_math.h"
#include "dsp/one_pole.h"
#include "engine/engine.h"

namespace vdbench {

struct FloorState {
  float phase;
  float delay;  // smoothed feedforward delay, s
};

// The two chains over one block, as a function of its own like
// engineProcess, with the state in locals for the length of the block.
__attribute__((noinline)) inline void floorBlock(FloorState* state, float inc, float coeff,
                                                 float thresh_sq, const float* target,
                                                 float* phases, float* delays, uint64_t n) {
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

// The floor at a given rate, stepped one block at a time.
struct FloorLoop {
  float inc = 0.0f;
  float coeff = 0.0f;
  float thresh_sq = 0.0f;
  FloorState state{0.0f, 0.0f};
  std::vector<float> targets;
  std::vector<float> phases;
  std::vector<float> delays;
  uint64_t block;
  uint64_t wrap = 0;
  uint64_t offset = 0;

  FloorLoop(float rate, uint64_t n) : phases(n), delays(n), block(n) {
    // An engine set up like the engine benchmark's, as the source of the
    // increment, the smoother coefficient, the threshold and the targets.
    Engine e;
    engineInit(&e);
    engineSetParameter(&e, engineParamRate, rate);
    engineSetParameter(&e, engineParamDepth, benchDepth);
    engineSetSampleRate(&e, benchSampleRate);
    std::vector<float> memory(engineMemReq(&e) / sizeof(float));
    engineMemSet(&e, memory.data());
    engineReset(&e);
    const vd_chorus_coeffs& c = e.chorus;
    inc = c.phasor.inc_target;
    coeff = c.comb.delay_smoother.coeff_up;
    thresh_sq = c.comb.delay_smoother.sticky_thresh_sq;
    state = FloorState{0.0f, c.delay};
    // The engine's feedforward delay targets for one oscillator cycle,
    // padded to whole blocks.
    const uint64_t cycle = static_cast<uint64_t>(benchSampleRate / rate);
    targets.resize((cycle + n - 1) / n * n + n, c.delay);
    float phase = 0.0f;
    for (uint64_t i = 0; i < cycle; ++i) {
      const float q = phase + inc;
      phase = q - vd_floor(q);
      targets[i] = vd_sin_2pi(phase) * c.amount + c.delay;
    }
    wrap = targets.size() - n;
  }

  void step() {
    floorBlock(&state, inc, coeff, thresh_sq, targets.data() + offset, phases.data(), delays.data(),
               block);
    benchmark::ClobberMemory();
    offset += block;
    if (offset >= wrap) offset = 0;
  }
};

}  // namespace vdbench

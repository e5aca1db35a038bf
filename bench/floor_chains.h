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
// set by the phase chain alone.  The eight-lane loop of the AVX2 build
// (dsp/chorus_block_x8.h) breaks that chain up as well, by guessing a
// group's eight phases at once and checking them; the floor is kept as it
// was written, as the measure the engine's goals are set against.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_signal.h"
#include "dsp/fast_math.h"
#include "dsp/fast_math_x4.h"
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

// The two chains with the smoother fed as the chorus feeds it: the target
// of every sample computed from its phase (the sine, four lanes at a time,
// and the centre delay plus the amount times it) instead of read from a
// table.  floorBlock leaves the sine out; at slow rates, where every step
// snaps and only the phase chain is left, it is work per sample that the
// chorus cannot skip at any rate.  The sine runs two groups of four ahead of
// the smoother steps, as in the engine's four-lane loop (the chain from the
// phase through the sine to the snap test is longer than one group), and
// the targets of the next two groups carry over from block to block.
struct FedState {
  float phase;  // after the last group whose targets are in ahead
  float delay;  // smoothed feedforward delay, s
  vd_float4 ahead[2];
};

struct FedConstants {
  float inc;
  float coeff;
  float thresh_sq;
  vd_float4 amount;
  vd_float4 delay;
};

// The phases of the next four samples after *phase, and their targets.
inline vd_float4 fedTargets(const FedConstants& k, float* phase, float* phases) {
  const auto next_phase = [&k](float p) {
    const float q = p + k.inc;
    return q >= 1.0f ? q - 1.0f : q;
  };
  // Written out lane by lane, so that the lanes stay in registers.
  const float p0 = next_phase(*phase);
  const float p1 = next_phase(p0);
  const float p2 = next_phase(p1);
  const float p3 = next_phase(p2);
  *phase = p3;
  const vd_float4 p = vd_float4{p0, p1, p2, p3};
  vd_float4_store(phases, p);
  return vd_sin_2pi_wrapped_x4(p) * k.amount + k.delay;
}

// n is a multiple of 4.
__attribute__((noinline)) inline void floorFedBlock(FedState* state, const FedConstants& k,
                                                    float* phases, float* delays, uint64_t n) {
  float phase = state->phase;
  float y = state->delay;
  vd_float4 t0 = state->ahead[0];
  vd_float4 t1 = state->ahead[1];
  for (uint64_t i = 0; i < n; i += 4) {
    const vd_float4 t2 = fedTargets(k, &phase, phases + i);
    const float y0 = vd_one_pole_step_sticky(k.coeff, k.thresh_sq, y, t0[0]);
    const float y1 = vd_one_pole_step_sticky(k.coeff, k.thresh_sq, y0, t0[1]);
    const float y2 = vd_one_pole_step_sticky(k.coeff, k.thresh_sq, y1, t0[2]);
    y = vd_one_pole_step_sticky(k.coeff, k.thresh_sq, y2, t0[3]);
    vd_float4_store(delays + i, vd_float4{y0, y1, y2, y});
    t0 = t1;
    t1 = t2;
  }
  state->phase = phase;
  state->delay = y;
  state->ahead[0] = t0;
  state->ahead[1] = t1;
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

  bool fed = false;  // floorFedBlock instead of floorBlock
  FedConstants fedConstants{};
  FedState fedState{};

  FloorLoop(float rate, uint64_t n, bool fedByTheSine = false)
      : phases(n), delays(n), block(n), fed(fedByTheSine) {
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
    fedConstants =
        FedConstants{inc, coeff, thresh_sq, vd_float4_splat(c.amount), vd_float4_splat(c.delay)};
    fedState.phase = 0.0f;
    fedState.delay = c.delay;
    fedState.ahead[0] = fedTargets(fedConstants, &fedState.phase, phases.data());
    fedState.ahead[1] = fedTargets(fedConstants, &fedState.phase, phases.data());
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
    if (fed) {
      floorFedBlock(&fedState, fedConstants, phases.data(), delays.data(), block);
    } else {
      floorBlock(&state, inc, coeff, thresh_sq, targets.data() + offset, phases.data(),
                 delays.data(), block);
    }
    benchmark::ClobberMemory();
    offset += block;
    if (offset >= wrap) offset = 0;
  }
};

}  // namespace vdbench

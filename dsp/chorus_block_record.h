// The block record of the block loops (see chorus_block.h): everything the
// loops read from the chorus, taken in once per block and written back after
// it, and the checks that decide whether a block may use a block loop.
#pragma once

#include <stdint.h>

#include "dsp/chorus_steps.h"
#include "dsp/comb.h"
#include "dsp/fast_math.h"
#include "dsp/fast_math_x4.h"
#include "dsp/one_pole.h"

struct vd_chorus_block {
  float phase;
  float inc;
  float amount;
  float delay;
  float delay_ff;
  float ff_y;
  float ff_coeff;
  float ff_thresh_sq;
  float fs;
  float len_f;
  uint64_t len;
  uint64_t ff_int;
  float ff_frac;
  uint64_t fb_int;
  float fb_frac;
  float* buf;
  uint64_t idx;
  float gain[3];  // blend, feedforward, feedback
  float gain_target[3];
  float gain_coeff[3];
  float inc_y;  // the increment smoother's state after the block
};

constexpr uint32_t vd_chorus_one_bits = 0x3F800000u;  // bits of 1.0f

// The values of the block record that come straight from the records, with
// the increment smoother's state inc_y and the limited increment inc.
VD_ALWAYS_INLINE void vd_chorus_block_fill(const vd_chorus_coeffs* c, const vd_chorus_state* s,
                                           vd_chorus_block* b, float inc_y, float inc) {
  const vd_comb_coeffs* comb = &c->comb;
  b->inc_y = inc_y;
  b->phase = c->phasor_state.phase;
  b->inc = inc;
  b->amount = c->amount;
  b->delay = c->delay;
  b->delay_ff = comb->delay_ff;
  b->ff_y = comb->delay_ff_state.y;
  b->ff_coeff = comb->delay_smoother.coeff_up;
  b->ff_thresh_sq = comb->delay_smoother.sticky_thresh_sq;
  b->fs = comb->fs;
  b->len = comb->delay_line.len;
  b->len_f = static_cast<float>(comb->delay_line.len);
  b->ff_int = comb->ff_int;
  b->ff_frac = comb->ff_frac;
  b->fb_int = comb->fb_int;
  b->fb_frac = comb->fb_frac;
  b->buf = s->comb_state.delay_line_state.buf;
  b->idx = s->comb_state.delay_line_state.idx;
}

// Fills the block record and returns true when the block may use a block
// loop; returns false, with the chorus untouched, otherwise.  *gains_settled
// tells whether every gain smoother is at its fixed point after one step.
inline bool vd_chorus_block_begin(const vd_chorus_coeffs* c, const vd_chorus_state* s,
                                  vd_chorus_block* b, bool* gains_settled) {
  const vd_phasor_coeffs* ph = &c->phasor;
  const vd_comb_coeffs* comb = &c->comb;
  const float inc_coeff = ph->inc_smoother.coeff_up;
  const float inc_y = vd_one_pole_step(inc_coeff, ph->inc_smoother_state.y, ph->inc_target);
  if (vd_float_bits(vd_one_pole_step(inc_coeff, inc_y, ph->inc_target)) != vd_float_bits(inc_y))
    return false;
  const float inc = vd_phasor_limit_inc(ph, inc_y);
  // Unsigned comparison of the bits: +0 <= value < 1, no -0, no NaN.
  if (vd_float_bits(inc) >= vd_chorus_one_bits) return false;
  if (vd_float_bits(c->phasor_state.phase) >= vd_chorus_one_bits) return false;
  if (!(comb->delay_fb_state.y == comb->delay_fb)) return false;
  if (comb->delay_line.len > vd_comb_short_len_max) return false;

  vd_chorus_block_fill(c, s, b, inc_y, inc);
  const vd_smooth_gain_coeffs* gains[3] = {&comb->blend, &comb->feedforward, &comb->feedback};
  bool settled = true;
  for (int k = 0; k < 3; ++k) {
    b->gain[k] = gains[k]->smoother_state.y;
    b->gain_target[k] = gains[k]->gain;
    b->gain_coeff[k] = gains[k]->smoother.coeff_up;
    const float next = vd_one_pole_step(b->gain_coeff[k], b->gain[k], b->gain_target[k]);
    const float after = vd_one_pole_step(b->gain_coeff[k], next, b->gain_target[k]);
    if (vd_float_bits(after) != vd_float_bits(next)) settled = false;
  }
  if (settled) {
    // One step onto the fixed point; every sample of the block then uses it.
    for (int k = 0; k < 3; ++k) {
      b->gain[k] = vd_one_pole_step(b->gain_coeff[k], b->gain[k], b->gain_target[k]);
    }
  }
  *gains_settled = settled;
  return true;
}

// Fills the block record of a settled chorus (c->settled): the checks of
// vd_chorus_block_begin passed at the end of an earlier block and nothing has
// changed since, so the increment and the gains are the fixed points the
// records hold.  Leaving out the two increment steps, the six gain steps and
// their checks takes about 60 instructions off each block
// (bench/RESULTS.md).
VD_ALWAYS_INLINE void vd_chorus_block_begin_settled(const vd_chorus_coeffs* c,
                                                    const vd_chorus_state* s, vd_chorus_block* b) {
  const vd_comb_coeffs* comb = &c->comb;
  vd_chorus_block_fill(c, s, b, c->phasor.inc_smoother_state.y, c->settled_inc);
  const vd_smooth_gain_coeffs* gains[3] = {&comb->blend, &comb->feedforward, &comb->feedback};
  for (int k = 0; k < 3; ++k) {
    b->gain[k] = gains[k]->smoother_state.y;
    b->gain_target[k] = gains[k]->gain;
    b->gain_coeff[k] = gains[k]->smoother.coeff_up;
  }
}

// Writes the block back.  A block whose begin checks passed with settled
// gains leaves the chorus settled: the checks hold again after it (the phase
// stays in [0, 1), the fixed points stay fixed, the feedback delay and the
// line are untouched).  x4_ok, the checks of the four-lane loop passed on
// such a block, carries over to the next as c->settled_x4: the smoothed
// delay stays between its value and the targets, so its range narrows or
// stays, and the stored split stays the split of the smoothed delay.
inline void vd_chorus_block_end(vd_chorus_coeffs* c, vd_chorus_state* s, const vd_chorus_block* b,
                                bool gains_settled, bool x4_ok) {
  vd_comb_coeffs* comb = &c->comb;
  c->settled = gains_settled;
  c->settled_x4 = gains_settled && x4_ok;
  c->settled_inc = b->inc;
  c->phasor.inc_smoother_state.y = b->inc_y;
  c->phasor_state.phase = b->phase;
  comb->delay_ff = b->delay_ff;
  comb->delay_ff_state.y = b->ff_y;
  comb->ff_int = b->ff_int;
  comb->ff_frac = b->ff_frac;
  s->comb_state.delay_line_state.idx = b->idx;
  vd_smooth_gain_coeffs* gains[3] = {&comb->blend, &comb->feedforward, &comb->feedback};
  for (int k = 0; k < 3; ++k) gains[k]->smoother_state.y = b->gain[k];
}

// The slot of the feedback read's first neighbour for the write position
// idx; the read moves one slot with every write.
inline uint64_t vd_chorus_block_fb_slot(const vd_chorus_block* b, uint64_t idx) {
  return vd_delay_line_slot_back(idx, b->fb_int, b->len);
}

// The oscillator phase one sample on, for phase and inc in [0, 1): the floor
// of phase + inc is 0 or 1.
inline float vd_chorus_block_phase(float phase, float inc) {
  const float q = phase + inc;
  return q >= 1.0f ? q - 1.0f : q;
}

// The next four phases after phase.  With phase and inc in [0, 1) the plain
// sums phase + inc, + inc, ... never decrease, so when the fourth is still
// below 1 none of the four steps wraps and the sums are the phases: one
// comparison for four samples.  Otherwise the steps run with their wraps.
VD_ALWAYS_INLINE vd_float4 vd_chorus_block_phases_x4(float phase, float inc) {
  const float q0 = phase + inc;
  const float q1 = q0 + inc;
  const float q2 = q1 + inc;
  const float q3 = q2 + inc;
  if (__builtin_expect(q3 < 1.0f, 1)) return vd_float4{q0, q1, q2, q3};
  const float p0 = vd_chorus_block_phase(phase, inc);
  const float p1 = vd_chorus_block_phase(p0, inc);
  const float p2 = vd_chorus_block_phase(p1, inc);
  const float p3 = vd_chorus_block_phase(p2, inc);
  return vd_float4{p0, p1, p2, vd_keep_branch(p3)};
}

// Feedforward delay targets of four phases.
VD_ALWAYS_INLINE vd_float4 vd_chorus_block_targets_of_x4(vd_float4 p, float amount, float delay) {
  return vd_chorus_delay_target_of(vd_sin_2pi_wrapped_x4(p), vd_float4_splat(amount),
                                   vd_float4_splat(delay));
}

// Feedforward delay targets of the next four samples; advances the phase.
VD_ALWAYS_INLINE vd_float4 vd_chorus_block_targets_x4(float* phase, float inc, float amount,
                                                      float delay) {
  const vd_float4 p = vd_chorus_block_phases_x4(*phase, inc);
  *phase = p[3];
  return vd_chorus_block_targets_of_x4(p, amount, delay);
}

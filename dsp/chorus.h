// Chorus: a comb filter whose feedforward delay swings sinusoidally around a
// fixed centre delay, driven by the low-frequency oscillator.  The feedback
// tap sits at the centre delay.  The oscillator phase lives in the coefficient
// record because the modulation is part of the per-sample coefficient update;
// the state record holds only the comb filter's delay line.
#pragma once

#include <stdint.h>

#include "dsp/comb.h"
#include "dsp/fast_math.h"
#include "dsp/fast_math_x4.h"
#include "dsp/phasor.h"

constexpr float vd_chorus_centre_delay = 0.005f;  // s

struct vd_chorus_coeffs {
  vd_phasor_coeffs phasor;
  vd_phasor_state phasor_state;
  vd_comb_coeffs comb;
  float delay;   // centre delay, s
  float amount;  // modulation amplitude, s
};

struct vd_chorus_state {
  vd_comb_state comb_state;
};

inline void vd_chorus_set_delay(vd_chorus_coeffs* c, float seconds) {
  c->delay = seconds;
  vd_comb_set_delay_fb(&c->comb, seconds);
}

inline void vd_chorus_init(vd_chorus_coeffs* c, float max_delay) {
  vd_phasor_init(&c->phasor);
  vd_comb_init(&c->comb, max_delay);
  vd_chorus_set_delay(c, vd_chorus_centre_delay);
  c->amount = 0.0f;
}

inline void vd_chorus_set_rate(vd_chorus_coeffs* c, float hz) {
  vd_phasor_set_frequency(&c->phasor, hz);
}
inline void vd_chorus_set_amount(vd_chorus_coeffs* c, float seconds) { c->amount = seconds; }
inline void vd_chorus_set_blend(vd_chorus_coeffs* c, float gain) {
  vd_comb_set_blend(&c->comb, gain);
}
inline void vd_chorus_set_feedforward(vd_chorus_coeffs* c, float gain) {
  vd_comb_set_feedforward(&c->comb, gain);
}
inline void vd_chorus_set_feedback(vd_chorus_coeffs* c, float gain) {
  vd_comb_set_feedback(&c->comb, gain);
}

inline void vd_chorus_set_sample_rate(vd_chorus_coeffs* c, float sample_rate) {
  vd_phasor_set_sample_rate(&c->phasor, sample_rate);
  vd_comb_set_sample_rate(&c->comb, sample_rate);
}

inline uint64_t vd_chorus_mem_req(const vd_chorus_coeffs* c) { return vd_comb_mem_req(&c->comb); }

inline void vd_chorus_mem_set(vd_chorus_state* s, void* memory) {
  vd_comb_mem_set(&s->comb_state, memory);
}

// Feedforward delay target for a modulation value m in [-1, 1].
inline float vd_chorus_delay_target_from(float m, float amount, float delay) {
  return m * amount + delay;
}

inline float vd_chorus_delay_target(const vd_chorus_coeffs* c, float m) {
  return vd_chorus_delay_target_from(m, c->amount, c->delay);
}

inline void vd_chorus_reset_coeffs(vd_chorus_coeffs* c) {
  vd_phasor_reset_coeffs(&c->phasor);
  const float p = vd_phasor_reset_state(&c->phasor, &c->phasor_state, 0.0f);
  vd_comb_set_delay_ff(&c->comb, vd_chorus_delay_target(c, vd_sin_2pi(p)));
  vd_comb_reset_coeffs(&c->comb);
}

inline void vd_chorus_reset_state(const vd_chorus_coeffs* c, vd_chorus_state* s, float x0) {
  vd_comb_reset_state(&c->comb, &s->comb_state, x0);
}

inline void vd_chorus_update_coeffs_ctrl(vd_chorus_coeffs* c) {
  vd_phasor_update_coeffs_ctrl(&c->phasor);
  vd_comb_update_coeffs_ctrl(&c->comb);
}

inline void vd_chorus_update_coeffs_audio(vd_chorus_coeffs* c) {
  const float p = vd_phasor_process_sample(&c->phasor, &c->phasor_state);
  const float m = vd_sin_2pi(p);
  vd_comb_set_delay_ff(&c->comb, vd_chorus_delay_target(c, m));
  vd_comb_update_coeffs_ctrl(&c->comb);
  vd_comb_update_coeffs_audio(&c->comb);
}

inline float vd_chorus_process_sample(const vd_chorus_coeffs* c, vd_chorus_state* s, float x) {
  return vd_comb_process_sample(&c->comb, &s->comb_state, x);
}

// Block processing.
//
// Within one block nothing changes the oscillator increment target, the
// gain targets, the smoother coefficients, the centre delay or the amount;
// the control-rate updates that the per-sample step repeats find nothing
// flagged.  So when the block starts in the common steady state, the block
// loop below keeps every value in locals and leaves out the work whose
// result is known in advance, and it produces the same bits as the
// per-sample steps (vd_chorus_update_coeffs_audio, vd_chorus_process_sample):
// - the increment smoother reaches a fixed point after its first step (time
//   constant 0), so the limited increment is one constant for the block;
// - with the phase in [0, 1) and the increment in [0, 1), phase + increment
//   lies in [0, 2), its floor is 0 or 1, and the phase stays in [0, 1), which
//   also makes the sine's own wrap a no-op;
// - a gain smoother that is at its fixed point stays there;
// - the feedback delay sits on its target and is never smoothed again;
// - a delay line of at most 2^24 samples allows the plain split of the
//   feedforward delay (vd_comb_split_ff_short).
// Any other state takes the per-sample steps as they are.

// Everything the block loop reads from the chorus, and writes back after it.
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
  float gain[3];        // blend, feedforward, feedback
  float gain_target[3];
  float gain_coeff[3];
};

inline constexpr uint32_t vd_chorus_one_bits = 0x3F800000u;  // bits of 1.0f

// Fills the block record and returns true when the block may use the block
// loop; leaves the chorus untouched and returns false otherwise.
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
  const vd_smooth_gain_coeffs* gains[3] = {&comb->blend, &comb->feedforward, &comb->feedback};
  bool settled = true;
  for (int k = 0; k < 3; ++k) {
    b->gain[k] = gains[k]->smoother_state.y;
    b->gain_target[k] = gains[k]->gain;
    b->gain_coeff[k] = gains[k]->smoother.coeff_up;
    // One step onto a fixed point: then every sample of the block uses it.
    const float next = vd_one_pole_step(b->gain_coeff[k], b->gain[k], b->gain_target[k]);
    const float after = vd_one_pole_step(b->gain_coeff[k], next, b->gain_target[k]);
    if (vd_float_bits(after) != vd_float_bits(next)) settled = false;
  }
  if (settled) {
    for (int k = 0; k < 3; ++k) {
      b->gain[k] = vd_one_pole_step(b->gain_coeff[k], b->gain[k], b->gain_target[k]);
    }
  }
  *gains_settled = settled;
  return true;
}

inline void vd_chorus_block_end(vd_chorus_coeffs* c, vd_chorus_state* s, const vd_chorus_block* b,
                                float inc_y) {
  vd_comb_coeffs* comb = &c->comb;
  c->phasor.inc_smoother_state.y = inc_y;
  c->phasor_state.phase = b->phase;
  comb->delay_ff = b->delay_ff;
  comb->delay_ff_state.y = b->ff_y;
  comb->ff_int = b->ff_int;
  comb->ff_frac = b->ff_frac;
  s->comb_state.delay_line_state.idx = b->idx;
  vd_smooth_gain_coeffs* gains[3] = {&comb->blend, &comb->feedforward, &comb->feedback};
  for (int k = 0; k < 3; ++k) gains[k]->smoother_state.y = b->gain[k];
}

// The oscillator phase one sample on, for phase and inc in [0, 1): the floor
// of phase + inc is 0 or 1.
inline float vd_chorus_block_phase(float phase, float inc) {
  const float q = phase + inc;
  return q >= 1.0f ? q - 1.0f : q;
}

// Feedforward delay targets of the next four samples; advances the phase.
inline vd_float4 vd_chorus_block_targets_x4(float* phase, float inc, float amount, float delay) {
  const float p0 = vd_chorus_block_phase(*phase, inc);
  const float p1 = vd_chorus_block_phase(p0, inc);
  const float p2 = vd_chorus_block_phase(p1, inc);
  const float p3 = vd_chorus_block_phase(p2, inc);
  *phase = p3;
  const vd_float4 m = vd_sin_2pi_wrapped_x4(vd_float4{p0, p1, p2, p3});
  return m * vd_float4_splat(amount) + vd_float4_splat(delay);
}

template <bool gains_glide>
inline void vd_chorus_block_run(vd_chorus_block* blk, const float* x, float* y, uint64_t n) {
  float phase = blk->phase;
  const float inc = blk->inc;
  const float amount = blk->amount;
  const float delay = blk->delay;
  float delay_ff = blk->delay_ff;
  float ff_y = blk->ff_y;
  const float ff_coeff = blk->ff_coeff;
  const float ff_thresh_sq = blk->ff_thresh_sq;
  const float fs = blk->fs;
  const uint64_t len = blk->len;
  const float len_f = blk->len_f;
  uint64_t ff_int = blk->ff_int;
  float ff_frac = blk->ff_frac;
  const float fb_frac = blk->fb_frac;
  float* const buf = blk->buf;
  uint64_t idx = blk->idx;
  float b = blk->gain[0];
  float f = blk->gain[1];
  float g = blk->gain[2];
  // The feedback read position moves with the write position: the slots of
  // its two neighbours, (idx - fb_int) mod len and the slot before it.
  uint64_t fb_i0 = idx < blk->fb_int ? idx + len - blk->fb_int : idx - blk->fb_int;
  uint64_t fb_i1 = fb_i0 == 0 ? len - 1u : fb_i0 - 1u;

  // One sample after its oscillator step: gains, feedforward delay, comb.
  // Always inlined, so that the state stays in registers across the loop.
  auto sample = [&](float target, float xi) __attribute__((always_inline)) -> float {
    delay_ff = target;
    if constexpr (gains_glide) {
      b = vd_one_pole_step(blk->gain_coeff[0], b, blk->gain_target[0]);
      f = vd_one_pole_step(blk->gain_coeff[1], f, blk->gain_target[1]);
      g = vd_one_pole_step(blk->gain_coeff[2], g, blk->gain_target[2]);
    }
    if (!(ff_y == target)) {
      ff_y = vd_one_pole_step_sticky(ff_coeff, ff_thresh_sq, ff_y, target);
      const vd_comb_split d = vd_comb_split_ff_short(ff_y, fs, len, len_f);
      ff_int = d.whole;
      ff_frac = d.frac;
    }
    // Feedback read before the write.
    const float r0 = buf[fb_i0];
    const float r = r0 + (buf[fb_i1] - r0) * fb_frac;
    const float v = r * g + xi;
    idx = vd_delay_line_next_idx(idx, len);
    buf[idx] = v;
    fb_i1 = fb_i0;
    fb_i0 = vd_delay_line_next_idx(fb_i0, len);
    // Feedforward read after the write; ff_int <= len.
    uint64_t i0 = idx + len - ff_int;
    i0 = i0 >= len ? i0 - len : i0;
    const uint64_t i1 = (i0 == 0 ? len : i0) - 1u;
    const float w0 = buf[i0];
    const float w = w0 + (buf[i1] - w0) * ff_frac;
    return w * f + b * v;
  };

  // Groups of four samples; the targets of each group are computed one group
  // ahead, so that the sine is off the path of the delay smoother.
  uint64_t i = 0;
  const uint64_t groups = n / 4u;
  if (groups > 0) {
    vd_float4 next = vd_chorus_block_targets_x4(&phase, inc, amount, delay);
    for (uint64_t k = 0; k < groups; ++k, i += 4) {
      const vd_float4 t = next;
      if (k + 1u < groups) next = vd_chorus_block_targets_x4(&phase, inc, amount, delay);
      y[i] = sample(t[0], x[i]);
      y[i + 1] = sample(t[1], x[i + 1]);
      y[i + 2] = sample(t[2], x[i + 2]);
      y[i + 3] = sample(t[3], x[i + 3]);
    }
  }
  for (; i < n; ++i) {
    phase = vd_chorus_block_phase(phase, inc);
    y[i] = sample(vd_chorus_delay_target_from(vd_sin_2pi_wrapped(phase), amount, delay), x[i]);
  }

  blk->phase = phase;
  blk->delay_ff = delay_ff;
  blk->ff_y = ff_y;
  blk->ff_int = ff_int;
  blk->ff_frac = ff_frac;
  blk->idx = idx;
  blk->gain[0] = b;
  blk->gain[1] = f;
  blk->gain[2] = g;
}

// Runs n samples; x and y may be the same buffer (x[i] is read before y[i] is
// written).  The control-rate update runs once even for n = 0.
inline void vd_chorus_process(vd_chorus_coeffs* c, vd_chorus_state* s, const float* x, float* y,
                              uint64_t n) {
  vd_chorus_update_coeffs_ctrl(c);
  if (n == 0) return;
  vd_chorus_block blk;
  bool gains_settled = false;
  if (vd_chorus_block_begin(c, s, &blk, &gains_settled)) {
    const float inc_y = vd_one_pole_step(c->phasor.inc_smoother.coeff_up,
                                         c->phasor.inc_smoother_state.y, c->phasor.inc_target);
    if (gains_settled) {
      vd_chorus_block_run<false>(&blk, x, y, n);
    } else {
      vd_chorus_block_run<true>(&blk, x, y, n);
    }
    vd_chorus_block_end(c, s, &blk, inc_y);
    return;
  }
  for (uint64_t i = 0; i < n; ++i) {
    vd_chorus_update_coeffs_audio(c);
    y[i] = vd_chorus_process_sample(c, s, x[i]);
  }
}

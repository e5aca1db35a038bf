// Block processing of the chorus: vd_chorus_process.
//
// Within one block nothing changes the oscillator increment target, the gain
// targets, the smoother coefficients, the centre delay or the amount, and the
// control-rate updates that the per-sample step repeats find nothing flagged.
// So when a block starts in the usual steady state, the block loops below
// keep every value in locals and leave out work whose result is known in
// advance.  They produce the same bits as the per-sample steps
// (vd_chorus_update_coeffs_audio, then vd_chorus_process_sample), because:
// - the increment smoother (time constant 0) reaches a fixed point after its
//   first step, so the limited increment is one constant for the block;
// - with the phase in [0, 1) and the increment in [0, 1), phase + increment
//   lies in [0, 2), its floor is 0 or 1, the phase stays in [0, 1), and the
//   sine's own wrap x - floor(x) leaves the phase as it is;
// - a gain smoother at its fixed point stays there;
// - the feedback delay sits on its target and is never smoothed again;
// - a delay line of at most 2^24 samples allows the plain split of the
//   feedforward delay (vd_comb_split_ff_short).
// The four-lane loop adds conditions of its own (vd_chorus_block_x4_ok).  Any
// other state takes the per-sample steps as they are.
#pragma once

#include <stdint.h>

#include "dsp/chorus_steps.h"
#include "dsp/comb.h"
#include "dsp/delay_line.h"
#include "dsp/fast_math.h"
#include "dsp/fast_math_x4.h"
#include "dsp/one_pole.h"

// Everything the block loops read from the chorus, and write back after it.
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

inline void vd_chorus_block_end(vd_chorus_coeffs* c, vd_chorus_state* s, const vd_chorus_block* b) {
  vd_comb_coeffs* comb = &c->comb;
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
inline vd_float4 vd_chorus_block_phases_x4(float phase, float inc) {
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

// Feedforward delay targets of the next four samples; advances the phase.
inline vd_float4 vd_chorus_block_targets_x4(float* phase, float inc, float amount, float delay) {
  const vd_float4 p = vd_chorus_block_phases_x4(*phase, inc);
  *phase = p[3];
  const vd_float4 m = vd_sin_2pi_wrapped_x4(p);
  return m * vd_float4_splat(amount) + vd_float4_splat(delay);
}

// Block loop one sample at a time, with the gains gliding or settled.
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
  auto sample = [&](float target, float xi) __attribute__((always_inline))->float {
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
    const float v = vd_comb_finite(r * g + xi);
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

// Shortest and longest feedforward delay, in samples, of the four-lane loop:
// then the two feedforward reads of a group of four samples and its two
// feedback reads (feedback delay in the same range) only see slots written
// before the group, and the group's four writes touch none of them.
constexpr float vd_chorus_x4_delay_min = 4.0f;
constexpr uint64_t vd_chorus_x4_margin = 5;

// Conditions of the four-lane loop, checked once per block, on top of those
// of vd_chorus_block_begin and settled gains:
// - the delay smoother's coefficient lies in [0, 1 - 2^-20]: then each step
//   (y - T) x c + T, rounded, lies between y and the target T, and so does a
//   snap onto T;
// - every target m x amount + delay has |m| <= 2 (the cubic stays within
//   about 1.6), so all targets lie in [delay - 2|amount|, delay + 2|amount|]
//   after rounding, and with the smoothed delay the whole block stays in
//   [lo, hi];
// - lo x fs is at least 4 samples and hi x fs below len - 5: rounding is
//   monotonic, so every feedforward delay of the block, in samples, is a
//   positive value below len that needs no clamp, and the reads of a group
//   do not meet its writes;
// - the feedback delay is in the same range;
// - the stored feedforward split is the split of the smoothed delay, so that
//   smoothing a delay that already equals its target (which only returns
//   the target) and splitting it again changes nothing.
inline bool vd_chorus_block_x4_ok(const vd_chorus_block* b) {
  if (!(b->ff_coeff >= 0.0f && b->ff_coeff <= 0.99999905f)) return false;
  if (!(b->fs > 0.0f)) return false;
  const float spread = vd_abs(b->amount) * 2.0f;
  const float t_lo = b->delay - spread;
  const float t_hi = b->delay + spread;
  const float lo = b->ff_y < t_lo ? b->ff_y : t_lo;
  const float hi = b->ff_y > t_hi ? b->ff_y : t_hi;
  if (b->len < 2 * vd_chorus_x4_margin) return false;
  const float hi_limit = static_cast<float>(b->len - vd_chorus_x4_margin);
  if (!(lo > 0.0f && lo * b->fs >= vd_chorus_x4_delay_min && hi * b->fs < hi_limit)) return false;
  if (b->fb_int < static_cast<uint64_t>(vd_chorus_x4_delay_min) ||
      b->fb_int >= b->len - vd_chorus_x4_margin)
    return false;
  const vd_comb_split d = vd_comb_split_ff_short(b->ff_y, b->fs, b->len, b->len_f);
  return d.whole == b->ff_int && vd_float_bits(d.frac) == vd_float_bits(b->ff_frac);
}

typedef int32_t vd_int4 __attribute__((vector_size(16)));

// vd_comb_finite on each lane.
inline vd_float4 vd_comb_finite_x4(vd_float4 v) {
  const vd_uint4 abs_bits = vd_float4_bits(v) & vd_uint4_splat(~vd_sign_mask);
  const vd_int4 keep = vd_float4_from_bits(abs_bits) <= vd_float4_splat(vd_float_max);
  return vd_float4_from_bits(vd_float4_bits(v) & __builtin_bit_cast(vd_uint4, keep));
}

// Whether all four lanes are all ones (true comparisons), without taking
// them apart.
inline bool vd_int4_all_set(vd_int4 m) {
  const vd_int4 half = m & __builtin_shufflevector(m, m, 2, 3, 0, 1);
  const vd_int4 all = half & __builtin_shufflevector(half, half, 1, 0, 3, 2);
  return all[0] == -1;
}

// Whether the four lanes hold the same value, without taking them apart.
inline bool vd_int4_all_equal(vd_int4 v) {
  const vd_int4 diff = v ^ __builtin_shufflevector(v, v, 0, 0, 0, 0);
  const vd_int4 half = diff | __builtin_shufflevector(diff, diff, 2, 3, 0, 1);
  const vd_int4 all = half | __builtin_shufflevector(half, half, 1, 0, 3, 2);
  return all[0] == 0;
}

// Four-lane block loop for settled gains, as a three-stage pipeline over
// groups of four samples: while the comb filter runs over group k, the delay
// smoother runs over group k + 1 and the oscillator and sine over group
// k + 2.  Only the phase and the delay smoother stay one sample at a time;
// the sine, the delay split, both reads and the mix of each group go four
// lanes at once.  n is at least 8.
inline void vd_chorus_block_run_x4(vd_chorus_block* blk, const float* x, float* y, uint64_t n) {
  float phase = blk->phase;
  const float inc = blk->inc;
  const float amount = blk->amount;
  const float delay = blk->delay;
  float ff_y = blk->ff_y;
  const float ff_coeff = blk->ff_coeff;
  const float ff_thresh_sq = blk->ff_thresh_sq;
  const vd_float4 fs = vd_float4_splat(blk->fs);
  const uint64_t len = blk->len;
  float* const buf = blk->buf;
  uint64_t idx = blk->idx;
  const vd_float4 b = vd_float4_splat(blk->gain[0]);
  const vd_float4 f = vd_float4_splat(blk->gain[1]);
  const vd_float4 g = vd_float4_splat(blk->gain[2]);
  const vd_float4 fb_frac = vd_float4_splat(blk->fb_frac);
  uint64_t fb_i0 = idx < blk->fb_int ? idx + len - blk->fb_int : idx - blk->fb_int;

  // Stage 2: the delay smoother over four targets, then their split.
  struct split_x4 {
    vd_int4 whole;
    vd_float4 frac;
  };
  auto smooth = [&](float target) __attribute__((always_inline))->float {
    ff_y = vd_one_pole_step_sticky(ff_coeff, ff_thresh_sq, ff_y, target);
    return ff_y;
  };
  // When the targets move by less than the snap distance per sample (slow
  // rates), every step snaps onto its target.  Then the step of each sample
  // starts from the previous target, and all four steps can be tried at
  // once: if all four snap, the results are the four targets, exactly as one
  // step after the other would give.  Otherwise the four steps run in order.
  const vd_float4 ff_coeff4 = vd_float4_splat(ff_coeff);
  const vd_float4 ff_thresh_sq4 = vd_float4_splat(ff_thresh_sq);
  bool try_snap = true;
  //
  // The phase steps of the group after (stage 1) are interleaved with the
  // smoother steps, so that the two one-sample-at-a-time chains sit side by
  // side; they go to *next_phases (the last one also to *next_phase, kept
  // as a scalar so that the phase chain never goes through a vector) and
  // count only if that group exists.
  auto smooth_x4 = [&](vd_float4 t, vd_float4 * next_phases, float* next_phase)
                       __attribute__((always_inline))
                           ->split_x4 {
    vd_float4 s;
    bool snapped = false;
    if (try_snap) {
      // {ff_y, t0, t1, t2}, in two single-instruction shuffles.
      const vd_float4 y_t0 = __builtin_shufflevector(vd_float4_splat(ff_y), t, 0, 0, 4, 4);
      const vd_float4 from = __builtin_shufflevector(y_t0, t, 0, 2, 5, 6);
      const vd_float4 e = (from - t) * ff_coeff4 + t;
      const vd_float4 dist = e - t;
      snapped = vd_int4_all_set(dist * dist <= ff_thresh_sq4);
    }
    if (snapped) {
      s = t;
      ff_y = t[3];
      *next_phases = vd_chorus_block_phases_x4(phase, inc);
      *next_phase = (*next_phases)[3];
    } else {
      // The plain sums first (see vd_chorus_block_phases_x4), each next to
      // one smoother step; the wrapping steps only when a sum reaches 1.
      const float s0 = smooth(t[0]);
      const float q0 = phase + inc;
      const float s1 = smooth(t[1]);
      const float q1 = q0 + inc;
      const float s2 = smooth(t[2]);
      const float q2 = q1 + inc;
      const float s3 = smooth(t[3]);
      const float q3 = q2 + inc;
      if (__builtin_expect(q3 < 1.0f, 1)) {
        *next_phases = vd_float4{q0, q1, q2, q3};
        *next_phase = q3;
      } else {
        *next_phases = vd_chorus_block_phases_x4(phase, inc);
        *next_phase = (*next_phases)[3];
      }
      s = vd_float4{s0, s1, s2, s3};
      // Try the four at once again once a step snaps.
      try_snap = ff_y == t[3];
    }
    const vd_float4 d = s * fs;
    const vd_int4 whole = __builtin_convertvector(d, vd_int4);
    return {whole, d - __builtin_convertvector(whole, vd_float4)};
  };
  // Stage 1: the feedforward delay targets for four phases.
  auto targets_of = [&](vd_float4 p) __attribute__((always_inline))->vd_float4 {
    return vd_sin_2pi_wrapped_x4(p) * vd_float4_splat(amount) + vd_float4_splat(delay);
  };

  // Stage 3: four samples through the comb filter.  The delays of the four
  // samples reach back at least 4 samples, so all reads of the group see
  // slots written before it and the four writes can go as one.
  auto gather = [&](uint64_t s0) __attribute__((always_inline))->vd_float4 {
    const uint64_t s1 = vd_delay_line_next_idx(s0, len);
    const uint64_t s2 = vd_delay_line_next_idx(s1, len);
    const uint64_t s3 = vd_delay_line_next_idx(s2, len);
    return vd_float4{buf[s0], buf[s1], buf[s2], buf[s3]};
  };
  auto ff_slot = [&](uint64_t write, int32_t d) __attribute__((always_inline))->uint64_t {
    const uint64_t i0 = write + len - static_cast<uint64_t>(d);
    return i0 >= len ? i0 - len : i0;
  };
  auto prev_slot = [&](uint64_t s0) __attribute__((always_inline))->uint64_t {
    return (s0 == 0 ? len : s0) - 1u;
  };
  auto comb_x4 = [&](const float* xi, float* yi, const split_x4& d) __attribute__((always_inline)) {
    // Feedback reads: slots fb_i0 .. fb_i0 + 3 and the slot before each.
    vd_float4 r0;
    vd_float4 r1;
    if (__builtin_expect(fb_i0 >= 1u && fb_i0 + 4u <= len, 1)) {
      r0 = vd_float4_load(buf + fb_i0);
      r1 = vd_float4_load(buf + fb_i0 - 1u);
    } else {
      r0 = gather(fb_i0);
      r1 = gather(prev_slot(fb_i0));
    }
    fb_i0 = fb_i0 + 4u >= len ? fb_i0 + 4u - len : fb_i0 + 4u;
    const vd_float4 r = r0 + (r1 - r0) * fb_frac;
    const vd_float4 v = vd_comb_finite_x4(r * g + vd_float4_load(xi));
    // Writes to the slots after idx, then the feedforward reads.
    vd_float4 u0;
    vd_float4 u1;
    const int32_t d0 = d.whole[0];
    const bool same_delay = vd_int4_all_equal(d.whole);
    if (__builtin_expect(idx + 4u < len && same_delay, 1)) {
      // No wrap of the writes, and one delay for all four samples: the reads
      // are four consecutive slots (and the four before them) unless they
      // wrap themselves.
      vd_float4_store(buf + idx + 1u, v);
      const uint64_t a0 = ff_slot(idx + 1u, d0);
      idx += 4u;
      if (__builtin_expect(a0 >= 1u && a0 + 4u <= len, 1)) {
        u0 = vd_float4_load(buf + a0);
        u1 = vd_float4_load(buf + a0 - 1u);
      } else {
        u0 = gather(a0);
        u1 = gather(prev_slot(a0));
      }
    } else {
      const uint64_t w0s = vd_delay_line_next_idx(idx, len);
      const uint64_t w1s = vd_delay_line_next_idx(w0s, len);
      const uint64_t w2s = vd_delay_line_next_idx(w1s, len);
      const uint64_t w3s = vd_delay_line_next_idx(w2s, len);
      buf[w0s] = v[0];
      buf[w1s] = v[1];
      buf[w2s] = v[2];
      buf[w3s] = v[3];
      idx = w3s;
      const uint64_t a0 = ff_slot(w0s, d.whole[0]);
      const uint64_t a1 = ff_slot(w1s, d.whole[1]);
      const uint64_t a2 = ff_slot(w2s, d.whole[2]);
      const uint64_t a3 = ff_slot(w3s, d.whole[3]);
      u0 = vd_float4{buf[a0], buf[a1], buf[a2], buf[a3]};
      u1 =
          vd_float4{buf[prev_slot(a0)], buf[prev_slot(a1)], buf[prev_slot(a2)], buf[prev_slot(a3)]};
    }
    const vd_float4 w = u0 + (u1 - u0) * d.frac;
    vd_float4_store(yi, w * f + b * v);
  };

  const uint64_t groups = n / 4u;
  vd_float4 phases;
  float next_phase;
  split_x4 split =
      smooth_x4(vd_chorus_block_targets_x4(&phase, inc, amount, delay), &phases, &next_phase);
  phase = next_phase;  // groups >= 2
  vd_float4 targets = targets_of(phases);
  float last_target = targets[3];
  uint64_t i = 0;
  for (uint64_t k = 0; k < groups; ++k, i += 4) {
    const split_x4 cur = split;
    if (k + 1u < groups) {
      split = smooth_x4(targets, &phases, &next_phase);
      last_target = targets[3];
      if (k + 2u < groups) {
        phase = next_phase;
        targets = targets_of(phases);
      }
    }
    comb_x4(x + i, y + i, cur);
  }
  uint64_t ff_int = static_cast<uint64_t>(split.whole[3]);
  float ff_frac = split.frac[3];

  blk->phase = phase;
  blk->delay_ff = last_target;
  blk->ff_y = ff_y;
  blk->ff_int = ff_int;
  blk->ff_frac = ff_frac;
  blk->idx = idx;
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
    if (!gains_settled) {
      vd_chorus_block_run<true>(&blk, x, y, n);
    } else if (n >= 8 && vd_chorus_block_x4_ok(&blk)) {
      const uint64_t head = n & ~uint64_t{3};
      vd_chorus_block_run_x4(&blk, x, y, head);
      if (head < n) vd_chorus_block_run<false>(&blk, x + head, y + head, n - head);
    } else {
      vd_chorus_block_run<false>(&blk, x, y, n);
    }
    vd_chorus_block_end(c, s, &blk);
    return;
  }
  for (uint64_t i = 0; i < n; ++i) {
    vd_chorus_update_coeffs_audio(c);
    y[i] = vd_chorus_process_sample(c, s, x[i]);
  }
}

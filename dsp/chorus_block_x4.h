// The four-lane block loop (see chorus_block.h), for settled gains, as a
// three-stage pipeline over groups of four samples: while the comb filter
// runs over group k (stage 3), the delay smoother runs over group k + 1
// (stage 2) and the oscillator and sine over group k + 3 (stage 1; the sine
// of group k + 2 is already done and waits).  Only the phase and the delay
// smoother stay one sample at a time; the sine, the delay split, both reads
// and the mix of each group go four lanes at once.  The pipeline does not
// drain into the next block: the loop leaves the targets of that block's
// first two groups in the chorus (vd_chorus_x4_ahead).
#pragma once

#include <stdint.h>

#include "dsp/chorus_block_record.h"
#include "dsp/comb.h"
#include "dsp/delay_line.h"
#include "dsp/fast_math.h"
#include "dsp/fast_math_x4.h"
#include "dsp/one_pole.h"

// Shortest and longest feedforward delay, in samples, of the four-lane loop:
// then the two feedforward reads of a group of four samples and its two
// feedback reads (feedback delay in the same range) only see slots written
// before the group, and the group's four writes touch none of them.
constexpr float vd_chorus_x4_delay_min = 4.0f;
constexpr uint64_t vd_chorus_x4_margin = 5;

// Conditions of a loop over groups of lanes, checked once per block, on top
// of those of vd_chorus_block_begin and settled gains, for feedforward and
// feedback delays from delay_min samples to below len - margin:
// - the delay smoother's coefficient lies in [0, 1 - 2^-20]: then each step
//   (y - T) x c + T, rounded, lies between y and the target T, and so does a
//   snap onto T;
// - every target m x amount + delay has |m| <= 1 (vd_sin_2pi_wrapped stays
//   within [-1, 1] for every float phase in [0, 1], checked exhaustively),
//   so with rounding monotonic all targets lie in
//   [delay - |amount|, delay + |amount|]; the bound below allows 1.125
//   |amount|, and with the smoothed delay the whole block stays in
//   [lo, hi];
// - lo x fs is at least delay_min samples and hi x fs below len - margin:
//   rounding is monotonic, so every feedforward delay of the block, in
//   samples, is a positive value below len that needs no clamp, and the
//   reads of a group do not meet its writes;
// - the feedback delay is in the same range;
// - the stored feedforward split is the split of the smoothed delay, so that
//   smoothing a delay that already equals its target (which only returns
//   the target) and splitting it again changes nothing.
inline bool vd_chorus_block_lanes_ok(const vd_chorus_block* b, float delay_min, uint64_t margin) {
  if (!(b->ff_coeff >= 0.0f && b->ff_coeff <= 0.99999905f)) return false;
  if (!(b->fs > 0.0f)) return false;
  const float spread = vd_abs(b->amount) * 1.125f;
  const float t_lo = b->delay - spread;
  const float t_hi = b->delay + spread;
  const float lo = b->ff_y < t_lo ? b->ff_y : t_lo;
  const float hi = b->ff_y > t_hi ? b->ff_y : t_hi;
  if (b->len < 2 * margin) return false;
  const float hi_limit = static_cast<float>(b->len - margin);
  if (!(lo > 0.0f && lo * b->fs >= delay_min && hi * b->fs < hi_limit)) return false;
  if (b->fb_int < static_cast<uint64_t>(delay_min) || b->fb_int >= b->len - margin) return false;
  const vd_comb_split d = vd_comb_split_ff_short(b->ff_y, b->fs, b->len, b->len_f);
  return d.whole == b->ff_int && vd_float_bits(d.frac) == vd_float_bits(b->ff_frac);
}

// The conditions of the four-lane loop.
inline bool vd_chorus_block_x4_ok(const vd_chorus_block* b) {
  return vd_chorus_block_lanes_ok(b, vd_chorus_x4_delay_min, vd_chorus_x4_margin);
}

typedef int32_t vd_int4 __attribute__((vector_size(16)));

// vd_comb_finite on each lane.
VD_ALWAYS_INLINE vd_float4 vd_comb_finite_x4(vd_float4 v) {
  const vd_uint4 abs_bits = vd_float4_bits(v) & vd_uint4_splat(~vd_sign_mask);
  const vd_int4 keep = vd_float4_from_bits(abs_bits) <= vd_float4_splat(vd_float_max);
  return vd_float4_from_bits(vd_float4_bits(v) & __builtin_bit_cast(vd_uint4, keep));
}

// Whether all four lanes are all ones (true comparisons), without taking
// them apart: on x86 the sign bits of the four lanes in one instruction.
VD_ALWAYS_INLINE bool vd_int4_all_set(vd_int4 m) {
#if defined(__SSE__)
  return __builtin_ia32_movmskps(__builtin_bit_cast(vd_float4, m)) == 0xF;
#else
  const vd_int4 half = m & __builtin_shufflevector(m, m, 2, 3, 0, 1);
  const vd_int4 all = half & __builtin_shufflevector(half, half, 1, 0, 3, 2);
  return all[0] == -1;
#endif
}

// Whether no lane is all ones (all comparisons false), the same way.
VD_ALWAYS_INLINE bool vd_int4_none_set(vd_int4 m) {
#if defined(__SSE__)
  return __builtin_ia32_movmskps(__builtin_bit_cast(vd_float4, m)) == 0;
#else
  const vd_int4 half = m | __builtin_shufflevector(m, m, 2, 3, 0, 1);
  const vd_int4 any = half | __builtin_shufflevector(half, half, 1, 0, 3, 2);
  return any[0] == 0;
#endif
}

// Whether the four lanes hold the same value, without taking them apart.
VD_ALWAYS_INLINE bool vd_int4_all_equal(vd_int4 v) {
  return vd_int4_all_set(v == __builtin_shufflevector(v, v, 0, 0, 0, 0));
}

// State of the four-lane loop.
struct vd_chorus_x4_loop {
  // Constant over the block.
  float inc;
  float amount;
  float delay;
  float ff_coeff;
  float ff_thresh_sq;
  vd_float4 ff_coeff4;
  vd_float4 ff_thresh_sq4;
  vd_float4 fs4;
  vd_float4 b4;  // the three settled gains
  vd_float4 f4;
  vd_float4 g4;
  vd_float4 fb_frac4;
  uint64_t len;
  float* buf;
  // Stage 1: the oscillator phase.
  float phase;
  // Stage 2: the smoothed feedforward delay, and whether to try the four
  // steps of a group at once.
  float ff_y;
  bool try_snap;
  // Stage 3: the write position and the feedback read's first neighbour.
  uint64_t idx;
  uint64_t fb_i0;
};

// Four feedforward delays split into whole samples and fractions.
struct vd_chorus_split_x4 {
  vd_int4 whole;
  vd_float4 frac;
};

VD_ALWAYS_INLINE vd_chorus_x4_loop vd_chorus_x4_begin(const vd_chorus_block* blk) {
  vd_chorus_x4_loop l;
  l.inc = blk->inc;
  l.amount = blk->amount;
  l.delay = blk->delay;
  l.ff_coeff = blk->ff_coeff;
  l.ff_thresh_sq = blk->ff_thresh_sq;
  l.ff_coeff4 = vd_float4_splat(blk->ff_coeff);
  l.ff_thresh_sq4 = vd_float4_splat(blk->ff_thresh_sq);
  l.fs4 = vd_float4_splat(blk->fs);
  l.b4 = vd_float4_splat(blk->gain[0]);
  l.f4 = vd_float4_splat(blk->gain[1]);
  l.g4 = vd_float4_splat(blk->gain[2]);
  l.fb_frac4 = vd_float4_splat(blk->fb_frac);
  l.len = blk->len;
  l.buf = blk->buf;
  l.phase = blk->phase;
  l.ff_y = blk->ff_y;
  l.try_snap = true;
  l.idx = blk->idx;
  l.fb_i0 = vd_chorus_block_fb_slot(blk, blk->idx);
  return l;
}

// Stage 2, one sample: the sticky delay smoother toward the target t.
VD_ALWAYS_INLINE float vd_chorus_x4_smooth_one(vd_chorus_x4_loop* l, float t) {
  l->ff_y = vd_one_pole_step_sticky(l->ff_coeff, l->ff_thresh_sq, l->ff_y, t);
  return l->ff_y;
}

// Stage 2 for the four targets t of one group, then their split, with the
// phase steps of the group two after it (stage 1) interleaved, so that the two
// one-sample-at-a-time chains sit side by side.  The phases go to
// *next_phases, the last one also to *next_phase, kept as a scalar so that
// the phase chain never goes through a vector; they count only if that
// group exists.
//
// When the targets move by less than the snap distance per sample (slow
// rates), every step snaps onto its target.  Then the step of each sample
// starts from the previous target, and all four steps can be tried at once:
// if all four snap, the results are the four targets, exactly as one step
// after the other would give.  Otherwise the four steps run in order.
VD_ALWAYS_INLINE vd_chorus_split_x4 vd_chorus_x4_smooth(vd_chorus_x4_loop* l, vd_float4 t,
                                                        vd_float4* next_phases, float* next_phase) {
  vd_float4 s;
  bool snapped = false;
  if (l->try_snap) {
    // {ff_y, t0, t1, t2}, in two single-instruction shuffles.
    const vd_float4 y_t0 = __builtin_shufflevector(vd_float4_splat(l->ff_y), t, 0, 0, 4, 4);
    const vd_float4 from = __builtin_shufflevector(y_t0, t, 0, 2, 5, 6);
    const vd_float4 e = (from - t) * l->ff_coeff4 + t;
    const vd_float4 dist = e - t;
    snapped = vd_int4_all_set(dist * dist <= l->ff_thresh_sq4);
  }
  if (snapped) {
    s = t;
    l->ff_y = t[3];
    *next_phases = vd_chorus_block_phases_x4(l->phase, l->inc);
    *next_phase = (*next_phases)[3];
  } else {
    // The plain sums first (see vd_chorus_block_phases_x4), each next to one
    // smoother step; the wrapping steps only when a sum reaches 1.
    //
    // When the targets move by more than the snap distance per sample (fast
    // rates), no step snaps.  The four steps run without the snap check, and
    // one check over the four lanes afterwards tells whether any would have
    // snapped: if none would, each sticky step returned its plain step, and
    // the plain steps are the sticky steps.  Otherwise the sticky steps run
    // again from the start of the group.
    const float y0 = l->ff_y;
    const float s0 = vd_one_pole_step(l->ff_coeff, y0, t[0]);
    const float q0 = l->phase + l->inc;
    const float s1 = vd_one_pole_step(l->ff_coeff, s0, t[1]);
    const float q1 = q0 + l->inc;
    const float s2 = vd_one_pole_step(l->ff_coeff, s1, t[2]);
    const float q2 = q1 + l->inc;
    const float s3 = vd_one_pole_step(l->ff_coeff, s2, t[3]);
    const float q3 = q2 + l->inc;
    if (__builtin_expect(q3 < 1.0f, 1)) {
      *next_phases = vd_float4{q0, q1, q2, q3};
      *next_phase = q3;
    } else {
      *next_phases = vd_chorus_block_phases_x4(l->phase, l->inc);
      *next_phase = (*next_phases)[3];
    }
    s = vd_float4{s0, s1, s2, s3};
    const vd_float4 dist = s - t;
    if (__builtin_expect(vd_int4_none_set(dist * dist <= l->ff_thresh_sq4), 1)) {
      // try_snap only picks which test runs first, never the result; after
      // a group without a snap the next one is not tried at once.
      l->ff_y = s3;
      l->try_snap = false;
    } else {
      const float r0 = vd_chorus_x4_smooth_one(l, t[0]);
      const float r1 = vd_chorus_x4_smooth_one(l, t[1]);
      const float r2 = vd_chorus_x4_smooth_one(l, t[2]);
      const float r3 = vd_chorus_x4_smooth_one(l, t[3]);
      s = vd_float4{r0, r1, r2, vd_keep_branch(r3)};
      // Try the four at once again once a step snaps.
      l->try_snap = l->ff_y == t[3];
    }
  }
  // Delays inside (4, len - 5) samples: the plain conversion is the floor.
  const vd_float4 d = s * l->fs4;
  const vd_int4 whole = __builtin_convertvector(d, vd_int4);
  return {whole, d - __builtin_convertvector(whole, vd_float4)};
}

// The four slots from s0 on, wrapping.
VD_ALWAYS_INLINE vd_float4 vd_chorus_x4_gather(const vd_chorus_x4_loop* l, uint64_t s0) {
  const uint64_t s1 = vd_delay_line_next_idx(s0, l->len);
  const uint64_t s2 = vd_delay_line_next_idx(s1, l->len);
  const uint64_t s3 = vd_delay_line_next_idx(s2, l->len);
  return vd_float4{l->buf[s0], l->buf[s1], l->buf[s2], l->buf[s3]};
}

// The four slots from s0 on blended with the four before them by f: one load
// each when they do not wrap.
VD_ALWAYS_INLINE vd_float4 vd_chorus_x4_read(const vd_chorus_x4_loop* l, uint64_t s0, vd_float4 f) {
  vd_float4 u0;
  vd_float4 u1;
  if (__builtin_expect(s0 >= 1u && s0 + 4u <= l->len, 1)) {
    u0 = vd_float4_load(l->buf + s0);
    u1 = vd_float4_load(l->buf + s0 - 1u);
  } else {
    u0 = vd_chorus_x4_gather(l, s0);
    u1 = vd_chorus_x4_gather(l, vd_delay_line_slot_before(s0, l->len));
  }
  return u0 + (u1 - u0) * f;
}

// Stage 3: four samples through the comb filter.  The delays of the four
// samples reach back at least 4 samples, so all reads of the group see slots
// written before it and the four writes can go as one.
VD_ALWAYS_INLINE void vd_chorus_x4_comb(vd_chorus_x4_loop* l, const float* x, float* y,
                                        const vd_chorus_split_x4& d) {
  const uint64_t len = l->len;
  float* const buf = l->buf;
  // Feedback reads: slots fb_i0 .. fb_i0 + 3 and the slot before each.
  const vd_float4 r = vd_chorus_x4_read(l, l->fb_i0, l->fb_frac4);
  l->fb_i0 = vd_delay_line_slot_ahead(l->fb_i0, 4u, len);
  const vd_float4 v = vd_comb_finite_x4(r * l->g4 + vd_float4_load(x));
  // Writes to the slots after idx, then the feedforward reads.
  vd_float4 w;
  if (__builtin_expect(l->idx + 4u < len && vd_int4_all_equal(d.whole), 1)) {
    // No wrap of the writes, and one delay for all four samples: the reads
    // are four consecutive slots (and the four before them).
    vd_float4_store(buf + l->idx + 1u, v);
    const uint64_t a0 =
        vd_delay_line_slot_back(l->idx + 1u, static_cast<uint64_t>(d.whole[0]), len);
    l->idx += 4u;
    w = vd_chorus_x4_read(l, a0, d.frac);
  } else {
    uint64_t a[4];
    for (int k = 0; k < 4; ++k) {
      l->idx = vd_delay_line_next_idx(l->idx, len);
      buf[l->idx] = v[k];
      a[k] = vd_delay_line_slot_back(l->idx, static_cast<uint64_t>(d.whole[k]), len);
    }
    const vd_float4 u0 = vd_float4{buf[a[0]], buf[a[1]], buf[a[2]], buf[a[3]]};
    const vd_float4 u1 = vd_float4{
        buf[vd_delay_line_slot_before(a[0], len)], buf[vd_delay_line_slot_before(a[1], len)],
        buf[vd_delay_line_slot_before(a[2], len)], buf[vd_delay_line_slot_before(a[3], len)]};
    w = u0 + (u1 - u0) * d.frac;
  }
  vd_float4_store(y, w * l->f4 + l->b4 * v);
}

// Leaves in *ahead the targets of the eight samples after phase.
VD_ALWAYS_INLINE void vd_chorus_x4_ahead_fill(vd_chorus_x4_ahead* ahead, float phase, float inc,
                                              float amount, float delay) {
  ahead->key = vd_chorus_target_key_of(phase, inc, amount, delay);
  vd_float4_store(ahead->target, vd_chorus_block_targets_x4(&phase, inc, amount, delay));
  vd_float4_store(ahead->target + 4, vd_chorus_block_targets_x4(&phase, inc, amount, delay));
  ahead->phase_after = phase;
  ahead->more = false;
}

// n samples, n at least 8 and a multiple of 4.  The sine of a group runs
// two groups ahead of its smoother steps: the chain from the phase through
// the sine to the snap check of the smoother is longer than the time of one
// group, and with a lead of one group the processor's reorder window did not
// hide it (engine_vs_floor 2.29 / 1.45 at 1 Hz / 20 Hz; with a lead of two
// 2.21 / 1.37, of three 2.28 / 1.39).
//
// The targets of the first two groups come from *ahead when it was left for
// this phase, increment, amount and centre delay, and the loop leaves the
// targets of the next block's first two groups there: the smoother chain of
// the next block then starts at once instead of behind the phase steps and
// the sine of its first group (at 20 Hz, where that chain is the floor, its
// start had been held up by about 50 cycles per call).
inline void vd_chorus_block_run_x4(vd_chorus_block* blk, vd_chorus_x4_ahead* ahead, const float* x,
                                   float* y, uint64_t n) {
  vd_chorus_x4_loop l = vd_chorus_x4_begin(blk);
  const uint64_t groups = n / 4u;
  vd_float4 phases;
  float next_phase;
  vd_float4 t0;
  vd_float4 t1;  // groups >= 2
  if (vd_chorus_target_key_is(ahead->key, l.phase, l.inc, l.amount, l.delay)) {
    t0 = vd_float4_load(ahead->target);
    t1 = vd_float4_load(ahead->target + 4);
    l.phase = ahead->phase_after;
  } else {
    t0 = vd_chorus_block_targets_x4(&l.phase, l.inc, l.amount, l.delay);
    t1 = vd_chorus_block_targets_x4(&l.phase, l.inc, l.amount, l.delay);
  }
  vd_float4 t2 = t1;
  vd_chorus_split_x4 split = vd_chorus_x4_smooth(&l, t0, &phases, &next_phase);
  float last_target = t0[3];
  if (groups > 2u) {
    l.phase = next_phase;
    t2 = vd_chorus_block_targets_of_x4(phases, l.amount, l.delay);
  }
  // Every group but the last three runs all three stages without a check;
  // the last three drop the stages whose groups do not exist.  With the two
  // checks in every group a block of 64 ran 133 instructions more and took
  // 6 ns more at 1 Hz (engine_vs_floor 2.29 against 2.24; 20 Hz the same).
  uint64_t k = 0;
  for (; k + 3u < groups; ++k) {
    const vd_chorus_split_x4 cur = split;
    split = vd_chorus_x4_smooth(&l, t1, &phases, &next_phase);
    last_target = t1[3];
    t1 = t2;
    l.phase = next_phase;
    t2 = vd_chorus_block_targets_of_x4(phases, l.amount, l.delay);
    vd_chorus_x4_comb(&l, x + 4u * k, y + 4u * k, cur);
  }
  // l.phase is the phase after the block: stage 1 of the next block's first
  // two groups, while the comb filter finishes this one.
  vd_chorus_x4_ahead_fill(ahead, l.phase, l.inc, l.amount, l.delay);
  for (; k < groups; ++k) {
    const vd_chorus_split_x4 cur = split;
    if (k + 1u < groups) {
      split = vd_chorus_x4_smooth(&l, t1, &phases, &next_phase);
      last_target = t1[3];
      t1 = t2;
    }
    vd_chorus_x4_comb(&l, x + 4u * k, y + 4u * k, cur);
  }
  blk->phase = l.phase;
  blk->delay_ff = last_target;
  blk->ff_y = l.ff_y;
  blk->ff_int = static_cast<uint64_t>(split.whole[3]);
  blk->ff_frac = split.frac[3];
  blk->idx = l.idx;
}

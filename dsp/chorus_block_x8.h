// The eight-lane block loop for slow rates (see chorus_block.h), for the
// AVX2 build only: every function here is built for AVX2 and inlined into
// the one function that runs it (engine/engine_slow.cpp), in a translation
// unit of its own, so that neither its code nor its registers touch the
// four-lane loop.
//
// At slow rates the targets of the delay smoother move by less than the snap
// distance per sample, every smoother step snaps onto its target and the
// smoother no longer forms a chain: the loop is bound by the number of its
// instructions.  Eight lanes halve the vector work per sample of the
// four-lane loop (the sine, the snap test, the split, both reads and the
// mix), and the eight phases of a group are guessed at once and checked
// (vd_chorus_x8_phases), so that no chain of one addition per sample is
// left.  The sine of a group runs two groups ahead of its smoother steps.  A
// group whose steps do not all snap runs them one after the other, so the
// loop gives the bits of the per-sample steps at any rate; it is only slower
// there.
#pragma once

#include <stdint.h>

#include "dsp/chorus_block_record.h"
#include "dsp/chorus_block_x4.h"
#include "dsp/comb.h"
#include "dsp/delay_line.h"
#include "dsp/fast_math.h"
#include "dsp/one_pole.h"

#define VD_AVX2_INLINE __attribute__((always_inline, target("avx2"))) inline

typedef float vd_float8 __attribute__((vector_size(32)));
typedef uint32_t vd_uint8 __attribute__((vector_size(32)));
typedef int32_t vd_int8 __attribute__((vector_size(32)));
typedef float vd_float8_unaligned __attribute__((vector_size(32), aligned(4), may_alias));

// Shortest feedforward and feedback delay, in samples, of the eight-lane
// loop, and its margin below the line's length: as for the four-lane loop
// (vd_chorus_x4_delay_min), the reads of a group of eight only see slots
// written before the group.
constexpr float vd_chorus_x8_delay_min = 8.0f;
constexpr uint64_t vd_chorus_x8_margin = 9;

// The conditions of the four-lane loop, with the delay range of the
// eight-lane loop.
inline bool vd_chorus_block_x8_ok(const vd_chorus_block* b) {
  return vd_chorus_block_lanes_ok(b, vd_chorus_x8_delay_min, vd_chorus_x8_margin);
}

VD_AVX2_INLINE vd_float8 vd_float8_splat(float v) { return vd_float8{v, v, v, v, v, v, v, v}; }
VD_AVX2_INLINE vd_float8 vd_float8_load(const float* p) {
  return *reinterpret_cast<const vd_float8_unaligned*>(p);
}
VD_AVX2_INLINE void vd_float8_store(float* p, vd_float8 v) {
  *reinterpret_cast<vd_float8_unaligned*>(p) = v;
}
VD_AVX2_INLINE int vd_int8_mask(vd_int8 m) {
  return __builtin_ia32_movmskps256(__builtin_bit_cast(vd_float8, m));
}

// vd_sin_2pi_wrapped_x4 on eight lanes: the same operations in the same order.
VD_AVX2_INLINE vd_float8 vd_sin_2pi_wrapped_x8(vd_float8 x) {
  const vd_float8 one = vd_float8_splat(1.0f);
  const vd_float8 half_pi = vd_float8_splat(vd_float_from_bits(0x3FC90FDBu));
  const vd_float8 c1 = vd_float8_splat(vd_float_from_bits(0x3DE2CB8Fu));
  const vd_float8 c0 = vd_float8_splat(vd_float_from_bits(0xBD6B0CE4u));
  const vd_uint8 sign = vd_uint8{vd_sign_mask, vd_sign_mask, vd_sign_mask, vd_sign_mask,
                                 vd_sign_mask, vd_sign_mask, vd_sign_mask, vd_sign_mask};
  const vd_float8 h = (x + x) - one;
  const vd_uint8 hb = __builtin_bit_cast(vd_uint8, h);
  const vd_uint8 flip = ~hb & sign;
  const vd_float8 ah = __builtin_bit_cast(vd_float8, hb & ~sign);
  const vd_float8 a =
      __builtin_bit_cast(vd_float8, __builtin_bit_cast(vd_uint8, (ah + ah) - one) & ~sign);
  const vd_float8 t = half_pi - a * half_pi;
  const vd_float8 p = (c0 - t * c1) * (t * t) + t;
  return __builtin_bit_cast(vd_float8, __builtin_bit_cast(vd_uint8, p) ^ flip);
}

// vd_comb_finite on each lane.
VD_AVX2_INLINE vd_float8 vd_comb_finite_x8(vd_float8 v) {
  const vd_uint8 bits = __builtin_bit_cast(vd_uint8, v);
  const vd_uint8 abs_mask = vd_uint8{~vd_sign_mask, ~vd_sign_mask, ~vd_sign_mask, ~vd_sign_mask,
                                     ~vd_sign_mask, ~vd_sign_mask, ~vd_sign_mask, ~vd_sign_mask};
  const vd_int8 keep =
      __builtin_bit_cast(vd_float8, bits & abs_mask) <= vd_float8_splat(vd_float_max);
  return __builtin_bit_cast(vd_float8, bits & __builtin_bit_cast(vd_uint8, keep));
}

// The next eight phases after phase, as vd_chorus_block_phases_x4 gives four.
VD_AVX2_INLINE vd_float8 vd_chorus_block_phases_x8(float phase, float inc) {
  const float q0 = phase + inc;
  const float q1 = q0 + inc;
  const float q2 = q1 + inc;
  const float q3 = q2 + inc;
  const float q4 = q3 + inc;
  const float q5 = q4 + inc;
  const float q6 = q5 + inc;
  const float q7 = q6 + inc;
  if (__builtin_expect(q7 < 1.0f, 1)) return vd_float8{q0, q1, q2, q3, q4, q5, q6, q7};
  const float p0 = vd_chorus_block_phase(phase, inc);
  const float p1 = vd_chorus_block_phase(p0, inc);
  const float p2 = vd_chorus_block_phase(p1, inc);
  const float p3 = vd_chorus_block_phase(p2, inc);
  const float p4 = vd_chorus_block_phase(p3, inc);
  const float p5 = vd_chorus_block_phase(p4, inc);
  const float p6 = vd_chorus_block_phase(p5, inc);
  const float p7 = vd_chorus_block_phase(p6, inc);
  return vd_float8{p0, p1, p2, p3, p4, p5, p6, vd_keep_branch(p7)};
}

// The phases of a group as offsets from the phase before it (see
// vd_chorus_x8_phases): r, 2r, ..., 8r, and 0, r, ..., 7r, where r is what
// one step adds in the phase's binade; last is 8r in every lane.
struct vd_chorus_x8_offsets {
  vd_float8 after;
  vd_float8 before;
  vd_float8 last;
};

// The offsets for the step r.
VD_AVX2_INLINE vd_chorus_x8_offsets vd_chorus_x8_offsets_of(float r) {
  const vd_float8 r8 = vd_float8_splat(r);
  const vd_float8 after = r8 * vd_float8{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
  const vd_float8 before = r8 * vd_float8{0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
  return {after, before, __builtin_shufflevector(after, after, 7, 7, 7, 7, 7, 7, 7, 7)};
}

// State of the eight-lane loop.
struct vd_chorus_x8_loop {
  vd_float8 phase8;  // the phase in every lane
  vd_float8 inc8;
  vd_chorus_x8_offsets offsets;
  float inc;
  float amount;
  float delay;
  float ff_coeff;
  float ff_thresh_sq;
  vd_float8 ff_coeff8;
  vd_float8 ff_thresh_sq8;
  vd_float8 fs8;
  vd_float8 b8;  // the three settled gains
  vd_float8 f8;
  vd_float8 g8;
  vd_float8 fb_frac8;
  uint64_t len;
  float* buf;
  float ff_y;
  uint64_t idx;
  uint64_t fb_i0;  // the feedback read's first neighbour
};

// Eight feedforward delays split into whole samples and fractions.
struct vd_chorus_split_x8 {
  vd_int8 whole;
  vd_float8 frac;
};

VD_AVX2_INLINE vd_chorus_x8_loop vd_chorus_x8_begin(const vd_chorus_block* blk) {
  vd_chorus_x8_loop l;
  l.inc = blk->inc;
  l.amount = blk->amount;
  l.delay = blk->delay;
  l.ff_coeff = blk->ff_coeff;
  l.ff_thresh_sq = blk->ff_thresh_sq;
  l.ff_coeff8 = vd_float8_splat(blk->ff_coeff);
  l.ff_thresh_sq8 = vd_float8_splat(blk->ff_thresh_sq);
  l.fs8 = vd_float8_splat(blk->fs);
  l.b8 = vd_float8_splat(blk->gain[0]);
  l.f8 = vd_float8_splat(blk->gain[1]);
  l.g8 = vd_float8_splat(blk->gain[2]);
  l.fb_frac8 = vd_float8_splat(blk->fb_frac);
  l.len = blk->len;
  l.buf = blk->buf;
  l.phase8 = vd_float8_splat(blk->phase);
  l.inc8 = vd_float8_splat(blk->inc);
  l.offsets = vd_chorus_x8_offsets_of((blk->phase + blk->inc) - blk->phase);
  l.ff_y = blk->ff_y;
  l.idx = blk->idx;
  l.fb_i0 = vd_chorus_block_fb_slot(blk, blk->idx);
  return l;
}

// The next eight phases, as vd_chorus_block_phases_x8 gives them, without
// its chain of eight dependent additions: while the phase stays in one
// binade and does not wrap, every step adds the same r (the increment
// rounded to the binade's spacing; the phase is on that spacing, so the sum
// is rounded the same way whatever the phase, unless the increment lies
// exactly half-way), and phase + r, phase + 2r, ... are the phases.  The
// guess is checked exactly: each lane's step, phase + inc from the lane
// before it, must give the lane's bits, and the last lane must stay below 1
// (no wrap).  Lane 0's step starts from the true phase, so by induction the
// eight lanes are the eight steps.  A group that fails the check (a new
// binade, a wrap, a half-way increment) runs the steps one after the other
// and takes r from its last step.  The loop-carried chain is one addition
// per group instead of eight: engineProcess at 1 Hz took 117 instead of 142
// ns for 64 samples, 1.39 instead of 1.89 ns a sample over blocks of 4096.
VD_AVX2_INLINE vd_float8 vd_chorus_x8_phases(vd_chorus_x8_loop* l) {
  const vd_float8 guess = l->phase8 + l->offsets.after;
  const vd_float8 steps = (l->phase8 + l->offsets.before) + l->inc8;
  const vd_int8 same = __builtin_bit_cast(vd_int8, guess) == __builtin_bit_cast(vd_int8, steps);
  const vd_int8 below = guess < vd_float8_splat(1.0f);
  if (__builtin_expect(vd_int8_mask(same & below) == 0xFF, 1)) {
    l->phase8 = l->phase8 + l->offsets.last;
    return guess;
  }
  const vd_float8 p = vd_chorus_block_phases_x8(l->phase8[0], l->inc);
  l->offsets = vd_chorus_x8_offsets_of(p[7] - p[6]);
  l->phase8 = __builtin_shufflevector(p, p, 7, 7, 7, 7, 7, 7, 7, 7);
  return p;
}

// Feedforward delay targets of the next eight samples; advances the phase.
VD_AVX2_INLINE vd_float8 vd_chorus_x8_targets(vd_chorus_x8_loop* l) {
  const vd_float8 p = vd_chorus_x8_phases(l);
  // vd_chorus_delay_target_of, written out: the template would be built
  // for eight lanes outside the AVX2 build.
  return vd_sin_2pi_wrapped_x8(p) * vd_float8_splat(l->amount) + vd_float8_splat(l->delay);
}

// The delay smoother over the eight targets t of one group, then the split.
// If the step of every sample, started from the previous target, snaps, the
// results are the eight targets, exactly as one step after the other gives;
// otherwise the eight sticky steps run in order.
VD_AVX2_INLINE vd_chorus_split_x8 vd_chorus_x8_smooth(vd_chorus_x8_loop* l, vd_float8 t) {
  const vd_float8 from =
      __builtin_shufflevector(t, vd_float8_splat(l->ff_y), 8, 0, 1, 2, 3, 4, 5, 6);
  const vd_float8 dist = ((from - t) * l->ff_coeff8 + t) - t;
  vd_float8 s = t;
  if (__builtin_expect(vd_int8_mask(dist * dist <= l->ff_thresh_sq8) == 0xFF, 1)) {
    l->ff_y = t[7];
  } else {
    float y = l->ff_y;
    float r[8];
    for (int k = 0; k < 8; ++k) {
      y = vd_one_pole_step_sticky(l->ff_coeff, l->ff_thresh_sq, y, t[k]);
      r[k] = y;
    }
    l->ff_y = y;
    s = vd_float8_load(r);
  }
  // Delays inside (8, len - 9) samples: the plain conversion is the floor.
  const vd_float8 d = s * l->fs8;
  const vd_int8 whole = __builtin_convertvector(d, vd_int8);
  return {whole, d - __builtin_convertvector(whole, vd_float8)};
}

// The eight slots from s0 on blended with the eight before them by f: one
// load each when they do not wrap.
VD_AVX2_INLINE vd_float8 vd_chorus_x8_read(const vd_chorus_x8_loop* l, uint64_t s0, vd_float8 f) {
  const float* const buf = l->buf;
  vd_float8 u0;
  vd_float8 u1;
  if (__builtin_expect(s0 >= 1u && s0 + 8u <= l->len, 1)) {
    u0 = vd_float8_load(buf + s0);
    u1 = vd_float8_load(buf + s0 - 1u);
  } else {
    float a[8];
    float b[8];
    uint64_t s = s0;
    for (int k = 0; k < 8; ++k) {
      a[k] = buf[s];
      b[k] = buf[vd_delay_line_slot_before(s, l->len)];
      s = vd_delay_line_next_idx(s, l->len);
    }
    u0 = vd_float8_load(a);
    u1 = vd_float8_load(b);
  }
  return u0 + (u1 - u0) * f;
}

// Lanes of a where m is set, of b elsewhere.
VD_AVX2_INLINE vd_float8 vd_float8_select(vd_int8 m, vd_float8 a, vd_float8 b) {
  const vd_uint8 mu = __builtin_bit_cast(vd_uint8, m);
  return __builtin_bit_cast(
      vd_float8, (__builtin_bit_cast(vd_uint8, a) & mu) | (__builtin_bit_cast(vd_uint8, b) & ~mu));
}

// The feedforward reads of a group whose eight values were written without
// a wrap, a0 being the first lane's slot, for delays whose whole samples
// differ from the first lane's by at most one (a slowly moving delay crosses a whole sample in
// some groups): lane k reads slot a0 + k - e, e its whole samples minus the
// first lane's, and the slot before it.  Four loads and a choice per lane
// instead of sixteen single loads; false, with nothing read, when the delays
// differ by more or the slots wrap.  At 1 Hz one group in 17 crosses a whole
// sample; on the one-sample-at-a-time path such a group cost about 400
// instructions, and the loop's average went from 141 to 129 a group.
VD_AVX2_INLINE bool vd_chorus_x8_read_near(const vd_chorus_x8_loop* l, uint64_t a0,
                                           const vd_chorus_split_x8& d, vd_float8* w) {
  const vd_int8 e = d.whole - __builtin_shufflevector(d.whole, d.whole, 0, 0, 0, 0, 0, 0, 0, 0);
  const vd_int8 one = vd_int8{1, 1, 1, 1, 1, 1, 1, 1};
  const vd_uint8 e1 = __builtin_bit_cast(vd_uint8, e + one);  // 0, 1 or 2 when near
  const vd_uint8 two = vd_uint8{2, 2, 2, 2, 2, 2, 2, 2};
  if (vd_int8_mask(__builtin_bit_cast(vd_int8, e1 > two)) != 0 || a0 < 2u || a0 + 9u > l->len) {
    return false;
  }
  const float* const buf = l->buf + a0;
  const vd_float8 back2 = vd_float8_load(buf - 2);
  const vd_float8 back1 = vd_float8_load(buf - 1);
  const vd_float8 here = vd_float8_load(buf);
  const vd_float8 on1 = vd_float8_load(buf + 1);
  const vd_int8 further = e == one;  // one sample further back
  const vd_int8 nearer = e == -one;
  const vd_float8 u0 = vd_float8_select(further, back1, vd_float8_select(nearer, on1, here));
  const vd_float8 u1 = vd_float8_select(further, back2, vd_float8_select(nearer, here, back1));
  *w = u0 + (u1 - u0) * d.frac;
  return true;
}

// Eight samples through the comb filter.  The delays reach back at least 8
// samples, so all reads of the group see slots written before it and the
// eight writes can go as one.
VD_AVX2_INLINE void vd_chorus_x8_comb(vd_chorus_x8_loop* l, const float* x, float* y,
                                      const vd_chorus_split_x8& d) {
  const uint64_t len = l->len;
  float* const buf = l->buf;
  const vd_float8 r = vd_chorus_x8_read(l, l->fb_i0, l->fb_frac8);
  l->fb_i0 = vd_delay_line_slot_ahead(l->fb_i0, 8u, len);
  const vd_float8 v = vd_comb_finite_x8(r * l->g8 + vd_float8_load(x));
  const vd_int8 w0 = __builtin_shufflevector(d.whole, d.whole, 0, 0, 0, 0, 0, 0, 0, 0);
  vd_float8 w;
  bool done = false;
  if (__builtin_expect(l->idx + 8u < len, 1)) {
    // No wrap of the writes.
    vd_float8_store(buf + l->idx + 1u, v);
    const uint64_t a0 =
        vd_delay_line_slot_back(l->idx + 1u, static_cast<uint64_t>(d.whole[0]), len);
    if (__builtin_expect(vd_int8_mask(d.whole == w0) == 0xFF, 1)) {
      // One delay for all eight samples: the reads are eight consecutive
      // slots (and the eight before them).
      w = vd_chorus_x8_read(l, a0, d.frac);
      done = true;
    } else {
      done = vd_chorus_x8_read_near(l, a0, d, &w);
    }
    if (done) l->idx += 8u;
  }
  if (!done) {
    // The writes wrap or the reads are far apart: one sample after the
    // other (writing a slot twice with the same value when the stores above
    // ran).
    uint64_t a[8];
    for (int k = 0; k < 8; ++k) {
      l->idx = vd_delay_line_next_idx(l->idx, len);
      buf[l->idx] = v[k];
      a[k] = vd_delay_line_slot_back(l->idx, static_cast<uint64_t>(d.whole[k]), len);
    }
    float u0[8];
    float u1[8];
    for (int k = 0; k < 8; ++k) {
      u0[k] = buf[a[k]];
      u1[k] = buf[vd_delay_line_slot_before(a[k], len)];
    }
    const vd_float8 v0 = vd_float8_load(u0);
    w = v0 + (vd_float8_load(u1) - v0) * d.frac;
  }
  vd_float8_store(y, w * l->f8 + l->b8 * v);
}

// n samples, n at least 16 and a multiple of 8.  The sine of a group runs
// two groups ahead of its smoother steps: with the sine of the same group
// the loop took 1.3 times as long (blocks of 64 and 4096 at 1 Hz), three
// groups ahead gained nothing.  The targets of the first two groups come
// from *ahead when they were left for this block (of the first alone when
// the four-lane loop left them), and the loop leaves the next block's two
// there: at 1 Hz and block 64 about 2 % faster than leaving one.
VD_AVX2_INLINE void vd_chorus_block_run_x8(vd_chorus_block* blk, vd_chorus_x4_ahead* ahead,
                                           const float* x, float* y, uint64_t n) {
  vd_chorus_x8_loop l = vd_chorus_x8_begin(blk);
  const uint64_t groups = n / 8u;
  vd_float8 t0;
  vd_float8 t1;
  if (vd_chorus_target_key_is(ahead->key, blk->phase, l.inc, l.amount, l.delay)) {
    t0 = vd_float8_load(ahead->target);
    if (ahead->more) {
      t1 = vd_float8_load(ahead->target + 8);
      l.phase8 = vd_float8_splat(ahead->phase_after_more);
    } else {
      l.phase8 = vd_float8_splat(ahead->phase_after);
      t1 = vd_chorus_x8_targets(&l);
    }
  } else {
    t0 = vd_chorus_x8_targets(&l);
    t1 = vd_chorus_x8_targets(&l);
  }
  uint64_t k = 0;
  for (; k + 2u < groups; ++k) {
    const vd_chorus_split_x8 split = vd_chorus_x8_smooth(&l, t0);
    t0 = t1;
    t1 = vd_chorus_x8_targets(&l);
    vd_chorus_x8_comb(&l, x + 8u * k, y + 8u * k, split);
  }
  const vd_chorus_split_x8 last_but_one = vd_chorus_x8_smooth(&l, t0);
  const float phase = l.phase8[0];
  ahead->key = vd_chorus_target_key_of(phase, l.inc, l.amount, l.delay);
  vd_float8_store(ahead->target, vd_chorus_x8_targets(&l));
  ahead->phase_after = l.phase8[0];
  vd_float8_store(ahead->target + 8, vd_chorus_x8_targets(&l));
  ahead->phase_after_more = l.phase8[0];
  ahead->more = true;
  vd_chorus_x8_comb(&l, x + 8u * k, y + 8u * k, last_but_one);
  const vd_chorus_split_x8 last = vd_chorus_x8_smooth(&l, t1);
  vd_chorus_x8_comb(&l, x + 8u * k + 8u, y + 8u * k + 8u, last);
  blk->phase = phase;
  blk->delay_ff = t1[7];
  blk->ff_y = l.ff_y;
  blk->ff_int = static_cast<uint64_t>(last.whole[7]);
  blk->ff_frac = last.frac[7];
  blk->idx = l.idx;
}

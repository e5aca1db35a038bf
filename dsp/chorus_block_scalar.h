// The scalar block loop (see chorus_block.h): one sample at a time, with
// the block's values in a local record instead of the chorus's records, for
// gains that glide or that are settled.
#pragma once

#include <stdint.h>

#include "dsp/chorus_block_record.h"
#include "dsp/chorus_steps.h"
#include "dsp/comb.h"
#include "dsp/delay_line.h"
#include "dsp/fast_math.h"
#include "dsp/one_pole.h"

// State of the scalar loop: the values of the block record that it reads
// and changes, copied one by one (a stored buffer sample cannot alias them),
// and the slots of the feedback read's two neighbours, which move one slot
// with every write.
struct vd_chorus_scalar_loop {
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
  float fb_frac;
  float* buf;
  uint64_t idx;
  uint64_t fb_i0;
  uint64_t fb_i1;
  float gain[3];  // blend, feedforward, feedback
  float gain_target[3];
  float gain_coeff[3];
};

VD_ALWAYS_INLINE vd_chorus_scalar_loop vd_chorus_scalar_begin(const vd_chorus_block* b) {
  vd_chorus_scalar_loop l;
  l.phase = b->phase;
  l.inc = b->inc;
  l.amount = b->amount;
  l.delay = b->delay;
  l.delay_ff = b->delay_ff;
  l.ff_y = b->ff_y;
  l.ff_coeff = b->ff_coeff;
  l.ff_thresh_sq = b->ff_thresh_sq;
  l.fs = b->fs;
  l.len_f = b->len_f;
  l.len = b->len;
  l.ff_int = b->ff_int;
  l.ff_frac = b->ff_frac;
  l.fb_frac = b->fb_frac;
  l.buf = b->buf;
  l.idx = b->idx;
  l.fb_i0 = vd_chorus_block_fb_slot(b, b->idx);
  l.fb_i1 = vd_delay_line_slot_before(l.fb_i0, b->len);
  for (int k = 0; k < 3; ++k) {
    l.gain[k] = b->gain[k];
    l.gain_target[k] = b->gain_target[k];
    l.gain_coeff[k] = b->gain_coeff[k];
  }
  return l;
}

VD_ALWAYS_INLINE void vd_chorus_scalar_end(const vd_chorus_scalar_loop* l, vd_chorus_block* b) {
  b->phase = l->phase;
  b->delay_ff = l->delay_ff;
  b->ff_y = l->ff_y;
  b->ff_int = l->ff_int;
  b->ff_frac = l->ff_frac;
  b->idx = l->idx;
  for (int k = 0; k < 3; ++k) b->gain[k] = l->gain[k];
}

// One sample after its oscillator step, whose feedforward delay target is
// `target`: the gains, the feedforward delay, the comb filter.
template <bool gains_glide>
VD_ALWAYS_INLINE float vd_chorus_scalar_sample(vd_chorus_scalar_loop* l, float target, float x) {
  l->delay_ff = target;
  if constexpr (gains_glide) {
    for (int k = 0; k < 3; ++k) {
      l->gain[k] = vd_one_pole_step(l->gain_coeff[k], l->gain[k], l->gain_target[k]);
    }
  }
  if (!(l->ff_y == target)) {
    l->ff_y = vd_one_pole_step_sticky(l->ff_coeff, l->ff_thresh_sq, l->ff_y, target);
    const vd_comb_split d = vd_comb_split_ff_short(l->ff_y, l->fs, l->len, l->len_f);
    l->ff_int = d.whole;
    l->ff_frac = d.frac;
  }
  // Feedback read before the write.
  const float r = vd_delay_line_blend(l->buf, l->fb_i0, l->fb_i1, l->fb_frac);
  const float v = vd_comb_finite(r * l->gain[2] + x);
  l->idx = vd_delay_line_next_idx(l->idx, l->len);
  l->buf[l->idx] = v;
  l->fb_i1 = l->fb_i0;
  l->fb_i0 = vd_delay_line_next_idx(l->fb_i0, l->len);
  // Feedforward read after the write; ff_int <= len.
  const uint64_t i0 = vd_delay_line_slot_back(l->idx, l->ff_int, l->len);
  const float w =
      vd_delay_line_blend(l->buf, i0, vd_delay_line_slot_before(i0, l->len), l->ff_frac);
  return w * l->gain[1] + l->gain[0] * v;
}

// n samples one at a time.  The oscillator and sine of each group of four
// run one group ahead of its samples, so that the sine is off the path of
// the delay smoother; a tail of up to three samples steps singly.
template <bool gains_glide>
inline void vd_chorus_block_run_scalar(vd_chorus_block* blk, const float* x, float* y, uint64_t n) {
  vd_chorus_scalar_loop l = vd_chorus_scalar_begin(blk);
  vd_chorus_scalar_loop* b = &l;
  uint64_t i = 0;
  const uint64_t groups = n / 4u;
  if (groups > 0) {
    vd_float4 next = vd_chorus_block_targets_x4(&b->phase, b->inc, b->amount, b->delay);
    for (uint64_t k = 0; k < groups; ++k, i += 4) {
      const vd_float4 t = next;
      if (k + 1u < groups)
        next = vd_chorus_block_targets_x4(&b->phase, b->inc, b->amount, b->delay);
      y[i] = vd_chorus_scalar_sample<gains_glide>(&l, t[0], x[i]);
      y[i + 1] = vd_chorus_scalar_sample<gains_glide>(&l, t[1], x[i + 1]);
      y[i + 2] = vd_chorus_scalar_sample<gains_glide>(&l, t[2], x[i + 2]);
      y[i + 3] = vd_chorus_scalar_sample<gains_glide>(&l, t[3], x[i + 3]);
    }
  }
  for (; i < n; ++i) {
    b->phase = vd_chorus_block_phase(b->phase, b->inc);
    const float target =
        vd_chorus_delay_target_of(vd_sin_2pi_wrapped(b->phase), b->amount, b->delay);
    y[i] = vd_chorus_scalar_sample<gains_glide>(&l, target, x[i]);
  }
  vd_chorus_scalar_end(&l, blk);
}

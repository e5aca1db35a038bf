// Comb filter with a feedback tap and a feedforward tap on one delay line,
// mixed by three smoothed gains:
//   v[n] = x[n] + feedback x (v delayed by the feedback delay)
//   y[n] = blend x v[n] + feedforward x (v delayed by the feedforward delay)
// Both delays are fractional and glide toward their targets through one
// sticky smoother coefficient record with two states.
#pragma once

#include <stdint.h>

#include "dsp/delay_line.h"
#include "dsp/fast_math.h"
#include "dsp/one_pole.h"

constexpr float vd_comb_delay_tau = 0.05f;            // s
constexpr float vd_comb_delay_sticky_thresh = 1e-6f;  // s

struct vd_comb_coeffs {
  vd_delay_line_coeffs delay_line;
  vd_smooth_gain_coeffs blend;        // gain on v
  vd_smooth_gain_coeffs feedforward;  // gain on the feedforward tap
  vd_smooth_gain_coeffs feedback;     // gain on the feedback tap
  vd_one_pole_coeffs delay_smoother;
  vd_one_pole_state delay_ff_state;  // smoothed feedforward delay, s
  vd_one_pole_state delay_fb_state;  // smoothed feedback delay, s
  float fs;
  uint64_t ff_int;  // feedforward delay, whole samples
  float ff_frac;
  uint64_t fb_int;  // feedback delay less one sample, whole samples
  float fb_frac;
  float delay_ff;  // target, s
  float delay_fb;  // target, s
};

struct vd_comb_state {
  vd_delay_line_state delay_line_state;
};

// Delay split of the comb filter: a non-negative delay t in samples becomes a
// whole count and a fraction; a count of len or more becomes len with
// fraction 0, so that every read stays inside the buffer.
struct vd_comb_split {
  uint64_t whole;
  float frac;
};

inline vd_comb_split vd_comb_split_delay(float t, uint64_t len) {
  const float whole = vd_floor(t);
  const uint64_t n = vd_float_to_count(whole);
  if (n >= len) return {len, 0.0f};
  return {n, t - whole};
}

inline void vd_comb_init(vd_comb_coeffs* c, float max_delay) {
  vd_delay_line_init(&c->delay_line, max_delay);
  vd_smooth_gain_init(&c->blend);
  vd_smooth_gain_init(&c->feedforward);
  vd_smooth_gain_init(&c->feedback);
  vd_smooth_gain_set_gain(&c->blend, 1.0f);
  vd_smooth_gain_set_gain(&c->feedforward, 0.0f);
  vd_smooth_gain_set_gain(&c->feedback, 0.0f);
  vd_one_pole_init(&c->delay_smoother);
  vd_one_pole_set_tau(&c->delay_smoother, vd_comb_delay_tau);
  vd_one_pole_set_sticky_thresh(&c->delay_smoother, vd_comb_delay_sticky_thresh);
  c->delay_ff = 0.0f;
  c->delay_fb = 0.0f;
}

inline void vd_comb_set_delay_ff(vd_comb_coeffs* c, float seconds) { c->delay_ff = seconds; }
inline void vd_comb_set_delay_fb(vd_comb_coeffs* c, float seconds) { c->delay_fb = seconds; }
inline void vd_comb_set_blend(vd_comb_coeffs* c, float gain) {
  vd_smooth_gain_set_gain(&c->blend, gain);
}
inline void vd_comb_set_feedforward(vd_comb_coeffs* c, float gain) {
  vd_smooth_gain_set_gain(&c->feedforward, gain);
}
inline void vd_comb_set_feedback(vd_comb_coeffs* c, float gain) {
  vd_smooth_gain_set_gain(&c->feedback, gain);
}

inline void vd_comb_set_sample_rate(vd_comb_coeffs* c, float sample_rate) {
  vd_delay_line_set_sample_rate(&c->delay_line, sample_rate);
  vd_smooth_gain_set_sample_rate(&c->blend, sample_rate);
  vd_smooth_gain_set_sample_rate(&c->feedforward, sample_rate);
  vd_smooth_gain_set_sample_rate(&c->feedback, sample_rate);
  // The delay smoother's coefficients depend only on the sample rate here.
  vd_one_pole_set_sample_rate(&c->delay_smoother, sample_rate);
  vd_one_pole_reset_coeffs(&c->delay_smoother);
  c->fs = sample_rate;
}

inline uint64_t vd_comb_mem_req(const vd_comb_coeffs* c) {
  return vd_delay_line_mem_req(&c->delay_line);
}

inline void vd_comb_mem_set(vd_comb_state* s, void* memory) {
  vd_delay_line_mem_set(&s->delay_line_state, memory);
}

// Feedforward delay of s seconds: not above 0 (or NaN) counts as 0 samples.
inline vd_comb_split vd_comb_split_ff(float s, float fs, uint64_t len) {
  float t = s * fs;
  t = t > 0.0f ? t : 0.0f;
  return vd_comb_split_delay(t, len);
}

// The same split as vd_comb_split_ff for a buffer of at most 2^24 samples,
// whose length len_f is then exact as a float: every t below len_f has its
// whole part in int32 range and equal to vd_floor(t), so a plain conversion
// gives the same count and fraction.
inline vd_comb_split vd_comb_split_ff_short(float s, float fs, uint64_t len, float len_f) {
  float t = s * fs;
  t = t > 0.0f ? t : 0.0f;
  if (!(t < len_f)) return {len, 0.0f};
  const int32_t whole = static_cast<int32_t>(t);
  return {static_cast<uint64_t>(whole), t - static_cast<float>(whole)};
}

// Longest delay line for which vd_comb_split_ff_short applies.
constexpr uint64_t vd_comb_short_len_max = uint64_t{1} << 24;

// Feedback delay of s seconds, less the one sample that the read gains by
// coming before the write; one sample or less (or NaN) counts as 0.
inline vd_comb_split vd_comb_split_fb(float s, float fs, uint64_t len) {
  float t = s * fs;
  t = t > 1.0f ? t - 1.0f : 0.0f;
  return vd_comb_split_delay(t, len);
}

// Smooths and splits each delay that is not on its target (or every delay
// when forced).  A NaN on either side counts as off target.
inline void vd_comb_do_update_coeffs(vd_comb_coeffs* c, bool force) {
  if (force || !(c->delay_ff_state.y == c->delay_ff)) {
    const float s =
        vd_one_pole_process_sample_sticky(&c->delay_smoother, &c->delay_ff_state, c->delay_ff);
    const vd_comb_split d = vd_comb_split_ff(s, c->fs, c->delay_line.len);
    c->ff_int = d.whole;
    c->ff_frac = d.frac;
  }
  if (force || !(c->delay_fb_state.y == c->delay_fb)) {
    const float s =
        vd_one_pole_process_sample_sticky(&c->delay_smoother, &c->delay_fb_state, c->delay_fb);
    const vd_comb_split d = vd_comb_split_fb(s, c->fs, c->delay_line.len);
    c->fb_int = d.whole;
    c->fb_frac = d.frac;
  }
}

inline void vd_comb_reset_coeffs(vd_comb_coeffs* c) {
  vd_delay_line_reset_coeffs(&c->delay_line);
  vd_smooth_gain_reset(&c->blend);
  vd_smooth_gain_reset(&c->feedforward);
  vd_smooth_gain_reset(&c->feedback);
  vd_one_pole_reset_state(&c->delay_smoother, &c->delay_ff_state, c->delay_ff);
  vd_one_pole_reset_state(&c->delay_smoother, &c->delay_fb_state, c->delay_fb);
  vd_comb_do_update_coeffs(c, true);
}

// Fills the delay line with the steady-state content for a constant input x0,
// x0 / (1 - feedback); with a feedback gain of exactly +-1 there is no steady
// state and the line is filled with zeros.
inline void vd_comb_reset_state(const vd_comb_coeffs* c, vd_comb_state* s, float x0) {
  const float g = vd_smooth_gain_get(&c->feedback);
  const float fill = (g == 1.0f || g == -1.0f) ? 0.0f : x0 / (1.0f - g);
  vd_delay_line_reset_state(&c->delay_line, &s->delay_line_state, fill);
}

inline void vd_comb_update_coeffs_ctrl(vd_comb_coeffs* c) {
  vd_smooth_gain_update_coeffs_ctrl(&c->blend);
  vd_smooth_gain_update_coeffs_ctrl(&c->feedforward);
  vd_smooth_gain_update_coeffs_ctrl(&c->feedback);
}

inline void vd_comb_update_coeffs_audio(vd_comb_coeffs* c) {
  vd_smooth_gain_update_coeffs_audio(&c->blend);
  vd_smooth_gain_update_coeffs_audio(&c->feedforward);
  vd_smooth_gain_update_coeffs_audio(&c->feedback);
  vd_comb_do_update_coeffs(c, false);
}

constexpr float vd_float_max = vd_float_from_bits(0x7F7FFFFFu);  // largest finite float

// The delay-line input v as the line keeps it: a non-finite v (NaN or an
// infinity, from bad input or from huge input overflowing the feedback sum)
// becomes 0, every finite v passes with its bits.  v is the only value the
// comb filter keeps for later samples: both taps and the feedback loop read
// it back.  Kept as it is, one NaN would circulate for ever (a feedback gain
// of 0 times NaN is still NaN) and silence the output until the next reset.
// Checking this one value catches every source, the input and the feedback
// read alike, and leaves the signal of finite input untouched.  The output of
// the sample uses the same v, so that the bad value goes no further.
inline float vd_comb_finite(float v) { return vd_abs(v) <= vd_float_max ? v : 0.0f; }

// One sample through the comb; the feedback read comes before the write, the
// feedforward read after it.
inline float vd_comb_mix(const vd_comb_coeffs* c, vd_comb_state* s, float x, float b, float f,
                         float g) {
  const float r = vd_delay_line_read(&c->delay_line, &s->delay_line_state, c->fb_int, c->fb_frac);
  const float v = vd_comb_finite(r * g + x);
  vd_delay_line_write(&c->delay_line, &s->delay_line_state, v);
  const float w = vd_delay_line_read(&c->delay_line, &s->delay_line_state, c->ff_int, c->ff_frac);
  return w * f + b * v;
}

inline float vd_comb_process_sample(const vd_comb_coeffs* c, vd_comb_state* s, float x) {
  return vd_comb_mix(c, s, x, vd_smooth_gain_get(&c->blend), vd_smooth_gain_get(&c->feedforward),
                     vd_smooth_gain_get(&c->feedback));
}

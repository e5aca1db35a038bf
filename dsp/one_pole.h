// One-pole low-pass smoother that glides control values toward their targets,
// and the smoothed gain built on it.
//
// The coefficient record holds parameters and derived coefficients, the state
// record the last output, so that one coefficient record can drive several
// states.  Life cycle: init and setters; set sample rate; reset coefficients;
// reset state; then per block the control-rate update and per sample the
// process step.
#pragma once

#include <stdint.h>

#include "dsp/fast_math.h"

constexpr float vd_inv_2pi = vd_float_from_bits(0x3E22F983u);              // 0.15915494
constexpr float vd_one_pole_cutoff_max = vd_float_from_bits(0x4D17C830u);  // 159154944

// Bits of vd_one_pole_coeffs::changed.
constexpr int32_t vd_one_pole_changed_cutoff_up = 1;
constexpr int32_t vd_one_pole_changed_cutoff_down = 2;
constexpr int32_t vd_one_pole_changed_sticky_thresh = 4;

struct vd_one_pole_coeffs {
  float fs_over_2pi;       // sample rate / (2 pi)
  float coeff_up;          // pole for a rising input
  float coeff_down;        // pole for a falling input (computed, not read)
  float sticky_thresh_sq;  // sticky_thresh squared
  float cutoff_up;         // Hz
  float cutoff_down;       // Hz
  float sticky_thresh;     // unit of the smoothed value
  int32_t sticky_mode;     // always 0: only the absolute comparison exists
  int32_t changed;         // bits of what the control-rate update recomputes
};

struct vd_one_pole_state {
  float y;  // last output
};

// Backward-Euler pole 1 / (1 + 2 pi c / fs); 0 (output = input) for cutoffs
// above 1e9 / (2 pi) and for +infinity.
inline float vd_one_pole_coeff(float fs_over_2pi, float cutoff) {
  if (cutoff > vd_one_pole_cutoff_max) return 0.0f;
  return vd_rcp(fs_over_2pi + cutoff) * fs_over_2pi;
}

inline void vd_one_pole_init(vd_one_pole_coeffs* c) {
  c->cutoff_up = __builtin_inff();
  c->cutoff_down = __builtin_inff();
  c->sticky_thresh = 0.0f;
  c->sticky_mode = 0;
  c->changed = -1;
}

// Sets both cutoffs from a time constant in seconds; 0 gives +infinity.
inline void vd_one_pole_set_tau(vd_one_pole_coeffs* c, float tau) {
  const float cutoff = vd_inv_2pi * vd_rcp(tau);
  c->cutoff_up = cutoff;
  c->cutoff_down = cutoff;
  c->changed |= vd_one_pole_changed_cutoff_up | vd_one_pole_changed_cutoff_down;
}

inline void vd_one_pole_set_sticky_thresh(vd_one_pole_coeffs* c, float thresh) {
  c->sticky_thresh = thresh;
  c->changed |= vd_one_pole_changed_sticky_thresh;
}

inline void vd_one_pole_set_sample_rate(vd_one_pole_coeffs* c, float sample_rate) {
  c->fs_over_2pi = vd_inv_2pi * sample_rate;
}

inline void vd_one_pole_reset_coeffs(vd_one_pole_coeffs* c) {
  c->coeff_up = vd_one_pole_coeff(c->fs_over_2pi, c->cutoff_up);
  c->coeff_down = vd_one_pole_coeff(c->fs_over_2pi, c->cutoff_down);
  c->sticky_thresh_sq = c->sticky_thresh * c->sticky_thresh;
  c->changed = 0;
}

inline void vd_one_pole_reset_state(const vd_one_pole_coeffs* /*c*/, vd_one_pole_state* s,
                                    float y0) {
  s->y = y0;
}

inline void vd_one_pole_update_coeffs_ctrl(vd_one_pole_coeffs* c) {
  if (c->changed == 0) return;
  if (c->changed & vd_one_pole_changed_cutoff_up)
    c->coeff_up = vd_one_pole_coeff(c->fs_over_2pi, c->cutoff_up);
  if (c->changed & vd_one_pole_changed_cutoff_down)
    c->coeff_down = vd_one_pole_coeff(c->fs_over_2pi, c->cutoff_down);
  if (c->changed & vd_one_pole_changed_sticky_thresh)
    c->sticky_thresh_sq = c->sticky_thresh * c->sticky_thresh;
  c->changed = 0;
}

// One smoothing step with pole `coeff` from `y` toward `x`: difference,
// product, sum, in that order.
inline float vd_one_pole_step(float coeff, float y, float x) { return (y - x) * coeff + x; }

// Passes v through unchanged, in a way the optimiser cannot see through.  On
// the rarely taken side of a branch it keeps the branch: folded into a
// branch-free select, the comparison would join the loop-carried chain of a
// smoother, while a predicted branch keeps it off that chain.
inline float vd_keep_branch(float v) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __asm__("" : "+x"(v));
#endif
  return v;
}

// Sticky step: an output within the threshold of the target snaps onto it.
inline float vd_one_pole_step_sticky(float coeff, float thresh_sq, float y, float x) {
  y = vd_one_pole_step(coeff, y, x);
  const float d = y - x;
  if (d * d <= thresh_sq) y = vd_keep_branch(x);
  return y;
}

inline float vd_one_pole_process_sample(const vd_one_pole_coeffs* c, vd_one_pole_state* s,
                                        float x) {
  const float y = vd_one_pole_step(c->coeff_up, s->y, x);
  s->y = y;
  return y;
}

inline float vd_one_pole_process_sample_sticky(const vd_one_pole_coeffs* c, vd_one_pole_state* s,
                                               float x) {
  const float y = vd_one_pole_step_sticky(c->coeff_up, c->sticky_thresh_sq, s->y, x);
  s->y = y;
  return y;
}

// Smoothed gain: a target gain and the smoother that glides toward it.
struct vd_smooth_gain_coeffs {
  vd_one_pole_coeffs smoother;
  vd_one_pole_state smoother_state;  // y is the current gain
  float gain;                        // target gain, linear
};

constexpr float vd_smooth_gain_tau = 0.05f;  // seconds

inline void vd_smooth_gain_init(vd_smooth_gain_coeffs* g) {
  vd_one_pole_init(&g->smoother);
  vd_one_pole_set_tau(&g->smoother, vd_smooth_gain_tau);
}

inline void vd_smooth_gain_set_gain(vd_smooth_gain_coeffs* g, float value) { g->gain = value; }

inline void vd_smooth_gain_set_sample_rate(vd_smooth_gain_coeffs* g, float sample_rate) {
  vd_one_pole_set_sample_rate(&g->smoother, sample_rate);
}

inline void vd_smooth_gain_reset(vd_smooth_gain_coeffs* g) {
  vd_one_pole_reset_coeffs(&g->smoother);
  vd_one_pole_reset_state(&g->smoother, &g->smoother_state, g->gain);
}

inline void vd_smooth_gain_update_coeffs_ctrl(vd_smooth_gain_coeffs* g) {
  vd_one_pole_update_coeffs_ctrl(&g->smoother);
}

inline void vd_smooth_gain_update_coeffs_audio(vd_smooth_gain_coeffs* g) {
  vd_one_pole_process_sample(&g->smoother, &g->smoother_state, g->gain);
}

inline float vd_smooth_gain_get(const vd_smooth_gain_coeffs* g) { return g->smoother_state.y; }

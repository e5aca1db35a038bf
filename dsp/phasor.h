// Low-frequency oscillator phase: advances by frequency / sample rate each
// sample and wraps into [0, 1).  The increment passes through a one-pole
// smoother and a pair of limits; increments too small to move the phase in a
// useful way are replaced by 0.  The sine of the phase is vd_sin_2pi(phase).
#pragma once

#include "dsp/fast_math.h"
#include "dsp/one_pole.h"

constexpr float vd_phasor_inc_eps = vd_float_from_bits(0x3380D959u);  // 6e-8

struct vd_phasor_coeffs {
  vd_one_pole_coeffs inc_smoother;       // time constant 0: follows its target
  vd_one_pole_state inc_smoother_state;  // smoothed increment before limiting
  float period;                          // 1 / sample rate
  float inc_target;                      // frequency x period, cycles per sample
  float frequency;                       // Hz
  float inc_min;
  float inc_max;
  float frequency_prev;  // frequency that inc_target came from
};

struct vd_phasor_state {
  float phase;  // cycles
};

inline void vd_phasor_init(vd_phasor_coeffs* c) {
  vd_one_pole_init(&c->inc_smoother);
  c->frequency = 1.0f;
  c->inc_min = -__builtin_inff();
  c->inc_max = __builtin_inff();
}

// Takes effect at the next control-rate update.
inline void vd_phasor_set_frequency(vd_phasor_coeffs* c, float frequency) {
  c->frequency = frequency;
}

inline void vd_phasor_set_sample_rate(vd_phasor_coeffs* c, float sample_rate) {
  vd_one_pole_set_sample_rate(&c->inc_smoother, sample_rate);
  c->period = 1.0f / sample_rate;
}

inline void vd_phasor_reset_coeffs(vd_phasor_coeffs* c) {
  vd_one_pole_reset_coeffs(&c->inc_smoother);
  c->frequency_prev = c->frequency;
  c->inc_target = c->period * c->frequency;
  vd_one_pole_reset_state(&c->inc_smoother, &c->inc_smoother_state, c->inc_target);
}

inline float vd_phasor_reset_state(const vd_phasor_coeffs* /*c*/, vd_phasor_state* s,
                                   float phase0) {
  s->phase = phase0;
  return phase0;
}

inline void vd_phasor_update_coeffs_ctrl(vd_phasor_coeffs* c) {
  vd_one_pole_update_coeffs_ctrl(&c->inc_smoother);
  // A NaN on either side counts as a change.
  if (!(c->frequency == c->frequency_prev)) {
    c->frequency_prev = c->frequency;
    c->inc_target = c->period * c->frequency;
  }
}

// Limits an increment to [inc_min, inc_max] and drops magnitudes below 6e-8.
// A NaN increment passes unchanged.
inline float vd_phasor_limit_inc(const vd_phasor_coeffs* c, float inc) {
  inc = inc < c->inc_min ? c->inc_min : inc;
  inc = inc > c->inc_max ? c->inc_max : inc;
  return vd_abs(inc) < vd_phasor_inc_eps ? 0.0f : inc;
}

// Phase advanced by inc and wrapped: q - floor(q) with q = phase + inc.
inline float vd_phasor_advance(float phase, float inc) {
  const float q = phase + inc;
  return q - vd_floor(q);
}

inline float vd_phasor_process_sample(vd_phasor_coeffs* c, vd_phasor_state* s) {
  float inc = vd_one_pole_process_sample(&c->inc_smoother, &c->inc_smoother_state, c->inc_target);
  inc = vd_phasor_limit_inc(c, inc);
  s->phase = vd_phasor_advance(s->phase, inc);
  return s->phase;
}

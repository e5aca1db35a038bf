// Chorus records, life cycle and per-sample steps (dsp/chorus.h adds the
// block processing): a comb filter whose feedforward delay swings
// sinusoidally around a fixed centre delay, driven by the low-frequency
// oscillator.  The feedback tap sits at the centre delay.  The oscillator
// phase lives in the coefficient record because the modulation is part of the
// per-sample coefficient update; the state record holds only the comb
// filter's delay line.
#pragma once

#include <stdint.h>

#include "dsp/comb.h"
#include "dsp/fast_math.h"
#include "dsp/phasor.h"

constexpr float vd_chorus_centre_delay = 0.005f;  // s

// The values feedforward delay targets left ahead were computed from: the
// bits of the phase before them, the increment, the amount and the centre
// delay.  The targets are a function of those four values alone, so they
// hold wherever the chorus starts from the same four bits.  A phase of all
// ones (vd_chorus_ahead_none) matches no phase a block loop accepts.
struct vd_chorus_target_key {
  uint32_t phase_bits;
  uint32_t inc_bits;
  uint32_t amount_bits;
  uint32_t delay_bits;
};

constexpr uint32_t vd_chorus_ahead_none = 0xFFFFFFFFu;
constexpr vd_chorus_target_key vd_chorus_no_key = {vd_chorus_ahead_none, 0u, 0u, 0u};

inline vd_chorus_target_key vd_chorus_target_key_of(float phase, float inc, float amount,
                                                    float delay) {
  return {vd_float_bits(phase), vd_float_bits(inc), vd_float_bits(amount), vd_float_bits(delay)};
}

// Whether targets keyed by k follow phase for these values.
inline bool vd_chorus_target_key_is(const vd_chorus_target_key& k, float phase, float inc,
                                    float amount, float delay) {
  return k.phase_bits == vd_float_bits(phase) && k.inc_bits == vd_float_bits(inc) &&
         k.amount_bits == vd_float_bits(amount) && k.delay_bits == vd_float_bits(delay);
}

// The feedforward delay targets of eight samples, left by a block loop for
// the next block, and the phase after the eight samples; the eight-lane loop
// leaves the eight after them too (more set), and the phase after those.
struct vd_chorus_x4_ahead {
  vd_chorus_target_key key;
  float phase_after;
  float phase_after_more;
  bool more;
  float target[16];
};

// The target of one sample, left by a one-sample block of a settled chorus
// for the next (vd_chorus_settled_target).
struct vd_chorus_next_target {
  vd_chorus_target_key key;
  float target;
};

struct vd_chorus_coeffs {
  vd_phasor_coeffs phasor;
  vd_phasor_state phasor_state;
  vd_comb_coeffs comb;
  float delay;   // centre delay, s
  float amount;  // modulation amplitude, s
  // Set after a block whose begin checks passed with settled gains (see
  // vd_chorus_block_end), cleared by every setter that can change what those
  // checks found: then the control-rate update finds nothing to do, the
  // increment smoother and the gain smoothers sit on their fixed points and
  // settled_inc is the limited increment.
  bool settled;
  // Set after a settled block that passed the checks of the four-lane loop,
  // cleared with settled and by the amount: those checks then pass again
  // (see vd_chorus_block_x4_ok).
  bool settled_x4;
  float settled_inc;
  // The first eight (or sixteen) feedforward delay targets of the next
  // block, left by the four-lane (or eight-lane) loop at the end of a block
  // (see vd_chorus_x4_ahead).
  vd_chorus_x4_ahead ahead;
  vd_chorus_next_target next;
};

struct vd_chorus_state {
  vd_comb_state comb_state;
};

inline void vd_chorus_set_delay(vd_chorus_coeffs* c, float seconds) {
  c->settled = false;
  c->delay = seconds;
  vd_comb_set_delay_fb(&c->comb, seconds);
}

inline void vd_chorus_init(vd_chorus_coeffs* c, float max_delay) {
  vd_phasor_init(&c->phasor);
  vd_comb_init(&c->comb, max_delay);
  vd_chorus_set_delay(c, vd_chorus_centre_delay);
  c->amount = 0.0f;
  c->settled = false;
  c->settled_x4 = false;
  c->settled_inc = 0.0f;
  c->ahead = vd_chorus_x4_ahead{vd_chorus_no_key, 0.0f, 0.0f, false, {}};
  c->next = vd_chorus_next_target{vd_chorus_no_key, 0.0f};
}

inline void vd_chorus_set_rate(vd_chorus_coeffs* c, float hz) {
  c->settled = false;
  vd_phasor_set_frequency(&c->phasor, hz);
}
inline void vd_chorus_set_amount(vd_chorus_coeffs* c, float seconds) {
  c->settled_x4 = false;
  c->amount = seconds;
}
inline void vd_chorus_set_blend(vd_chorus_coeffs* c, float gain) {
  c->settled = false;
  vd_comb_set_blend(&c->comb, gain);
}
inline void vd_chorus_set_feedforward(vd_chorus_coeffs* c, float gain) {
  c->settled = false;
  vd_comb_set_feedforward(&c->comb, gain);
}
inline void vd_chorus_set_feedback(vd_chorus_coeffs* c, float gain) {
  c->settled = false;
  vd_comb_set_feedback(&c->comb, gain);
}

inline void vd_chorus_set_sample_rate(vd_chorus_coeffs* c, float sample_rate) {
  c->settled = false;
  vd_phasor_set_sample_rate(&c->phasor, sample_rate);
  vd_comb_set_sample_rate(&c->comb, sample_rate);
}

inline uint64_t vd_chorus_mem_req(const vd_chorus_coeffs* c) { return vd_comb_mem_req(&c->comb); }

inline void vd_chorus_mem_set(vd_chorus_state* s, void* memory) {
  vd_comb_mem_set(&s->comb_state, memory);
}

// Feedforward delay target for a modulation value m in [-1, 1]: the centre
// delay plus the amount times m.  T is float or a vector of floats (one lane
// per sample, the same two operations in each).
template <typename T>
inline T vd_chorus_delay_target_of(T m, T amount, T delay) {
  return m * amount + delay;
}

inline float vd_chorus_delay_target(const vd_chorus_coeffs* c, float m) {
  return vd_chorus_delay_target_of(m, c->amount, c->delay);
}

inline void vd_chorus_reset_coeffs(vd_chorus_coeffs* c) {
  c->settled = false;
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

// The per-sample path: n samples, each after its audio-rate update.  The
// control-rate update comes first, from vd_chorus_process.
inline void vd_chorus_process_steps(vd_chorus_coeffs* c, vd_chorus_state* s, const float* x,
                                    float* y, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i) {
    vd_chorus_update_coeffs_audio(c);
    y[i] = vd_chorus_process_sample(c, s, x[i]);
  }
}

// Circular buffer of single-precision samples with a write position, read at
// fractional delays by linear interpolation.  The buffer is sized from a
// maximum delay and the sample rate and handed in from outside: the line never
// allocates or frees, and it checks nothing (its user keeps delays <= len).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dsp/fast_math.h"

struct vd_delay_line_coeffs {
  float fs;            // Hz
  uint64_t len;        // buffer length in samples: ceil(fs x max_delay) + 1
  uint64_t delay_int;  // whole samples of the line's own delay
  float delay_frac;    // its fraction, in [0, 1)
  float max_delay;     // s
  float delay;         // s; the line's own setting, not used by readers here
  bool delay_changed;
};

struct vd_delay_line_state {
  float* buf;    // len samples, not owned
  uint64_t idx;  // slot of the most recent write
};

inline void vd_delay_line_init(vd_delay_line_coeffs* c, float max_delay) {
  c->max_delay = max_delay;
  c->delay = 0.0f;
}

inline void vd_delay_line_set_sample_rate(vd_delay_line_coeffs* c, float sample_rate) {
  c->fs = sample_rate;
  c->len = vd_float_to_count(vd_ceil(sample_rate * c->max_delay)) + 1u;
}

inline uint64_t vd_delay_line_mem_req(const vd_delay_line_coeffs* c) {
  return c->len * sizeof(float);
}

inline void vd_delay_line_mem_set(vd_delay_line_state* s, void* memory) {
  s->buf = static_cast<float*>(memory);
}

inline void vd_delay_line_reset_coeffs(vd_delay_line_coeffs* c) {
  const float t = c->fs * c->delay;
  const float whole = vd_floor(t);
  c->delay_int = vd_float_to_count(whole);
  c->delay_frac = t - whole;
  c->delay_changed = false;
}

inline void vd_delay_line_reset_state(const vd_delay_line_coeffs* c, vd_delay_line_state* s,
                                      float value) {
  for (uint64_t i = 0; i < c->len; ++i) s->buf[i] = value;
  s->idx = 0;
}

// Slot arithmetic of a buffer of len slots, every wrap a conditional add or
// subtract (no modulo).  Every reader and writer of the line, the block loops
// included, goes through these.

// The slot after idx, wrapping at len.
inline uint64_t vd_delay_line_next_idx(uint64_t idx, uint64_t len) {
  idx = idx + 1u;
  return idx == len ? 0u : idx;
}

// The slot k slots after idx, for k at most len.
inline uint64_t vd_delay_line_slot_ahead(uint64_t idx, uint64_t k, uint64_t len) {
  const uint64_t i = idx + k;
  return i >= len ? i - len : i;
}

// The slot d slots before idx, for d at most len (d = len gives idx).
inline uint64_t vd_delay_line_slot_back(uint64_t idx, uint64_t d, uint64_t len) {
  const uint64_t i = idx + len - d;
  return i >= len ? i - len : i;
}

// The slot just before i, wrapping to len - 1.
inline uint64_t vd_delay_line_slot_before(uint64_t i, uint64_t len) {
  return (i == 0 ? len : i) - 1u;
}

// buf[i0] blended with buf[i1] by f: difference, product, sum.
inline float vd_delay_line_blend(const float* buf, uint64_t i0, uint64_t i1, float f) {
  const float x0 = buf[i0];
  return x0 + (buf[i1] - x0) * f;
}

// Sample d writes ago (weight 1 - f) blended with the one d + 1 writes ago
// (weight f), for a buffer of len samples whose latest write is at idx; d
// must not exceed len.
inline float vd_delay_line_read_at(const float* buf, uint64_t len, uint64_t idx, uint64_t d,
                                   float f) {
  const uint64_t i0 = vd_delay_line_slot_back(idx, d, len);
  return vd_delay_line_blend(buf, i0, vd_delay_line_slot_before(i0, len), f);
}

inline float vd_delay_line_read(const vd_delay_line_coeffs* c, const vd_delay_line_state* s,
                                uint64_t d, float f) {
  return vd_delay_line_read_at(s->buf, c->len, s->idx, d, f);
}

// The write position moves before the store.
inline void vd_delay_line_write(const vd_delay_line_coeffs* c, vd_delay_line_state* s, float x) {
  s->idx = vd_delay_line_next_idx(s->idx, c->len);
  s->buf[s->idx] = x;
}

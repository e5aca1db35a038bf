// Single-precision numeric routines used by every DSP module instead of the C
// math library: reciprocal, truncation, floor, ceiling and a one-cycle sine.
//
// Each routine is a fixed sequence of IEEE 754 single-precision operations
// and integer operations on the bit pattern.  They give the same bits on every
// platform as long as the build keeps every float operation separate (no FMA
// contraction, no fast-math): the build sets -ffp-contract=off.
#pragma once

#include <stdint.h>

// For the pieces of a loop that must be inlined, whatever the optimisation
// level, so that the loop's state stays in registers (and so that a caller
// built for a wider instruction set compiles them for that set).
#define VD_ALWAYS_INLINE __attribute__((always_inline)) inline

// Bit pattern of a float and back, without a library call.
constexpr uint32_t vd_float_bits(float x) { return __builtin_bit_cast(uint32_t, x); }
constexpr float vd_float_from_bits(uint32_t u) { return __builtin_bit_cast(float, u); }

constexpr uint32_t vd_sign_mask = 0x80000000u;

constexpr bool vd_sign_bit(float x) { return (vd_float_bits(x) & vd_sign_mask) != 0u; }

// |x| and the magnitude of a with the sign of b, as pure sign-bit operations
// (also for zeros and NaN).  The compiler builtins keep them in the vector
// registers, where the integer form would make round trips through the
// general registers; they never become library calls.
constexpr float vd_abs(float x) { return __builtin_fabsf(x); }
constexpr float vd_copysign(float a, float b) { return __builtin_copysignf(a, b); }

// Approximation of 1/x for positive finite x (0 gives +infinity): a magic
// first guess from the bit pattern followed by two Newton steps.
constexpr float vd_rcp(float x) {
  const float r0 = vd_float_from_bits(0x7EF0E840u - vd_float_bits(x));
  const float r1 = (r0 + r0) - r0 * (x * r0);
  const float r2 = (r1 + r1) - (x * r1) * r1;
  return r2;
}

// x without its fractional part, toward zero, sign kept.  Magnitudes of 2^23
// and above, infinities and NaN come back unchanged; magnitudes below 1 give a
// zero with the sign of x.
constexpr float vd_trunc(float x) {
  const uint32_t u = vd_float_bits(x);
  const int32_t e = static_cast<int32_t>((u >> 23) & 0xFFu);
  int32_t shift = 150 - e;
  shift = shift < 0 ? 0 : shift;
  shift = shift > 23 ? 23 : shift;
  const uint32_t mask = e < 127 ? vd_sign_mask : (0xFFFFFFFFu << shift);
  return vd_float_from_bits(u & mask);
}

// Greatest integral value not above x; vd_floor(-0.0) is -0.0.
constexpr float vd_floor(float x) {
  const float t = vd_trunc(x);
  return (vd_sign_bit(t) && vd_sign_bit(x - t)) ? t - 1.0f : t;
}

// Least integral value not below x; vd_ceil(-0.5) is -0.0.
constexpr float vd_ceil(float x) {
  const float t = vd_trunc(x);
  return (!vd_sign_bit(t) && vd_sign_bit(t - x)) ? t + 1.0f : t;
}

// sin(2 pi x) for a phase x already wrapped into [0, 1] (see vd_sin_2pi):
// the phase is folded onto a quarter wave, and a cubic with matching value
// and slope at both ends of [0, pi/2] gives the magnitude.
constexpr float vd_sin_2pi_wrapped(float x) {
  constexpr float half_pi = vd_float_from_bits(0x3FC90FDBu);  // 1.5707964
  constexpr float c1 = vd_float_from_bits(0x3DE2CB8Fu);       // 0.11073982
  constexpr float c0 = vd_float_from_bits(0xBD6B0CE4u);       // -0.05738534
  const float h = (x + x) - 1.0f;
  const float s = vd_copysign(1.0f, h);  // +1 if the sign bit of h is clear, else -1
  const float ah = vd_abs(h);
  const float a = vd_abs((ah + ah) - 1.0f);
  const float t = half_pi - a * half_pi;
  const float p = (c0 - t * c1) * (t * t) + t;
  return p * (-s);
}

// Approximation of sin(2 pi x) for finite x (absolute error below 0.011).
// The phase is wrapped with x - floor(x); a tiny negative x wraps to exactly
// 1.0, which gives a zero.
constexpr float vd_sin_2pi(float x) { return vd_sin_2pi_wrapped(x - vd_floor(x)); }

// Non-negative float to an unsigned count, rounding toward zero.  NaN and
// values below 1 give 0; values of 2^63 and above saturate at 2^63, so that
// no input makes the conversion undefined.
constexpr uint64_t vd_float_to_count(float x) {
  constexpr float limit = 9223372036854775808.0f;  // 2^63
  if (!(x >= 1.0f)) return 0u;
  if (!(x < limit)) return uint64_t{1} << 63;
  return static_cast<uint64_t>(static_cast<int64_t>(x));
}

// Four-lane forms of the fast math routines, for code that computes four
// independent values at once.  Each lane goes through exactly the same IEEE
// single-precision operations as the scalar routine in fast_math.h, so the
// lanes give the scalar routine's bits.
#pragma once

#include <stdint.h>

#include "dsp/fast_math.h"

typedef float vd_float4 __attribute__((vector_size(16)));
typedef uint32_t vd_uint4 __attribute__((vector_size(16)));

constexpr vd_float4 vd_float4_splat(float v) { return vd_float4{v, v, v, v}; }
constexpr vd_uint4 vd_uint4_splat(uint32_t v) { return vd_uint4{v, v, v, v}; }

// Bit reinterpretation between the two lane types.
inline vd_uint4 vd_float4_bits(vd_float4 x) { return __builtin_bit_cast(vd_uint4, x); }
inline vd_float4 vd_float4_from_bits(vd_uint4 u) { return __builtin_bit_cast(vd_float4, u); }

// Four floats at any 4-byte aligned address, allowed to alias float data.
typedef float vd_float4_unaligned __attribute__((vector_size(16), aligned(4), may_alias));

inline vd_float4 vd_float4_load(const float* p) {
  return *reinterpret_cast<const vd_float4_unaligned*>(p);
}
inline void vd_float4_store(float* p, vd_float4 v) {
  *reinterpret_cast<vd_float4_unaligned*>(p) = v;
}

// vd_sin_2pi_wrapped on each lane.  The last step, p x -copysign(1, h), is
// the sign of p flipped where the sign bit of h is clear: a product with
// +-1 is exact, so flipping the bit gives the same result for every p that
// is not a NaN, and p never is one (t lies in [0, pi/2] for every x in
// [0, 1]; zero and the values of the cubic near it are not subnormal, so
// flush-to-zero and denormals-are-zero do not enter either).  Two
// instructions instead of four.
inline vd_float4 vd_sin_2pi_wrapped_x4(vd_float4 x) {
  const vd_float4 one = vd_float4_splat(1.0f);
  const vd_float4 half_pi = vd_float4_splat(vd_float_from_bits(0x3FC90FDBu));
  const vd_float4 c1 = vd_float4_splat(vd_float_from_bits(0x3DE2CB8Fu));
  const vd_float4 c0 = vd_float4_splat(vd_float_from_bits(0xBD6B0CE4u));
  const vd_uint4 sign = vd_uint4_splat(vd_sign_mask);
  const vd_float4 h = (x + x) - one;
  const vd_uint4 hb = vd_float4_bits(h);
  const vd_uint4 flip = ~hb & sign;  // the sign bit of -copysign(1, h)
  const vd_float4 ah = vd_float4_from_bits(hb & ~sign);
  const vd_float4 a = vd_float4_from_bits(vd_float4_bits((ah + ah) - one) & ~sign);
  const vd_float4 t = half_pi - a * half_pi;
  const vd_float4 p = (c0 - t * c1) * (t * t) + t;
  return vd_float4_from_bits(vd_float4_bits(p) ^ flip);
}

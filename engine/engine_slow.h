// The eight-lane loop of the AVX2 build for slow rates (dsp/chorus_block_x8.h),
// built in engine_slow.cpp, a translation unit of its own.
#pragma once

#include <stdint.h>

#include "dsp/chorus.h"
#include "engine/engine.h"

// Whether engineProcess hands a block of n samples to engineProcessSlow: a
// settled chorus whose four-lane checks pass, at least two groups of eight
// samples, and a rate slow enough that every step of the delay smoother is
// likely to snap: the largest move of the target per sample, |amount| x
// 2 pi x inc (with room for the slope of the sine's polynomial), shrunk by
// the smoother's coefficient, well within the snap distance.  The test only
// picks the loop, never the result; with VD_ENGINE_FORCE_X8 (for the tests)
// every such block takes the eight-lane loop, at any rate.
inline bool engineSlowBlock(const Engine* e, uint64_t n) {
  const vd_chorus_coeffs* c = &e->chorus;
  if (n < 16 || !c->settled || !c->settled_x4) return false;
#ifdef VD_ENGINE_FORCE_X8
  return true;
#else
  const vd_one_pole_coeffs* sm = &c->comb.delay_smoother;
  const float step = vd_abs(c->amount) * c->settled_inc * 6.5f * sm->coeff_up;
  return step * step <= 0.5f * sm->sticky_thresh_sq;
#endif
}

// Runs one such block, on the eight-lane loop when its own delay range
// allows it, else on the four-lane loop.  Only on a processor with AVX2.
void engineProcessSlow(Engine* e, const float* x, float* y, uint64_t n);

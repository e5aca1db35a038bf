// The eight-lane loop of the AVX2 build for slow rates (dsp/chorus_block_x8.h),
// built in engine_slow.cpp, a translation unit of its own.
#pragma once

#include <stdint.h>

#include "engine/engine.h"

// The four-lane loops of the AVX2 build (engine.cpp): vd_chorus_process.
void engineProcessAvx2(Engine* e, const float* x, float* y, uint64_t n);

// Runs a block of n samples (n >= 16) of a settled chorus: on the
// eight-lane loop when its four-lane checks pass and the rate is slow enough
// that every step of the delay smoother is likely to snap, else on
// engineProcessAvx2.  A block whose rate is too fast sets e->slow to
// engineSlowOff: engineProcess then no longer offers it blocks until a
// change of the rate, the depth or the sample rate.  A block that ran on the
// loop sets engineSlowChecked, and the blocks after it run there without the
// checks until the next change.  Only on a processor with AVX2.
void engineProcessSlow(Engine* e, const float* x, float* y, uint64_t n);

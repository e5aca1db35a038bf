// The eight-lane loop of the AVX2 build for slow rates (dsp/chorus_block_x8.h),
// built in engine_slow.cpp, a translation unit of its own.
#pragma once

#include <stdint.h>

#include "engine/engine.h"

// Runs a block of n samples (n >= 16) of a settled chorus whose four-lane
// checks pass, at a rate slow enough that every step of the delay smoother
// is likely to snap, and returns true; returns false, with the engine
// untouched, for any other block.  A block whose rate is too fast also
// clears e->try_slow: engineProcess then no longer offers it blocks until a
// change of the rate, the depth or the sample rate.  Only on a processor
// with AVX2.
bool engineProcessSlow(Engine* e, const float* x, float* y, uint64_t n);

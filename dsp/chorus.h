// Chorus: a comb filter whose feedforward delay swings sinusoidally around a
// fixed centre delay, driven by the low-frequency oscillator.  The records,
// the life cycle and the per-sample steps are in chorus_steps.h; block
// processing, vd_chorus_process, in chorus_block.h.
#pragma once

#include "dsp/chorus_block.h"
#include "dsp/chorus_steps.h"

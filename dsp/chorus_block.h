// Block processing of the chorus, vd_chorus_process, and the choice of the
// loop that runs a block.
//
// The per-sample path (vd_chorus_process_steps, chorus_steps.h) runs every
// step as written: the oscillator, the sine, the smoothers, the delay split
// and the comb filter, through the records, for every sample.  The block
// loops give the same bits faster when a block starts in the usual steady
// state:
// - the scalar block loop (chorus_block_scalar.h) keeps the block's values
//   in a local record and leaves out the work whose result is known in
//   advance;
// - the four-lane loop (chorus_block_x4.h), for settled gains, pipelines the
//   oscillator, the delay smoother and the comb filter over groups of four
//   samples and runs the sine, the split, the reads and the mix four lanes
//   at once;
// - the eight-lane loop (chorus_block_x8.h, AVX2 build only, in a
//   translation unit of its own, engine/engine_slow.cpp), for slow rates,
//   where every step of the delay smoother snaps: the same work eight lanes
//   at once, the sine two groups ahead; engineProcess offers it a block of
//   at least 16 samples while the rate may be slow enough (Engine::slow);
// - a settled chorus (vd_chorus_coeffs::settled, set by a block that found
//   the increment and the gains on their fixed points, cleared by the
//   setters) leaves out the control-rate update and the begin checks, and
//   the checks of the four-lane loop while the amount stays; a block of one
//   sample then runs straight on the records (vd_chorus_settled_sample).
// What each buys, engineProcess at block 64, 48 kHz, Depth 50 %, white
// noise, ns per sample at Rate 1 Hz / 20 Hz (bench/RESULTS.md): the
// per-sample path 24.1 / 24.7, the scalar block loop 6.6 / 6.7, the
// four-lane loop 3.3 / 4.4 in the baseline build and 3.1 / 4.4 in the AVX2
// build, settled 2.79 / 3.96 in the AVX2 build; with the four snap tests of
// a fast-rate group folded into one and the next block's first targets left
// ahead, 2.86 / 3.56; with the eight-lane loop at 1 Hz, 2.29, and 1.55 to
// 1.6 with its eight phases guessed and checked at once, the reads of a
// group whose delays cross a whole sample four loads at a time, its checks
// left out after a block it ran and two groups of targets left ahead.  At
// 20 Hz that is 1.14 times the floor of the two loop-carried chains
// (bench/floor_chains.h), at 1 Hz 1.26 times the floor where its loop is
// placed well and 1.14 times where it is not (it was 2.04 before the
// eight-lane loop; bench/RESULTS.md): there the floor's
// smoother snaps onto targets read from a table, so only its phase chain is
// left, while the chorus computes the sine of every phase; the eight-lane
// loop has no chain of one addition per sample left and is bound by the
// throughput of its instructions.  The four-lane loop is bound by that
// throughput too (about 31 per sample at 1 Hz and 35 at 20 Hz over blocks of
// 4096; 2240 and 2502 per call of 64 samples), not by the chains; the
// eight-lane loop runs about 15 per sample at 1 Hz over blocks of 4096 and
// 1190 per call of 64.
// A block of one sample: 31 ns on the per-sample path (about 280
// instructions), 15 ns settled (about 130, in a function of its own,
// vd_chorus_process_settled_one), 13 ns with the target left by the sample
// before (vd_chorus_settled_target; about 150).  Through the block record it
// took 31 ns although it ran 80 instructions fewer: the record's stores and
// reloads sit on the path of the sample.
//
// Within one block nothing changes the oscillator increment target, the gain
// targets, the smoother coefficients, the centre delay or the amount, and the
// control-rate updates that the per-sample step repeats find nothing flagged.
// The block loops produce the same bits as the per-sample steps because:
// - the increment smoother (time constant 0) reaches a fixed point after its
//   first step, so the limited increment is one constant for the block;
// - with the phase in [0, 1) and the increment in [0, 1), phase + increment
//   lies in [0, 2), its floor is 0 or 1, the phase stays in [0, 1), and the
//   sine's own wrap x - floor(x) leaves the phase as it is;
// - a gain smoother at its fixed point stays there;
// - the feedback delay sits on its target and is never smoothed again;
// - a delay line of at most 2^24 samples allows the plain split of the
//   feedforward delay (vd_comb_split_ff_short).
// vd_chorus_block_begin checks these once per block, the four-lane loop adds
// conditions of its own (vd_chorus_block_x4_ok) and the eight-lane loop a
// wider delay range (vd_chorus_block_x8_ok); any other block takes the
// per-sample path.
//
// The equivalence is guarded by the engine's exactness tests, built at -O0,
// -O2 and -O2 -march=native and with the baseline and the AVX2 build of the
// loops forced, and once with every eligible block sent to the eight-lane
// loop at any rate (the avx2x8 variant, which also reaches its groups that
// do not snap): the comparison with the plain model over long runs with
// parameter changes and random block sizes at six sample rates
// (EngineReference.*), block sizes around the loops' limits
// (EngineTest.BlockSizeDoesNotChangeTheOutput), in-place processing, and the
// per-sample steps against vd_chorus_process (Chorus.ProcessMatchesTheSampleSteps),
// and every setter after settled blocks of 1, 5 and 64 samples
// (Chorus.ChangesAfterASettledBlockTakeEffect, which also fails when the
// targets left ahead outlive a change of the amount or the phase); the
// four-lane and the eight-lane sine against the scalar one over the phases
// of a cycle (FastMathSin2pi.*LanesGiveTheScalarBitsOverOneCycle), the
// eight-lane phases against the steps over whole cycles
// (Phasor.EightLanePhasesAreTheStepsOneAfterTheOther), and every change
// after blocks on the eight-lane loop, whose checks it leaves out until a
// change (EngineReference.ChangesAfterSlowRateBlocksMatchThePlainModel).
// Built with -DVDCHORUS_BLOCK_LOOPS=OFF the same tests run the per-sample
// path alone.
#pragma once

#include <stdint.h>

#include "dsp/chorus_block_record.h"
#include "dsp/chorus_block_scalar.h"
#include "dsp/chorus_block_x4.h"
#include "dsp/chorus_steps.h"

// The loop for a block whose record is filled and whose gains are settled;
// x4_ok tells that the checks of the four-lane loop are known to pass.
// Returns whether they are known to pass.
VD_ALWAYS_INLINE bool vd_chorus_block_run_settled(vd_chorus_block* blk, vd_chorus_x4_ahead* ahead,
                                                  const float* x, float* y, uint64_t n,
                                                  bool x4_ok) {
  if (n >= 8 && !x4_ok) x4_ok = vd_chorus_block_x4_ok(blk);
  if (n >= 8 && x4_ok) {
    const uint64_t head = n & ~uint64_t{3};
    vd_chorus_block_run_x4(blk, ahead, x, y, head);
    if (head < n) vd_chorus_block_run_scalar<false>(blk, x + head, y + head, n - head);
  } else {
    vd_chorus_block_run_scalar<false>(blk, x, y, n);
  }
  return x4_ok;
}

// Runs a block on a block loop and returns true, or returns false, with the
// chorus untouched, when the block must take the per-sample path.  n > 0.
VD_ALWAYS_INLINE bool vd_chorus_process_blocks(vd_chorus_coeffs* c, vd_chorus_state* s,
                                               const float* x, float* y, uint64_t n) {
  vd_chorus_block blk;
  bool gains_settled = false;
  if (!vd_chorus_block_begin(c, s, &blk, &gains_settled)) return false;
  bool x4_ok = false;
  if (!gains_settled) {
    // A single sample with gliding gains costs less on the per-sample path
    // than the set-up of the scalar block loop.
    if (n < 2) return false;
    vd_chorus_block_run_scalar<true>(&blk, x, y, n);
  } else {
    x4_ok = vd_chorus_block_run_settled(&blk, &c->ahead, x, y, n, false);
  }
  vd_chorus_block_end(c, s, &blk, gains_settled, x4_ok);
  return true;
}

// Advances the phase of a settled chorus by one sample and returns the
// feedforward delay target there: the one the previous sample left (c->next)
// when it follows this phase, else computed here.  Either way the target of
// the sample after is computed and left, so that with one sample per call
// the sine is off the path from the phase to the output, which sets the
// call's time: 15 -> 13 ns for engineProcess of one sample, although it runs
// about 20 instructions more.
VD_ALWAYS_INLINE float vd_chorus_settled_target(vd_chorus_coeffs* c) {
  vd_chorus_next_target* next = &c->next;
  const float inc = c->settled_inc;
  const float amount = c->amount;
  const float delay = c->delay;
  const float before = c->phasor_state.phase;
  const float phase = vd_chorus_block_phase(before, inc);
  c->phasor_state.phase = phase;
  float target;
  if (__builtin_expect(vd_chorus_target_key_is(next->key, before, inc, amount, delay), 1)) {
    target = next->target;
    next->key.phase_bits = vd_float_bits(phase);  // the rest of the key holds
  } else {
    target = vd_chorus_delay_target_of(vd_sin_2pi_wrapped(phase), amount, delay);
    next->key = vd_chorus_target_key_of(phase, inc, amount, delay);
  }
  const float after = vd_chorus_block_phase(phase, inc);
  next->target = vd_chorus_delay_target_of(vd_sin_2pi_wrapped(after), amount, delay);
  return target;
}

// One sample of a settled chorus, straight on the records: the steps of the
// scalar block loop for a block of one sample without the block record and
// its copies.  Every value read from the records before the write to the
// delay line is held in a local, since a float stored into the line may
// alias the float fields of the records.
VD_ALWAYS_INLINE float vd_chorus_settled_sample(vd_chorus_coeffs* c, vd_chorus_state* s, float x) {
  vd_comb_coeffs* comb = &c->comb;
  vd_delay_line_state* line = &s->comb_state.delay_line_state;
  const uint64_t len = comb->delay_line.len;
  const float target = vd_chorus_settled_target(c);
  comb->delay_ff = target;
  uint64_t ff_int = comb->ff_int;
  float ff_frac = comb->ff_frac;
  const float ff_y = comb->delay_ff_state.y;
  if (!(ff_y == target)) {
    const float y = vd_one_pole_step_sticky(comb->delay_smoother.coeff_up,
                                            comb->delay_smoother.sticky_thresh_sq, ff_y, target);
    const vd_comb_split d = vd_comb_split_ff_short(y, comb->fs, len, static_cast<float>(len));
    comb->delay_ff_state.y = y;
    comb->ff_int = ff_int = d.whole;
    comb->ff_frac = ff_frac = d.frac;
  }
  const float b = comb->blend.smoother_state.y;
  const float f = comb->feedforward.smoother_state.y;
  const float g = comb->feedback.smoother_state.y;
  float* const buf = line->buf;
  // Feedback read before the write, feedforward read after it.
  const float r = vd_delay_line_read_at(buf, len, line->idx, comb->fb_int, comb->fb_frac);
  const float v = vd_comb_finite(r * g + x);
  const uint64_t idx = vd_delay_line_next_idx(line->idx, len);
  line->idx = idx;
  buf[idx] = v;
  const float w = vd_delay_line_read_at(buf, len, idx, ff_int, ff_frac);
  return w * f + b * v;
}

// A block of one sample of a settled chorus, in a function of its own: inside
// the functions of the block loops it paid for their frames (six saved
// registers, a stack frame of 800 bytes and the engine's pointer kept
// there), about 35 of its 150 instructions, and its code sat among theirs,
// where the engine never runs it (engineProcess catches such blocks first).
[[gnu::noinline]] inline void vd_chorus_process_settled_one(vd_chorus_coeffs* c, vd_chorus_state* s,
                                                            const float* x, float* y) {
  y[0] = vd_chorus_settled_sample(c, s, x[0]);
}

// A block of a settled chorus (c->settled, see vd_chorus_coeffs): the
// control-rate update would find nothing to do and the begin checks would
// pass with settled gains, so both are left out.
VD_ALWAYS_INLINE void vd_chorus_process_settled(vd_chorus_coeffs* c, vd_chorus_state* s,
                                                const float* x, float* y, uint64_t n) {
  vd_chorus_block blk;
  vd_chorus_block_begin_settled(c, s, &blk);
  const bool x4_ok = vd_chorus_block_run_settled(&blk, &c->ahead, x, y, n, c->settled_x4);
  vd_chorus_block_end(c, s, &blk, true, x4_ok);
}

// Runs n samples; x and y may be the same buffer (x[i] is read before y[i] is
// written).  The control-rate update runs once even for n = 0.
VD_ALWAYS_INLINE void vd_chorus_process_inline(vd_chorus_coeffs* c, vd_chorus_state* s,
                                               const float* x, float* y, uint64_t n) {
#ifndef VD_CHORUS_PER_SAMPLE_ONLY
  if (c->settled) {
    if (n == 1) {
      vd_chorus_process_settled_one(c, s, x, y);
    } else if (n > 1) {
      vd_chorus_process_settled(c, s, x, y, n);
    }
    return;
  }
#endif
  vd_chorus_update_coeffs_ctrl(c);
  if (n == 0) return;
#ifndef VD_CHORUS_PER_SAMPLE_ONLY
  if (vd_chorus_process_blocks(c, s, x, y, n)) return;
#endif
  vd_chorus_process_steps(c, s, x, y, n);
}

inline void vd_chorus_process(vd_chorus_coeffs* c, vd_chorus_state* s, const float* x, float* y,
                              uint64_t n) {
  vd_chorus_process_inline(c, s, x, y, n);
}

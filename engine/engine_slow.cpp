// The AVX2 build only (see engine.cpp); elsewhere this file is empty.
#if defined(__x86_64__) && !defined(VD_CHORUS_PER_SAMPLE_ONLY) && !defined(VD_ENGINE_BASELINE_ONLY)

#include "engine/engine_slow.h"

#include "dsp/chorus.h"
#include "dsp/chorus_block_x8.h"

namespace {

// The largest move of the smoother's target per sample, |amount| x 2 pi x
// inc (with room for the slope of the sine's polynomial), shrunk by the
// smoother's coefficient, well within the snap distance.  The test only
// picks the loop, never the result; with VD_ENGINE_FORCE_X8 (for the tests)
// every rate passes it.
bool slowRate(const vd_chorus_coeffs* c) {
#ifdef VD_ENGINE_FORCE_X8
  (void)c;
  return true;
#else
  const vd_one_pole_coeffs* sm = &c->comb.delay_smoother;
  const float step = vd_abs(c->amount) * c->settled_inc * 6.5f * sm->coeff_up;
  return step * step <= 0.5f * sm->sticky_thresh_sq;
#endif
}

}  // namespace

// Everything is inlined here and built for AVX2 without FMA, the same float
// operations in the same order per lane as the other builds.
__attribute__((target("avx2"), flatten)) void engineProcessSlow(Engine* e, const float* x, float* y,
                                                                uint64_t n) {
  vd_chorus_coeffs* c = &e->chorus;
  vd_chorus_state* s = &e->chorus_state;
  vd_chorus_block blk;
  if (e->slow != engineSlowChecked) {
    // engineProcess offers only blocks of a settled chorus.
    if (!c->settled_x4) return engineProcessAvx2(e, x, y, n);
    if (!slowRate(c)) {
      e->slow = engineSlowOff;
      return engineProcessAvx2(e, x, y, n);
    }
    vd_chorus_block_begin_settled(c, s, &blk);
    // Declined here, the block goes to the four-lane build by a tail call,
    // which keeps that loop's code out of this function.
    if (!vd_chorus_block_x8_ok(&blk)) return engineProcessAvx2(e, x, y, n);
    e->slow = engineSlowChecked;
  } else {
    vd_chorus_block_begin_settled(c, s, &blk);
  }
  const uint64_t head = n & ~uint64_t{7};
  vd_chorus_block_run_x8(&blk, &c->ahead, x, y, head);
  if (head < n) vd_chorus_block_run_scalar<false>(&blk, x + head, y + head, n - head);
  // The checks of the four-lane loop held at the start (c->settled_x4) and
  // hold again after either loop.
  vd_chorus_block_end(c, s, &blk, true, true);
}

#endif

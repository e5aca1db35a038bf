// The AVX2 build only (see engine.cpp); elsewhere this file is empty.
#if defined(__x86_64__) && !defined(VD_CHORUS_PER_SAMPLE_ONLY) && !defined(VD_ENGINE_BASELINE_ONLY)

#include "engine/engine_slow.h"

#include "dsp/chorus.h"
#include "dsp/chorus_block_x8.h"

// Everything is inlined here and built for AVX2 without FMA, the same float
// operations in the same order per lane as the other builds.
__attribute__((target("avx2"), flatten)) void engineProcessSlow(Engine* e, const float* x, float* y,
                                                                uint64_t n) {
  vd_chorus_coeffs* c = &e->chorus;
  vd_chorus_state* s = &e->chorus_state;
  vd_chorus_block blk;
  vd_chorus_block_begin_settled(c, s, &blk);
  if (vd_chorus_block_x8_ok(&blk)) {
    const uint64_t head = n & ~uint64_t{7};
    vd_chorus_block_run_x8(&blk, &c->ahead, x, y, head);
    if (head < n) vd_chorus_block_run_scalar<false>(&blk, x + head, y + head, n - head);
  } else {
    vd_chorus_block_run_settled(&blk, &c->ahead, x, y, n, true);
  }
  // The checks of the four-lane loop held at the start (c->settled_x4) and
  // hold again after either loop.
  vd_chorus_block_end(c, s, &blk, true, true);
}

#endif

// Denormal flushing for the process call: the flush-to-zero bit (bit 15)
// and the denormals-are-zero bit (bit 6) of the x86-64 MXCSR register are
// switched on for the call and each put back to what it was afterwards.  On
// other processors the steps do nothing.
//
// Both bits are switched with one read and at most one write of MXCSR at
// each end of the call: no floating-point operation runs between switching
// one bit and the other, so the state during the call and the state after it
// are the same as when each bit has a read-modify-write step of its own
// (flush-to-zero first).  The separate steps read MXCSR five times per call,
// and on AMD Zen 3 each STMXCSR costs about 5 ns: a third of what the call
// added to the engine's time.  A write that would store the value just read
// is left out.
//
// When the caller already has both bits on (most hosts do), the end of the
// call has nothing to put back unless something changed the bits meanwhile.
// The module's own code never writes MXCSR; only a host object it calls
// could.  So the caller, once it has made its last call into a host object,
// calls denormalsAfterHostCalls, which reads MXCSR once (cheap there, before
// the block's arithmetic: a read at the end waits for all of it) and keeps
// the end step only if a host object switched a bit off.  A caller that
// calls no host object between the two ends needs no such read at all.
#pragma once

#include <stdint.h>

#if defined(__aarch64__)
#include "vst3/denormals_aarch64.h"
#else

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <xmmintrin.h>
#define VDCHORUS_HAVE_MXCSR 1
#endif

namespace vdchorus {

inline constexpr uint32_t kMxcsrFlushToZero = 0x8000;
inline constexpr uint32_t kMxcsrDenormalsAreZero = 0x40;
inline constexpr uint32_t kMxcsrFlushBits = kMxcsrFlushToZero | kMxcsrDenormalsAreZero;

// What the caller's thread had before the process call.
struct DenormalState {
  uint32_t saved;  // the two bits as they were, other bits 0
  bool restore;    // the end of the call may have something to put back
};

#if defined(VDCHORUS_HAVE_MXCSR)

// Remembers both bits and switches both on.
inline DenormalState denormalsFlushOn() {
  const uint32_t csr = _mm_getcsr();
  const uint32_t wanted = csr | kMxcsrFlushBits;
  if (wanted != csr) _mm_setcsr(wanted);
  const uint32_t saved = csr & kMxcsrFlushBits;
  return DenormalState{saved, saved != kMxcsrFlushBits};
}

// After the call's last call into a host object: with the caller's bits both
// on, the end step stays only if a host object switched one of them off.
inline DenormalState denormalsAfterHostCalls(DenormalState state) {
  if (!state.restore && (_mm_getcsr() & kMxcsrFlushBits) != kMxcsrFlushBits) state.restore = true;
  return state;
}

// Puts both bits back as they were remembered; every other bit stays as it
// is now (exception flags raised during the call, and anything a host object
// called meanwhile changed).  Nothing to do, and no read, when both bits
// were on and still are.
inline void denormalsRestore(DenormalState state) {
  if (!state.restore) return;
  const uint32_t csr = _mm_getcsr();
  const uint32_t wanted = (csr & ~kMxcsrFlushBits) | state.saved;
  if (wanted != csr) _mm_setcsr(wanted);
}

#else

inline DenormalState denormalsFlushOn() { return DenormalState{0, false}; }
inline DenormalState denormalsAfterHostCalls(DenormalState state) { return state; }
inline void denormalsRestore(DenormalState) {}

#endif

}  // namespace vdchorus

#endif  // __aarch64__

// Denormal flushing for the process call: the flush-to-zero bit
// (bit 15) and the denormals-are-zero bit (bit 6) of the x86-64 MXCSR
// register are switched on for the call and restored afterwards, each bit in
// its own read-modify-write step.  On other processors the steps do nothing.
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

// What the caller's thread had before the process call.
struct DenormalState {
  uint32_t saved;  // the two bits as they were, other bits 0
};

#if defined(VDCHORUS_HAVE_MXCSR)

// One read-modify-write step.  The write is left out when the bit already
// has the wanted state: it would store the value just read, and on some
// processors (AMD Zen among them) each LDMXCSR costs tens of cycles.
inline void mxcsrSetBit(uint32_t bit, bool on) {
  const uint32_t csr = _mm_getcsr();
  const uint32_t wanted = on ? (csr | bit) : (csr & ~bit);
  if (wanted != csr) _mm_setcsr(wanted);
}

// Remembers both bits, then sets flush-to-zero, then denormals-are-zero.
inline DenormalState denormalsFlushOn() {
  const DenormalState state{_mm_getcsr() & (kMxcsrFlushToZero | kMxcsrDenormalsAreZero)};
  mxcsrSetBit(kMxcsrFlushToZero, true);
  mxcsrSetBit(kMxcsrDenormalsAreZero, true);
  return state;
}

// Puts flush-to-zero back, then denormals-are-zero; every other bit stays as
// it is now.
inline void denormalsRestore(DenormalState state) {
  mxcsrSetBit(kMxcsrFlushToZero, (state.saved & kMxcsrFlushToZero) != 0);
  mxcsrSetBit(kMxcsrDenormalsAreZero, (state.saved & kMxcsrDenormalsAreZero) != 0);
}

#else

inline DenormalState denormalsFlushOn() { return DenormalState{0}; }
inline void denormalsRestore(DenormalState) {}

#endif

}  // namespace vdchorus

#endif  // __aarch64__

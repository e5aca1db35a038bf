// Denormal flushing for the process call on aarch64: the FZ bit (bit 24) of
// FPCR is switched on for the call and put back to the caller's value
// afterwards.  Included by vst3/denormals.h; the rest of the module sees only
// DenormalState, denormalsFlushOn, denormalsAfterHostCalls and
// denormalsRestore, which work as on x86 (denormals.h).
//
// One bit stands for x86's two.  FZ flushes denormal inputs and denormal
// results of single- and double-precision arithmetic together, so it is the
// pair flush-to-zero plus denormals-are-zero, and the process call runs with
// both effects on as on x86.  The states with only one of the two effects
// have no FPCR form: a host thread cannot be in them, and the intermediate
// state between x86's two steps (flush-to-zero on, denormals-are-zero not yet)
// does not exist here, the switch being one write.
//
// Every other FPCR bit belongs to the host and is left as it is: default NaN
// (DN, bit 25), alternative half precision (AHP, bit 26), half-precision
// flushing (FZ16, bit 19), the rounding mode (bits 22-23) and the trap
// enables.  The write is left out when FZ already has the wanted value.
//
// One difference in results remains between the architectures at the edge
// of flushing: with flushing on, x86 decides whether a result is tiny after
// rounding it (to 24 bits, as if the exponent had no lower end), aarch64
// before.  A product whose exact value lies within a quarter unit in the
// last place below the smallest normal number rounds up to that number on
// x86 and is flushed to zero here.
#pragma once

#include <stdint.h>

namespace vdchorus {

inline constexpr uint64_t kFpcrFlushToZero = uint64_t{1} << 24;

// What the caller's thread had before the process call.
struct DenormalState {
  uint64_t saved;  // the FZ bit as it was, other bits 0
  bool restore;    // the end of the call may have something to put back
};

inline uint64_t fpcrRead() {
  uint64_t fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr;
}

// The write is ordered with the floating-point work around it: the compiler
// may not move arithmetic across it ("memory" keeps loads and stores of
// samples in place; the asm's volatility keeps it in program order with the
// other FPCR accesses).
inline void fpcrWrite(uint64_t fpcr) {
  __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr) : "memory");
}

// Remembers FZ, then sets it.
inline DenormalState denormalsFlushOn() {
  const uint64_t fpcr = fpcrRead();
  const DenormalState state{fpcr & kFpcrFlushToZero, (fpcr & kFpcrFlushToZero) == 0};
  if (state.saved == 0) fpcrWrite(fpcr | kFpcrFlushToZero);
  return state;
}

// After the call's last call into a host object: with the caller's FZ on,
// the end step stays only if a host object switched it off.
inline DenormalState denormalsAfterHostCalls(DenormalState state) {
  if (!state.restore && (fpcrRead() & kFpcrFlushToZero) == 0) state.restore = true;
  return state;
}

// Puts FZ back; every other bit stays as it is now.  Nothing to do when FZ
// was on and still is.
inline void denormalsRestore(DenormalState state) {
  if (!state.restore) return;
  const uint64_t fpcr = fpcrRead();
  const uint64_t wanted = (fpcr & ~kFpcrFlushToZero) | state.saved;
  if (wanted != fpcr) fpcrWrite(wanted);
}

}  // namespace vdchorus

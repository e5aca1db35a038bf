// stateLock: the one-byte lock that the state calls (main thread) and the
// process call (audio thread) share.  It is taken by a sequentially
// consistent atomic exchange that stores 1 and returns the previous value,
// and given back by an atomic store of 0 with release order: what the holder
// wrote to the guarded members is visible to whoever takes the lock next,
// which is all a lock needs.  On x86-64 the store is a plain move, where an
// exchange is a locked instruction that waits for every earlier store of the
// thread to drain.  The audio thread only tries it; the state calls wait for
// it, yielding the processor between tries.
#pragma once

#include <stdint.h>

namespace vdchorus {

// One try: true when the lock was free and is now held by the caller.
inline bool stateLockTry(uint8_t* lock) {
  return __atomic_exchange_n(lock, uint8_t{1}, __ATOMIC_SEQ_CST) == 0;
}

inline void stateLockRelease(uint8_t* lock) {
  __atomic_store_n(lock, uint8_t{0}, __ATOMIC_RELEASE);
}

// Gives the processor to another thread: sched_yield on Linux and macOS,
// SwitchToThread on Windows (state_lock.cpp).  Main thread only.
void stateLockYield();

// Waits for the lock without limit, yielding between tries.
inline void stateLockAcquire(uint8_t* lock) {
  while (!stateLockTry(lock)) stateLockYield();
}

}  // namespace vdchorus

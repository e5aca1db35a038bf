// The one platform call behind stateLock: yielding the processor while a
// state call waits for the audio thread to give the lock back.
#include "vst3/state_lock.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace vdchorus {

void stateLockYield() {
#if defined(_WIN32)
  SwitchToThread();
#else
  sched_yield();
#endif
}

}  // namespace vdchorus

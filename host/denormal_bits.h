// The two denormal bits of the x86-64 MXCSR register, as a host sees them
// around a process call: flush-to-zero and denormals-are-zero, and a scope
// that sets them for the calling thread.  Written down here, apart from the
// module's own constants, so that tests of the module do not take its word.
#pragma once

#include <stdint.h>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>

namespace vdhost {

inline constexpr uint32_t kFtz = 0x8000;  // flush-to-zero, bit 15
inline constexpr uint32_t kDaz = 0x40;    // denormals-are-zero, bit 6

// Sets the two bits to `bits` (any mix of kFtz and kDaz) for the lifetime
// of the object, and puts the whole register back after.
class MxcsrScope {
 public:
  explicit MxcsrScope(uint32_t bits) : saved_(_mm_getcsr()) {
    _mm_setcsr((saved_ & ~(kFtz | kDaz)) | bits);
  }
  ~MxcsrScope() { _mm_setcsr(saved_); }
  MxcsrScope(const MxcsrScope&) = delete;
  MxcsrScope& operator=(const MxcsrScope&) = delete;

 private:
  uint32_t saved_;
};

}  // namespace vdhost

#endif

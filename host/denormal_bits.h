// The two denormal bits of the x86-64 MXCSR register, as a host sees them
// around a process call: flush-to-zero and denormals-are-zero, and a scope
// that sets them for the calling thread (on aarch64: FPCR's one bit for both).  Written down here,
// apart from the module's own constants, so that tests of the module do not take its word.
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

#elif defined(__aarch64__)

namespace vdhost {

inline constexpr uint32_t kFtz = 0x8000;  // the x86 names of the two effects
inline constexpr uint32_t kDaz = 0x40;

// aarch64 has one bit for both effects, FZ (bit 24) of FPCR: the scope sets
// it for both bits and clears it for none.  A single bit has no FPCR form:
// asking for one stops the program.  The whole register comes back after.
class MxcsrScope {
 public:
  explicit MxcsrScope(uint32_t bits) : saved_(read()) {
    if (bits != 0 && bits != (kFtz | kDaz)) __builtin_trap();
    write((saved_ & ~kFz) | (bits != 0 ? kFz : 0));
  }
  ~MxcsrScope() { write(saved_); }
  MxcsrScope(const MxcsrScope&) = delete;
  MxcsrScope& operator=(const MxcsrScope&) = delete;

 private:
  static constexpr uint64_t kFz = uint64_t{1} << 24;
  static uint64_t read() {
    uint64_t v;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
    return v;
  }
  static void write(uint64_t v) { __asm__ __volatile__("msr fpcr, %0" : : "r"(v) : "memory"); }
  uint64_t saved_;
};

}  // namespace vdhost

#endif

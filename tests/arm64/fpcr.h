// The aarch64 floating-point control register as the tests see it: read,
// write, and the bits the tests set or watch.
#pragma once

#include <stdint.h>

#if !defined(__aarch64__)
#error "tests/arm64/fpcr.h is for aarch64 builds only"
#endif

namespace vdarm {

inline constexpr uint64_t kFz = uint64_t{1} << 24;     // flush denormal inputs and results
inline constexpr uint64_t kDn = uint64_t{1} << 25;     // default NaN
inline constexpr uint64_t kAhp = uint64_t{1} << 26;    // alternative half precision
inline constexpr uint64_t kFz16 = uint64_t{1} << 19;   // half-precision flushing
inline constexpr uint64_t kRMode = uint64_t{3} << 22;  // rounding mode; 3 is toward zero

inline uint64_t fpcr() {
  uint64_t v;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
  return v;
}
inline void setFpcr(uint64_t v) { __asm__ __volatile__("msr fpcr, %0" : : "r"(v) : "memory"); }

// Sets FPCR for the lifetime of the object and puts the old value back.
class FpcrScope {
 public:
  explicit FpcrScope(uint64_t value) : saved_(fpcr()) { setFpcr(value); }
  ~FpcrScope() { setFpcr(saved_); }
  FpcrScope(const FpcrScope&) = delete;
  FpcrScope& operator=(const FpcrScope&) = delete;
  uint64_t saved() const { return saved_; }

 private:
  uint64_t saved_;
};

}  // namespace vdarm

// Helpers for comparing floats as bit patterns in tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>

namespace vdtest {

// A float's bit pattern; compares bit for bit and prints both forms.
struct Bits {
  uint32_t value;
  friend bool operator==(Bits a, Bits b) { return a.value == b.value; }
};

inline Bits bitsOf(float x) {
  uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  return Bits{u};
}

inline Bits bits(uint32_t u) { return Bits{u}; }

inline float fromBits(uint32_t u) {
  float x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

inline void PrintTo(Bits b, std::ostream* os) {
  const auto flags = os->flags();
  *os << "0x" << std::hex << b.value;
  os->flags(flags);
  os->precision(9);
  *os << " (" << fromBits(b.value) << ")";
}

// Hides a value from the optimiser so that the computation under test runs
// in the code of the build variant instead of being folded at compile time.
inline float opaque(float x) {
  volatile float v = x;
  return v;
}

}  // namespace vdtest

// The bytes of the component state: the plain parameter values, in
// parameter-data order, as little-endian IEEE 754 32-bit floats, with no
// header.  Plain byte work with no plug-in interface in it, so that every
// binding (and every reader of a saved state) decodes it the same way.
#pragma once

#include <stdint.h>
#include <string.h>

namespace vdchorus {

// Writes `count` values to `bytes` (4 * count bytes).
inline void stateEncode(const float* values, int count, uint8_t* bytes) {
  for (int k = 0; k < count; ++k) {
    uint32_t word;
    memcpy(&word, &values[k], 4);
    for (int b = 0; b < 4; ++b) bytes[4 * k + b] = static_cast<uint8_t>(word >> (8 * b));
  }
}

// Reads `count` values from `bytes` (4 * count bytes).  Returns false, with
// `values` filled all the same, when any of them is a NaN: a state holding
// one is refused as a whole.
inline bool stateDecode(const uint8_t* bytes, int count, float* values) {
  bool valid = true;
  for (int k = 0; k < count; ++k) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) word |= static_cast<uint32_t>(bytes[4 * k + b]) << (8 * b);
    memcpy(&values[k], &word, 4);
    if (values[k] != values[k]) valid = false;
  }
  return valid;
}

}  // namespace vdchorus

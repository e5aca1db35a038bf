// The sample rates every binding accepts, without any plug-in format: above
// 0 as a 32-bit float and at most 100 MHz.  NaN, infinities, 0, negative
// rates, rates that round to 0 as a float and absurdly high ones (whose
// delay memory would not fit, or whose byte count would wrap) are refused.
#pragma once

namespace vdchorus {

inline constexpr double kMaxSampleRate = 1.0e8;

// True, with the rate as the engine takes it in *asFloat, when `rate` is
// one of the accepted sample rates; false (and *asFloat untouched) otherwise.
inline bool sampleRateAccepted(double rate, float* asFloat) {
  if (!(rate <= kMaxSampleRate)) return false;  // also NaN
  const float f = static_cast<float>(rate);
  if (!(f > 0.0f)) return false;
  *asFloat = f;
  return true;
}

}  // namespace vdchorus

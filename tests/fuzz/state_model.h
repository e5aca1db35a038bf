// What the state calls must leave behind, computed with the module's shared
// parameter operations: the 12-byte state as three floats, the processor's
// adjusted values and the controller's normalized values.
#pragma once

#include <stdint.h>
#include <string.h>

#include <array>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "vst3/parameters.h"

namespace vdfuzz {

using StateValues = std::array<float, vdchorus::kParameterCount>;

inline constexpr vst3::ParamID kParamIds[vdchorus::kParameterCount] = {
    vdchorus::kRateId, vdchorus::kDepthId, vdchorus::kTypeId};

inline bool sameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }
inline bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

inline StateValues valuesOf(const uint8_t* bytes) {
  StateValues v;
  memcpy(v.data(), bytes, sizeof v);
  return v;
}
inline StateValues valuesOf(const std::vector<uint8_t>& bytes) {
  fuzzCheck(bytes.size() >= sizeof(StateValues), "a state holds 12 bytes");
  return valuesOf(bytes.data());
}

inline bool anyNan(const StateValues& v) {
  for (float f : v) {
    if (f != f) return true;
  }
  return false;
}

inline const StateValues kDefaultState = {1.0f, 50.0f, 1.0f};

// The processor's stored value for a loaded plain value.
inline float processorAdjusted(int p, float f) {
  return static_cast<float>(vdchorus::parameterAdjust(vdchorus::parameterInData[p], f));
}
inline StateValues processorAdjusted(const StateValues& v) {
  StateValues out;
  for (int p = 0; p < vdchorus::kParameterCount; ++p) out[p] = processorAdjusted(p, v[p]);
  return out;
}

// The controller's stored plain value for a loaded plain value.
inline double controllerAdjusted(int k, float f) {
  return vdchorus::parameterAdjust(vdchorus::parameterInData[k], static_cast<double>(f));
}

// Normalized form of a plain value, as getParamNormalized answers it.
inline double normalizedOf(int k, double plain) {
  return vdchorus::parameterToNormalized(vdchorus::parameterInData[k], plain);
}

// True when every value lies within its parameter's range as 32-bit floats
// (and so is no NaN): the float nearest 0.01 lies just below 0.01.
inline bool inRange(const StateValues& v) {
  for (int p = 0; p < vdchorus::kParameterCount; ++p) {
    const float lo = static_cast<float>(vdchorus::parameterInData[p].min);
    const float hi = static_cast<float>(vdchorus::parameterInData[p].max);
    if (!(v[p] >= lo && v[p] <= hi)) return false;
  }
  return true;
}

}  // namespace vdfuzz

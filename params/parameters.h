// The three parameters without any plug-in format: their ranges, defaults
// and mapping flags, and the operations that map values between normalized
// (0 to 1) and plain (in the parameter's own unit) form and make a plain value
// valid.  Every binding (VST 3, LV2) and every tool uses these, so a value
// means the same in each.  Constant data and pure functions: any thread.
// Every target that includes this compiles with -ffp-contract=off
// (vdchorus_fp), so the linear mapping's multiply and add stay two roundings.
#pragma once

#include <math.h>
#include <stdint.h>

namespace vdchorus {

// Positions in parameterInData; also the order of the state's values and of
// the LV2 control ports.
inline constexpr int kRatePosition = 0;
inline constexpr int kDepthPosition = 1;
inline constexpr int kTypePosition = 2;
inline constexpr int kParameterCount = 3;

// The state holds each plain value as one little-endian 32-bit float, in
// parameterInData order.
inline constexpr int kStateBytesPerParameter = 4;
inline constexpr int kStateBytes = kStateBytesPerParameter * kParameterCount;

// Mapping flags of ParameterData.
inline constexpr uint32_t paramFlagTwoStateMask = 3;
inline constexpr uint32_t paramFlagInteger = 4;
inline constexpr uint32_t paramFlagLog = 8;

struct ParameterData {
  uint64_t index;  // the engine's parameter index
  double min;
  double max;
  double def;  // plain default
  uint32_t flags;
  double logRange;  // ln(max / min) for logarithmic entries, else 0
};

inline constexpr ParameterData parameterInData[kParameterCount] = {
    // Rate, Hz.  logRange is the double nearest ln(2000), stored, not computed.
    {.index = 0,
     .min = 0.01,
     .max = 20.0,
     .def = 1.0,
     .flags = paramFlagLog,
     .logRange = 7.600902459542082},
    // Depth, %.
    {.index = 1, .min = 0.0, .max = 100.0, .def = 50.0, .flags = 0, .logRange = 0.0},
    // Type, 1 or 2.
    {.index = 2, .min = 1.0, .max = 2.0, .def = 1.0, .flags = paramFlagInteger, .logRange = 0.0},
};

// Neither rounds nor clamps.
inline double parameterToPlain(const ParameterData& entry, double normalized) {
  if (entry.flags & paramFlagLog) {
    const double e = exp(normalized * entry.logRange);
    return e * entry.min;
  }
  return normalized * (entry.max - entry.min) + entry.min;
}

// Does not clamp.
inline double parameterToNormalized(const ParameterData& entry, double plain) {
  if (entry.flags & paramFlagLog) return log(plain / entry.min) / entry.logRange;
  return (plain - entry.min) / (entry.max - entry.min);
}

// Rounds according to the entry's flags, then clamps to min..max.  A NaN
// stays NaN for Rate and Depth (the clamp's comparisons are false).
inline double parameterAdjust(const ParameterData& entry, double plain) {
  double v = plain;
  if (entry.flags & paramFlagTwoStateMask) {
    v = v >= 0.5 ? 1.0 : 0.0;
  } else if (entry.flags & paramFlagInteger) {
    // Halves away from zero; trunc keeps values of any size (and NaN) exact.
    v = trunc(v >= 0.0 ? v + 0.5 : v - 0.5);
  }
  if (v < entry.min) return entry.min;
  if (v > entry.max) return entry.max;
  return v;
}

}  // namespace vdchorus

// The three parameters: their static descriptions, ranges and flags, and the
// operations that map values between normalized (what the host sees) and
// plain (in the parameter's own unit) form.
#pragma once

#include <stdint.h>

#include "vst3/parameter_info.h"

namespace vdchorus {

inline constexpr vst3::ParamID kRateId = 0x6840F1E0;
inline constexpr vst3::ParamID kDepthId = 0x1B205D23;
inline constexpr vst3::ParamID kTypeId = 0x511C067A;
inline constexpr int kParameterCount = 3;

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

extern const vst3::ParameterInfo parameterInfo[kParameterCount];
extern const ParameterData parameterInData[kParameterCount];
extern const uint64_t parameterInfoToDataIndex[kParameterCount];

// Position of the parameter in parameterInfo, or -1 when the identifier is
// not one of the three.
int parameterIndexById(vst3::ParamID id);

// The parameterInData entry of a parameter, or null for an unknown identifier.
const ParameterData* parameterDataById(vst3::ParamID id);

double parameterToPlain(const ParameterData& entry, double normalized);
double parameterToNormalized(const ParameterData& entry, double plain);
// Rounds according to the entry's flags, then clamps to min..max.
double parameterAdjust(const ParameterData& entry, double plain);

}  // namespace vdchorus

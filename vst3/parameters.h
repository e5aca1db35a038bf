// The three parameters as the VST 3 binding describes them: their
// identifiers and ParameterInfo records, on top of the format-free ranges,
// flags and mapping rules of params/parameters.h.
#pragma once

#include <stdint.h>

#include "params/parameters.h"
#include "vst3/parameter_info.h"

namespace vdchorus {

inline constexpr vst3::ParamID kRateId = 0x6840F1E0;
inline constexpr vst3::ParamID kDepthId = 0x1B205D23;
inline constexpr vst3::ParamID kTypeId = 0x511C067A;

extern const vst3::ParameterInfo parameterInfo[kParameterCount];
extern const uint64_t parameterInfoToDataIndex[kParameterCount];

// Position of the parameter in parameterInfo, or -1 when the identifier is
// not one of the three.
int parameterIndexById(vst3::ParamID id);

// The parameterInData entry of a parameter, or null for an unknown identifier.
const ParameterData* parameterDataById(vst3::ParamID id);

}  // namespace vdchorus

#include "vst3/parameters.h"

#include <math.h>

namespace vdchorus {

using vst3::kCanAutomate;
using vst3::kRootUnitId;

const vst3::ParameterInfo parameterInfo[kParameterCount] = {
    {.id = kRateId,
     .title = u"Rate",
     .shortTitle = u"Rate",
     .units = u"Hz",
     .stepCount = 0,
     .defaultNormalizedValue = 0.6058715015092473,  // ln(100) / ln(2000): plain 1 Hz
     .unitId = kRootUnitId,
     .flags = kCanAutomate},
    {.id = kDepthId,
     .title = u"Depth",
     .shortTitle = u"Depth",
     .units = u"%",
     .stepCount = 0,
     .defaultNormalizedValue = 0.5,
     .unitId = kRootUnitId,
     .flags = kCanAutomate},
    {.id = kTypeId,
     .title = u"Type",
     .shortTitle = u"Type",
     .units = u"",
     .stepCount = 1,
     .defaultNormalizedValue = 0.0,
     .unitId = kRootUnitId,
     .flags = kCanAutomate},
};

const ParameterData parameterInData[kParameterCount] = {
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

const uint64_t parameterInfoToDataIndex[kParameterCount] = {0, 1, 2};

int parameterIndexById(vst3::ParamID id) {
  for (int i = 0; i < kParameterCount; ++i) {
    if (parameterInfo[i].id == id) return i;
  }
  return -1;
}

const ParameterData* parameterDataById(vst3::ParamID id) {
  const int position = parameterIndexById(id);
  if (position < 0) return nullptr;
  return &parameterInData[parameterInfoToDataIndex[position]];
}

double parameterToPlain(const ParameterData& entry, double normalized) {
  if (entry.flags & paramFlagLog) {
    const double e = exp(normalized * entry.logRange);
    return e * entry.min;
  }
  return normalized * (entry.max - entry.min) + entry.min;
}

double parameterToNormalized(const ParameterData& entry, double plain) {
  if (entry.flags & paramFlagLog) return log(plain / entry.min) / entry.logRange;
  return (plain - entry.min) / (entry.max - entry.min);
}

double parameterAdjust(const ParameterData& entry, double plain) {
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

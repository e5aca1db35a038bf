/*
 * Describes the parameters to the host and links each identifier to its engine-side data. A lookup
 * goes from identifier to position in parameterInfo, then through parameterInfoToDataIndex to an
 * entry of parameterInData.
 */
#include "vst3/parameters.h"

#include "vst3/state_stream.h"

namespace vdchorus {

using vst3::kCanAutomate;
using vst3::kRootUnitId;

// Positions here index parameterInfoToDataIndex too, so reordering the records means reordering
// that table with them.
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

// The component state carries one 32-bit float per parameter.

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
  // For kTypeId the position is 2 and the mapped index is 2, giving &parameterInData[2]. The -1 of
  // an unknown identifier must be caught before this indexing.
  return &parameterInData[parameterInfoToDataIndex[position]];
}

}  // namespace vdchorus

// The controller's parameter methods: descriptions, the normalized/plain
// conversions and the stored plain values.
#include <stdint.h>

#include "vst3/controller.h"

namespace vdchorus {

using namespace vst3;

namespace {

// The parameterInData position of a parameter (also the position of its
// stored value), or -1 when the identifier is not one of the three.
int dataIndexById(ParamID id) {
  const int position = parameterIndexById(id);
  if (position < 0) return -1;
  return static_cast<int>(parameterInfoToDataIndex[position]);
}

}  // namespace

int32_t controllerGetParameterCount(void*) { return kParameterCount; }

tresult controllerGetParameterInfo(void*, int32_t paramIndex, ParameterInfo* info) {
  // Taken as unsigned, a negative position is out of range as well.
  const uint32_t position = static_cast<uint32_t>(paramIndex);
  if (position >= static_cast<uint32_t>(kParameterCount)) return kResultFalse;
  if (!info) return kInvalidArgument;
  *info = parameterInfo[position];
  return kResultOk;
}

// The three conversions have no error result: an unknown identifier gives 0.
ParamValue controllerNormalizedParamToPlain(void*, ParamID id, ParamValue valueNormalized) {
  const int k = dataIndexById(id);
  return k < 0 ? 0.0 : parameterToPlain(parameterInData[k], valueNormalized);
}

ParamValue controllerPlainParamToNormalized(void*, ParamID id, ParamValue plainValue) {
  const int k = dataIndexById(id);
  return k < 0 ? 0.0 : parameterToNormalized(parameterInData[k], plainValue);
}

ParamValue controllerGetParamNormalized(void* self, ParamID id) {
  const int k = dataIndexById(id);
  if (k < 0) return 0.0;
  return parameterToNormalized(parameterInData[k], controllerFromEditController(self)->values[k]);
}

tresult controllerSetParamNormalized(void* self, ParamID id, ParamValue value) {
  const int k = dataIndexById(id);
  if (k < 0) return kResultFalse;
  // A NaN has no place in the range: it would be kept as the value and
  // handed back to the host by getParamNormalized.  Infinities end on a bound.
  if (value != value) return kInvalidArgument;
  const ParameterData& entry = parameterInData[k];
  controllerFromEditController(self)->values[k] =
      parameterAdjust(entry, parameterToPlain(entry, value));
  return kResultOk;
}

}  // namespace vdchorus

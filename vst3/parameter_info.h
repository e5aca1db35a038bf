// ParameterInfo: how the controller describes one parameter to the host.
#pragma once

#include <stddef.h>

#include "vst3/types.h"

namespace vst3 {

// The host reads this record directly, so field order and sizes are a binary contract.
struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32_t stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32_t flags;
};
// Three 256-byte strings after the 4-byte id end at 4 + 768 = 772; stepCount fills up to 776, a
// multiple of 8.
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260);
static_assert(offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);

}  // namespace vst3

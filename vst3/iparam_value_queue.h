// IParamValueQueue: the points of one parameter within one block.
#pragma once

#include "vst3/funknown.h"

namespace vst3 {

struct IParamValueQueueVtbl {
  tresult (*queryInterface)(void* self, const char* iid, void** obj);  // audio thread
  uint32_t (*addRef)(void* self);                                      // audio thread
  uint32_t (*release)(void* self);                                     // audio thread
  ParamID (*getParameterId)(void* self);                               // audio thread
  int32_t (*getPointCount)(void* self);                                // audio thread
  tresult (*getPoint)(void* self, int32_t index, int32_t* sampleOffset,
                      ParamValue* value);  // audio thread
  tresult (*addPoint)(void* self, int32_t sampleOffset, ParamValue value,
                      int32_t* index);  // audio thread
};
static_assert(offsetof(IParamValueQueueVtbl, getParameterId) == 3 * 8);
static_assert(offsetof(IParamValueQueueVtbl, addPoint) == 6 * 8);

struct IParamValueQueue {
  const IParamValueQueueVtbl* vtbl;
};

}  // namespace vst3

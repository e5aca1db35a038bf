// IParameterChanges: the host's list of parameter queues for one block.
#pragma once

#include "vst3/funknown.h"

namespace vst3 {

struct IParamValueQueue;

struct IParameterChangesVtbl {
  tresult (*queryInterface)(void* self, const char* iid, void** obj);  // audio thread
  uint32_t (*addRef)(void* self);                                      // audio thread
  uint32_t (*release)(void* self);                                     // audio thread
  int32_t (*getParameterCount)(void* self);                            // audio thread
  IParamValueQueue* (*getParameterData)(void* self, int32_t index);    // audio thread
  IParamValueQueue* (*addParameterData)(void* self, const ParamID* id,
                                        int32_t* index);  // audio thread
};
static_assert(offsetof(IParameterChangesVtbl, getParameterCount) == 3 * 8);
static_assert(offsetof(IParameterChangesVtbl, addParameterData) == 5 * 8);

struct IParameterChanges {
  const IParameterChangesVtbl* vtbl;
};

}  // namespace vst3

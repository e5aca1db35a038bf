// IComponentHandler: the host object through which a controller reports edits.
#pragma once

#include "vst3/funknown.h"

namespace vst3 {

struct IComponentHandlerVtbl {
  tresult (*queryInterface)(void* self, const char* iid, void** obj);          // main thread
  uint32_t (*addRef)(void* self);                                              // main thread
  uint32_t (*release)(void* self);                                             // main thread
  tresult (*beginEdit)(void* self, ParamID id);                                // main thread
  tresult (*performEdit)(void* self, ParamID id, ParamValue valueNormalized);  // main thread
  tresult (*endEdit)(void* self, ParamID id);                                  // main thread
  tresult (*restartComponent)(void* self, int32_t flags);                      // main thread
};
static_assert(offsetof(IComponentHandlerVtbl, beginEdit) == 3 * 8);
static_assert(offsetof(IComponentHandlerVtbl, restartComponent) == 6 * 8);

struct IComponentHandler {
  const IComponentHandlerVtbl* vtbl;
};

}  // namespace vst3

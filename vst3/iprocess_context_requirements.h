// IProcessContextRequirements: which transport fields the processor wants.
#pragma once

#include "vst3/funknown.h"

namespace vst3 {

struct IProcessContextRequirementsVtbl {
  tresult (*queryInterface)(void* self, const char* iid, void** obj);  // main thread
  uint32_t (*addRef)(void* self);                                      // main thread
  uint32_t (*release)(void* self);                                     // main thread
  uint32_t (*getProcessContextRequirements)(void* self);  // main thread, before activation
};
static_assert(offsetof(IProcessContextRequirementsVtbl, getProcessContextRequirements) == 3 * 8);

struct IProcessContextRequirements {
  const IProcessContextRequirementsVtbl* vtbl;
};

}  // namespace vst3

// IPluginFactory, IPluginFactory2 and IPluginFactory3: one table serves all three.
#pragma once

#include "vst3/factory_records.h"
#include "vst3/funknown.h"

namespace vst3 {

struct IPluginFactoryVtbl {
  tresult (*queryInterface)(void* self, const char* iid, void** obj);  // any thread
  uint32_t (*addRef)(void* self);                                      // any thread
  uint32_t (*release)(void* self);                                     // any thread
  // IPluginFactory
  tresult (*getFactoryInfo)(void* self, PFactoryInfo* info);                        // any thread
  int32_t (*countClasses)(void* self);                                              // any thread
  tresult (*getClassInfo)(void* self, int32_t index, PClassInfo* info);             // any thread
  tresult (*createInstance)(void* self, FIDString cid, FIDString iid, void** obj);  // main thread
  // IPluginFactory2
  tresult (*getClassInfo2)(void* self, int32_t index, PClassInfo2* info);  // any thread
  // IPluginFactory3
  tresult (*getClassInfoUnicode)(void* self, int32_t index, PClassInfoW* info);  // any thread
  tresult (*setHostContext)(void* self, FUnknown* context);                      // main thread
};
static_assert(offsetof(IPluginFactoryVtbl, getFactoryInfo) == 3 * 8);
static_assert(offsetof(IPluginFactoryVtbl, createInstance) == 6 * 8);
static_assert(offsetof(IPluginFactoryVtbl, setHostContext) == 9 * 8);

struct IPluginFactory {
  const IPluginFactoryVtbl* vtbl;
};

}  // namespace vst3

// IComponent (with its base IPluginBase): the processor as a component.
#pragma once

#include "vst3/bus_records.h"
#include "vst3/funknown.h"

namespace vst3 {

struct IBStream;

struct IComponentVtbl {
  tresult (*queryInterface)(void* self, const char* iid, void** obj);  // main thread
  uint32_t (*addRef)(void* self);                                      // main thread
  uint32_t (*release)(void* self);                                     // main thread
  // IPluginBase
  tresult (*initialize)(void* self, FUnknown* context);  // main thread
  tresult (*terminate)(void* self);                      // main thread
  // IComponent
  tresult (*getControllerClassId)(void* self, char* classId);            // main thread
  tresult (*setIoMode)(void* self, IoMode mode);                         // main thread
  int32_t (*getBusCount)(void* self, MediaType type, BusDirection dir);  // main thread
  tresult (*getBusInfo)(void* self, MediaType type, BusDirection dir, int32_t index,
                        BusInfo* bus);                                               // main thread
  tresult (*getRoutingInfo)(void* self, RoutingInfo* inInfo, RoutingInfo* outInfo);  // main thread
  tresult (*activateBus)(void* self, MediaType type, BusDirection dir, int32_t index,
                         TBool state);            // main thread
  tresult (*setActive)(void* self, TBool state);  // main thread
  tresult (*setState)(void* self,
                      IBStream* state);  // main thread, also while the audio thread processes
  tresult (*getState)(void* self,
                      IBStream* state);  // main thread, also while the audio thread processes
};
static_assert(offsetof(IComponentVtbl, initialize) == 3 * 8);
static_assert(offsetof(IComponentVtbl, getControllerClassId) == 5 * 8);
static_assert(offsetof(IComponentVtbl, setActive) == 11 * 8);
static_assert(offsetof(IComponentVtbl, getState) == 13 * 8);

struct IComponent {
  const IComponentVtbl* vtbl;
};

}  // namespace vst3

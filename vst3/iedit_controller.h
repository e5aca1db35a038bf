// IEditController (with its base IPluginBase): parameters, their text and
// the processor's state as seen by the host's controls.
#pragma once

#include "vst3/funknown.h"
#include "vst3/parameter_info.h"

namespace vst3 {

struct IBStream;
struct IComponentHandler;

struct IEditControllerVtbl {
  tresult (*queryInterface)(void* self, const char* iid, void** obj);  // main thread
  uint32_t (*addRef)(void* self);                                      // main thread
  uint32_t (*release)(void* self);                                     // main thread
  // IPluginBase
  tresult (*initialize)(void* self, FUnknown* context);  // main thread
  tresult (*terminate)(void* self);                      // main thread
  // IEditController
  tresult (*setComponentState)(void* self, IBStream* state);                         // main thread
  tresult (*setState)(void* self, IBStream* state);                                  // main thread
  tresult (*getState)(void* self, IBStream* state);                                  // main thread
  int32_t (*getParameterCount)(void* self);                                          // main thread
  tresult (*getParameterInfo)(void* self, int32_t paramIndex, ParameterInfo* info);  // main thread
  tresult (*getParamStringByValue)(void* self, ParamID id, ParamValue valueNormalized,
                                   TChar* string);  // main thread
  tresult (*getParamValueByString)(void* self, ParamID id, TChar* string,
                                   ParamValue* valueNormalized);  // main thread
  ParamValue (*normalizedParamToPlain)(void* self, ParamID id,
                                       ParamValue valueNormalized);  // main thread
  ParamValue (*plainParamToNormalized)(void* self, ParamID id,
                                       ParamValue plainValue);              // main thread
  ParamValue (*getParamNormalized)(void* self, ParamID id);                 // main thread
  tresult (*setParamNormalized)(void* self, ParamID id, ParamValue value);  // main thread
  tresult (*setComponentHandler)(void* self, IComponentHandler* handler);   // main thread
  void* (*createView)(void* self, FIDString name);                          // main thread
};
static_assert(offsetof(IEditControllerVtbl, setComponentState) == 5 * 8);
static_assert(offsetof(IEditControllerVtbl, getParamStringByValue) == 10 * 8);
static_assert(offsetof(IEditControllerVtbl, setComponentHandler) == 16 * 8);
static_assert(offsetof(IEditControllerVtbl, createView) == 17 * 8);

struct IEditController {
  const IEditControllerVtbl* vtbl;
};

}  // namespace vst3

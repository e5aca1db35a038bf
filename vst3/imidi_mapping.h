// IMidiMapping: which parameter a MIDI controller drives.
#pragma once

#include "vst3/funknown.h"

namespace vst3 {

struct IMidiMappingVtbl {
  tresult (*queryInterface)(void* self, const char* iid, void** obj);  // main thread
  uint32_t (*addRef)(void* self);                                      // main thread
  uint32_t (*release)(void* self);                                     // main thread
  tresult (*getMidiControllerAssignment)(void* self, int32_t busIndex, int16_t channel,
                                         CtrlNumber midiControllerNumber,
                                         ParamID* id);  // main thread
};
static_assert(offsetof(IMidiMappingVtbl, getMidiControllerAssignment) == 3 * 8);

struct IMidiMapping {
  const IMidiMappingVtbl* vtbl;
};

}  // namespace vst3

// The edit controller object: its record and every method of its two
// interface tables.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vst3/ibstream.h"
#include "vst3/icomponent_handler.h"
#include "vst3/iedit_controller.h"
#include "vst3/imidi_mapping.h"
#include "vst3/object_model.h"
#include "vst3/parameters.h"

namespace vdchorus {

struct Controller {
  // Interface pointers: IEditController is the record start, IMidiMapping one
  // pointer width further.
  const vst3::IEditControllerVtbl* vtblIEditController;
  const vst3::IMidiMappingVtbl* vtblIMidiMapping;
  uint32_t refCount;               // shared by both interfaces; changed only atomically
  vst3::FUnknown* context;         // host context given to initialize; null while not initialized
  double values[kParameterCount];  // plain values, in parameterInData order
  vst3::IComponentHandler* componentHandler;  // one reference held while set
};

// The record behind an IEditController interface pointer (the record start).
inline Controller* controllerFromEditController(void* self) {
  return recordFromInterface<Controller, offsetof(Controller, vtblIEditController)>(self);
}

extern const vst3::IEditControllerVtbl controllerVtblIEditController;
extern const vst3::IMidiMappingVtbl controllerVtblIMidiMapping;

// Allocates a controller record with one reference, or returns null when the
// heap is exhausted.
Controller* controllerCreate();

// Identity and reference counting.
vst3::tresult controllerQueryInterface(Controller* controller, const char* iid, void** obj);
vst3::tresult controllerIEditControllerQueryInterface(void* self, const char* iid, void** obj);
uint32_t controllerIEditControllerAddRef(void* self);
uint32_t controllerIEditControllerRelease(void* self);
vst3::tresult controllerIMidiMappingQueryInterface(void* self, const char* iid, void** obj);
uint32_t controllerIMidiMappingAddRef(void* self);
uint32_t controllerIMidiMappingRelease(void* self);

// IEditController.
vst3::tresult controllerInitialize(void* self, vst3::FUnknown* context);
vst3::tresult controllerTerminate(void* self);
vst3::tresult controllerSetComponentState(void* self, vst3::IBStream* state);
vst3::tresult controllerSetState(void* self, vst3::IBStream* state);
vst3::tresult controllerGetState(void* self, vst3::IBStream* state);
int32_t controllerGetParameterCount(void* self);
vst3::tresult controllerGetParameterInfo(void* self, int32_t paramIndex, vst3::ParameterInfo* info);
vst3::tresult controllerGetParamStringByValue(void* self, vst3::ParamID id,
                                              vst3::ParamValue valueNormalized,
                                              vst3::TChar* string);
vst3::tresult controllerGetParamValueByString(void* self, vst3::ParamID id, vst3::TChar* string,
                                              vst3::ParamValue* valueNormalized);
vst3::ParamValue controllerNormalizedParamToPlain(void* self, vst3::ParamID id,
                                                  vst3::ParamValue valueNormalized);
vst3::ParamValue controllerPlainParamToNormalized(void* self, vst3::ParamID id,
                                                  vst3::ParamValue plainValue);
vst3::ParamValue controllerGetParamNormalized(void* self, vst3::ParamID id);
vst3::tresult controllerSetParamNormalized(void* self, vst3::ParamID id, vst3::ParamValue value);
vst3::tresult controllerSetComponentHandler(void* self, vst3::IComponentHandler* handler);
void* controllerCreateView(void* self, vst3::FIDString name);

// IMidiMapping.
vst3::tresult controllerGetMidiControllerAssignment(void* self, int32_t busIndex, int16_t channel,
                                                    vst3::CtrlNumber midiControllerNumber,
                                                    vst3::ParamID* id);

}  // namespace vdchorus

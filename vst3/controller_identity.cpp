// The controller's interface tables, identity and reference counting.
#include <stddef.h>
#include <stdlib.h>

#include "vst3/controller.h"
#include "vst3/object_model.h"
#include "vst3/uid.h"

namespace vdchorus {

using namespace vst3;

// Gives one heap record two interface tables that share a single reference count. Each table entry
// here receives an interface pointer, turns it back into the record and passes it to the common
// query, add or release function. The record starts with one reference owned by the caller of
// controllerCreate, gains one per successful query, and is freed by the release that brings the
// count to zero.
const IEditControllerVtbl controllerVtblIEditController = {
    .queryInterface = controllerIEditControllerQueryInterface,
    .addRef = controllerIEditControllerAddRef,
    .release = controllerIEditControllerRelease,
    .initialize = controllerInitialize,
    .terminate = controllerTerminate,
    .setComponentState = controllerSetComponentState,
    .setState = controllerSetState,
    .getState = controllerGetState,
    .getParameterCount = controllerGetParameterCount,
    .getParameterInfo = controllerGetParameterInfo,
    .getParamStringByValue = controllerGetParamStringByValue,
    .getParamValueByString = controllerGetParamValueByString,
    .normalizedParamToPlain = controllerNormalizedParamToPlain,
    .plainParamToNormalized = controllerPlainParamToNormalized,
    .getParamNormalized = controllerGetParamNormalized,
    .setParamNormalized = controllerSetParamNormalized,
    .setComponentHandler = controllerSetComponentHandler,
    .createView = controllerCreateView,
};

const IMidiMappingVtbl controllerVtblIMidiMapping = {
    .queryInterface = controllerIMidiMappingQueryInterface,
    .addRef = controllerIMidiMappingAddRef,
    .release = controllerIMidiMappingRelease,
    .getMidiControllerAssignment = controllerGetMidiControllerAssignment,
};

namespace {

Controller* fromIEditController(void* self) {
  return recordFromInterface<Controller, offsetof(Controller, vtblIEditController)>(self);
}
// The incoming pointer addresses the second table field, so with 8-byte pointers it lies 8 bytes
// past the record; using it unadjusted would misread every field.
Controller* fromIMidiMapping(void* self) {
  return recordFromInterface<Controller, offsetof(Controller, vtblIMidiMapping)>(self);
}

uint32_t controllerAddRef(Controller* controller) {
  return refCountIncrement(&controller->refCount);
}

uint32_t controllerRelease(Controller* controller) {
  // The count is kept in a local because the record may be gone by the time it is returned.
  const uint32_t count = refCountDecrement(&controller->refCount);
  if (count == 0) {
    // The record owns one reference to its handler, which must be given back while the field can
    // still be read, before the free.
    if (IComponentHandler* handler = controller->componentHandler) handler->vtbl->release(handler);
    free(controller);
  }
  return count;
}

}  // namespace

Controller* controllerCreate() {
  auto* controller = static_cast<Controller*>(malloc(sizeof(Controller)));
  if (!controller) return nullptr;
  // malloc leaves the memory uninitialized, so every field has to be set here, including any added
  // later.
  controller->vtblIEditController = &controllerVtblIEditController;
  controller->vtblIMidiMapping = &controllerVtblIMidiMapping;
  controller->refCount = 1;
  controller->context = nullptr;
  // Null means no handler is held; controllerRelease and controllerSetComponentHandler both test
  // this before releasing one.
  controller->componentHandler = nullptr;
  // The value methods answer sensibly even before initialize.
  for (int k = 0; k < kParameterCount; ++k) controller->values[k] = parameterInData[k].def;
  return controller;
}

tresult controllerQueryInterface(Controller* controller, const char* iid, void** obj) {
  if (!iid || !obj) return kInvalidArgument;
  void* answer = nullptr;
  // The base identifiers get the IEditController pointer whichever interface was asked, so
  // comparing FUnknown pointers tells whether two interfaces belong to the same object.
  if (uidEquals(iid, Steinberg_FUnknown_iid) || uidEquals(iid, Steinberg_IPluginBase_iid) ||
      uidEquals(iid, Steinberg_Vst_IEditController_iid)) {
    answer = &controller->vtblIEditController;
  } else if (uidEquals(iid, Steinberg_Vst_IMidiMapping_iid)) {
    answer = &controller->vtblIMidiMapping;
  }
  *obj = answer;
  // An unknown identifier leaves null in *obj and the count unchanged, so the caller has nothing
  // to release.
  if (!answer) return kNoInterface;
  controllerAddRef(controller);
  return kResultOk;
}

tresult controllerIEditControllerQueryInterface(void* self, const char* iid, void** obj) {
  return controllerQueryInterface(fromIEditController(self), iid, obj);
}
uint32_t controllerIEditControllerAddRef(void* self) {
  return controllerAddRef(fromIEditController(self));
}
uint32_t controllerIEditControllerRelease(void* self) {
  return controllerRelease(fromIEditController(self));
}

tresult controllerIMidiMappingQueryInterface(void* self, const char* iid, void** obj) {
  return controllerQueryInterface(fromIMidiMapping(self), iid, obj);
}
uint32_t controllerIMidiMappingAddRef(void* self) {
  return controllerAddRef(fromIMidiMapping(self));
}
uint32_t controllerIMidiMappingRelease(void* self) {
  return controllerRelease(fromIMidiMapping(self));
}

}  // namespace vdchorus

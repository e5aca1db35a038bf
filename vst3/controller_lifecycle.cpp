// The controller's life cycle: initialize and terminate, the host's component
// handler, and the (absent) editor view.
#include "vst3/controller.h"

namespace vdchorus {

using namespace vst3;

tresult controllerInitialize(void* self, FUnknown* context) {
  Controller* controller = controllerFromEditController(self);
  if (controller->context) return kResultFalse;
  // The context is only remembered as the mark of being initialized; the
  // controller never calls it, so it takes no reference.
  controller->context = context;
  for (int k = 0; k < kParameterCount; ++k) controller->values[k] = parameterInData[k].def;
  return kResultOk;
}

tresult controllerTerminate(void* self) {
  controllerFromEditController(self)->context = nullptr;
  return kResultOk;
}

tresult controllerSetComponentHandler(void* self, IComponentHandler* handler) {
  Controller* controller = controllerFromEditController(self);
  if (handler == controller->componentHandler) return kResultOk;
  // The record holds the new handler before the old one is released, so a
  // host that reacts to that release already finds the controller up to date.
  IComponentHandler* previous = controller->componentHandler;
  controller->componentHandler = handler;
  if (handler) handler->vtbl->addRef(handler);
  if (previous) previous->vtbl->release(previous);
  return kResultOk;
}

void* controllerCreateView(void*, FIDString) { return nullptr; }

}  // namespace vdchorus

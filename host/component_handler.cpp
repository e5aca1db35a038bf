/*
 * Lets a plug-in's controller call into a ComponentHandler through a C table of function pointers
 * and notes what it reports. Each function casts the raw self pointer back to the object, which
 * works because vtbl is its first member. Begin and end calls are only counted, without their
 * parameter, while performed edits and restart flags are kept in call order.
 */
#include "host/component_handler.h"

#include "host/host_object.h"

namespace vdhost {

using namespace vst3;

namespace {

ComponentHandler* handlerOf(void* self) { return static_cast<ComponentHandler*>(self); }

tresult handlerQueryInterface(void* self, const char* iid, void** obj) {
  return answerQuery(handlerOf(self), Steinberg_Vst_IComponentHandler_iid, iid, obj);
}
uint32_t handlerAddRef(void* self) { return ++handlerOf(self)->refs; }
// The count starts at 1 for the host, so a plug-in that balances its calls leaves it there.
uint32_t handlerRelease(void* self) { return --handlerOf(self)->refs; }
tresult handlerBeginEdit(void* self, ParamID) {
  ++handlerOf(self)->beginEdits;
  return kResultOk;
}
tresult handlerPerformEdit(void* self, ParamID id, ParamValue value) {
  handlerOf(self)->edits.push_back({id, value});
  return kResultOk;
}
tresult handlerEndEdit(void* self, ParamID) {
  ++handlerOf(self)->endEdits;
  return kResultOk;
}
tresult handlerRestartComponent(void* self, int32_t flags) {
  handlerOf(self)->restarts.push_back(flags);
  return kResultOk;
}

const IComponentHandlerVtbl kHandlerVtbl = {
    .queryInterface = handlerQueryInterface,
    .addRef = handlerAddRef,
    .release = handlerRelease,
    .beginEdit = handlerBeginEdit,
    .performEdit = handlerPerformEdit,
    .endEdit = handlerEndEdit,
    .restartComponent = handlerRestartComponent,
};

}  // namespace

ComponentHandler::ComponentHandler() : vtbl(&kHandlerVtbl) {}

}  // namespace vdhost

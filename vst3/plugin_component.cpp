// IComponent methods of the processor.  Not built yet: every slot answers
// kNotImplemented until the processor lands.
#include "vst3/plugin.h"

namespace vdchorus {

using namespace vst3;

tresult pluginInitialize(void*, FUnknown*) { return kNotImplemented; }
tresult pluginTerminate(void*) { return kNotImplemented; }
tresult pluginGetControllerClassId(void*, char*) { return kNotImplemented; }
tresult pluginSetIoMode(void*, IoMode) { return kNotImplemented; }
int32_t pluginGetBusCount(void*, MediaType, BusDirection) { return 0; }
tresult pluginGetBusInfo(void*, MediaType, BusDirection, int32_t, BusInfo*) { return kNotImplemented; }
tresult pluginGetRoutingInfo(void*, RoutingInfo*, RoutingInfo*) { return kNotImplemented; }
tresult pluginActivateBus(void*, MediaType, BusDirection, int32_t, TBool) { return kNotImplemented; }
tresult pluginSetActive(void*, TBool) { return kNotImplemented; }
tresult pluginSetState(void*, IBStream*) { return kNotImplemented; }
tresult pluginGetState(void*, IBStream*) { return kNotImplemented; }

}  // namespace vdchorus

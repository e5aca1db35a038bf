// IEditController methods of the controller.  Not built yet: every slot
// answers kNotImplemented (or a neutral value) until the controller lands.
#include "vst3/controller.h"

namespace vdchorus {

using namespace vst3;

tresult controllerInitialize(void*, FUnknown*) { return kNotImplemented; }
tresult controllerTerminate(void*) { return kNotImplemented; }
tresult controllerSetComponentState(void*, IBStream*) { return kNotImplemented; }
tresult controllerSetState(void*, IBStream*) { return kNotImplemented; }
tresult controllerGetState(void*, IBStream*) { return kNotImplemented; }
int32_t controllerGetParameterCount(void*) { return 0; }
tresult controllerGetParameterInfo(void*, int32_t, ParameterInfo*) { return kNotImplemented; }
tresult controllerGetParamStringByValue(void*, ParamID, ParamValue, TChar*) { return kNotImplemented; }
tresult controllerGetParamValueByString(void*, ParamID, TChar*, ParamValue*) { return kNotImplemented; }
ParamValue controllerNormalizedParamToPlain(void*, ParamID, ParamValue) { return 0.0; }
ParamValue controllerPlainParamToNormalized(void*, ParamID, ParamValue) { return 0.0; }
ParamValue controllerGetParamNormalized(void*, ParamID) { return 0.0; }
tresult controllerSetParamNormalized(void*, ParamID, ParamValue) { return kNotImplemented; }
tresult controllerSetComponentHandler(void*, IComponentHandler*) { return kNotImplemented; }
void* controllerCreateView(void*, FIDString) { return nullptr; }

}  // namespace vdchorus

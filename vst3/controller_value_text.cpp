// The controller's value text methods: a normalized value as display text,
// and typed text back to a normalized value.
#include "vst3/controller.h"
#include "vst3/value_format.h"
#include "vst3/value_text.h"

namespace vdchorus {

using namespace vst3;

tresult controllerGetParamStringByValue(void*, ParamID id, ParamValue valueNormalized,
                                        TChar* string) {
  const ParameterData* entry = parameterDataById(id);
  if (!entry) return kResultFalse;
  if (!string) return kInvalidArgument;
  // The plain value is shown as mapped, neither rounded nor clamped.
  formatPlainValue(parameterToPlain(*entry, valueNormalized), string);
  return kResultOk;
}

tresult controllerGetParamValueByString(void*, ParamID id, TChar* string,
                                        ParamValue* valueNormalized) {
  const ParameterData* entry = parameterDataById(id);
  if (!entry) return kResultFalse;
  if (!string || !valueNormalized) return kInvalidArgument;
  // Text without a number reads as 0; the result is not clamped.
  *valueNormalized = parameterToNormalized(*entry, textToDouble(string));
  return kResultOk;
}

}  // namespace vdchorus

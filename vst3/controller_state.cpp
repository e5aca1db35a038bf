// The controller's state methods: it takes over the processor's parameter
// values from the component state and keeps no state of its own.
#include <stdint.h>
#include <stdlib.h>

#include "vst3/controller.h"
#include "vst3/state_codec.h"
#include "vst3/state_stream.h"

namespace vdchorus {

using namespace vst3;

tresult controllerSetComponentState(void* self, IBStream* state) {
  if (!state) return kResultFalse;
  uint8_t* data = nullptr;
  int64_t length = 0;
  if (stateRead(state, &data, &length) != 0) return kResultFalse;
  // A longer stream is accepted; only its first 12 bytes carry values.
  if (length < kStateSize) {
    free(data);
    return kResultFalse;
  }
  float plain[kParameterCount];
  const bool valid = stateDecode(data, kParameterCount, plain);
  free(data);
  // A NaN anywhere refuses the whole state before any value changes.
  if (!valid) return kResultFalse;
  Controller* controller = controllerFromEditController(self);
  for (int k = 0; k < kParameterCount; ++k) {
    controller->values[k] = parameterAdjust(parameterInData[k], static_cast<double>(plain[k]));
  }
  return kResultOk;
}

// The controller has no state of its own; the stream is not touched.
tresult controllerSetState(void*, IBStream*) { return kNotImplemented; }
tresult controllerGetState(void*, IBStream*) { return kNotImplemented; }

}  // namespace vdchorus

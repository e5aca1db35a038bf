// The processor's component state: 12 bytes, the plain values of
// Rate, Depth and Type as little-endian 32-bit floats (state_codec.h).
// Main thread, also while the audio thread processes: the values are
// exchanged through stateParameters under stateLock, which is held only while
// the three values are copied, never across a stream call or a heap
// operation.  Each call works only on the stream it was given and on its own
// buffers, so hosts may save and load from several threads at once: the
// calls then meet only at stateLock.
#include <stdlib.h>

#include "vst3/parameters.h"
#include "vst3/plugin.h"
#include "vst3/state_codec.h"
#include "vst3/state_lock.h"
#include "vst3/state_stream.h"

namespace vdchorus {

using namespace vst3;

tresult pluginSetState(void* self, IBStream* state) {
  Plugin* plugin = pluginFromIComponent(self);
  if (!state) return kResultFalse;
  uint8_t* data = nullptr;
  int64_t length = 0;
  if (stateRead(state, &data, &length) != 0) return kResultFalse;
  if (length != kStateSize) {
    free(data);
    return kResultFalse;
  }
  float values[kParameterCount];
  const bool valid = stateDecode(data, kParameterCount, values);
  free(data);
  if (!valid) return kResultFalse;
  stateLockAcquire(&plugin->stateLock);
  plugin->stateInSync = 0;
  for (int p = 0; p < kParameterCount; ++p) {
    const uint64_t k = parameterInfoToDataIndex[parameterInData[p].index];
    plugin->stateParameters[k] = static_cast<float>(parameterAdjust(parameterInData[k], values[p]));
  }
  plugin->stateLoaded = 1;
  stateLockRelease(&plugin->stateLock);
  return kResultOk;
}

tresult pluginGetState(void* self, IBStream* state) {
  Plugin* plugin = pluginFromIComponent(self);
  if (!state) return kResultFalse;
  auto* buffer = static_cast<uint8_t*>(malloc(kStateSize));
  if (!buffer) return kResultFalse;
  float values[kParameterCount];
  stateLockAcquire(&plugin->stateLock);
  for (int p = 0; p < kParameterCount; ++p) values[p] = plugin->stateParameters[p];
  plugin->stateInSync = 0;
  stateLockRelease(&plugin->stateLock);
  stateEncode(values, kParameterCount, buffer);
  int32_t written = 0;
  state->vtbl->write(state, buffer, static_cast<int32_t>(kStateSize), &written);
  const tresult result = written == kStateSize ? kResultOk : kResultFalse;
  free(buffer);
  return result;
}

}  // namespace vdchorus

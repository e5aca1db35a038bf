// The processor's component state: 12 bytes, the plain values of
// Rate, Depth and Type as little-endian 32-bit floats.  Main thread, also
// while the audio thread processes: the values are exchanged through
// stateParameters under stateLock, which is held only while the three values
// are copied, never across a stream call or a heap operation.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "vst3/parameters.h"
#include "vst3/plugin.h"
#include "vst3/state_lock.h"
#include "vst3/state_stream.h"

namespace vdchorus {

using namespace vst3;

namespace {

// The stream is little-endian, as are all three targets: the stream bytes
// are the floats' own bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

float floatAt(const uint8_t* bytes) {
  float f;
  memcpy(&f, bytes, 4);
  return f;
}

}  // namespace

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
  for (int p = 0; p < kParameterCount; ++p) values[p] = floatAt(data + 4 * p);
  free(data);
  for (int p = 0; p < kParameterCount; ++p) {
    if (isnan(values[p])) return kResultFalse;
  }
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
  plugin->stateStream = state;
  auto* buffer = static_cast<uint8_t*>(malloc(kStateSize));
  if (!buffer) return kResultFalse;
  stateLockAcquire(&plugin->stateLock);
  for (int p = 0; p < kParameterCount; ++p) memcpy(buffer + 4 * p, &plugin->stateParameters[p], 4);
  plugin->stateInSync = 0;
  stateLockRelease(&plugin->stateLock);
  int32_t written = 0;
  plugin->stateStream->vtbl->write(plugin->stateStream, buffer, static_cast<int32_t>(kStateSize),
                                   &written);
  const tresult result = written == kStateSize ? kResultOk : kResultFalse;
  free(buffer);
  return result;
}

}  // namespace vdchorus

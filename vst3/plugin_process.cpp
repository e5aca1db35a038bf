// The process call and its parameter work.  Audio thread only:
// no allocation, no system call, no waiting.  stateLock is tried once per
// processParams pass; when it is busy the pass's changes reach `parameters`
// only and the engine catches up at the next held pass.
#include <math.h>

#include "vst3/denormals.h"
#include "vst3/iparam_value_queue.h"
#include "vst3/iparameter_changes.h"
#include "vst3/parameters.h"
#include "vst3/plugin.h"
#include "vst3/state_lock.h"

namespace vdchorus {

using namespace vst3;

namespace {

// Reconciliation with the state calls, while the lock is held.
inline void reconcile(Plugin* plugin) {
  if (!plugin->stateInSync) {
    if (plugin->stateLoaded) {
      // A state was loaded: adopt all three values.
      for (int p = 0; p < kParameterCount; ++p) {
        plugin->parameters[p] = plugin->stateParameters[p];
        engineSetParameter(&plugin->engine, parameterInData[p].index, plugin->stateParameters[p]);
      }
    } else {
      // Publish what was applied while the lock was busy.
      for (int p = 0; p < kParameterCount; ++p) {
        if (!(plugin->parameters[p] == plugin->stateParameters[p])) {
          plugin->stateParameters[p] = plugin->parameters[p];
          engineSetParameter(&plugin->engine, parameterInData[p].index, plugin->parameters[p]);
        }
      }
    }
  }
  plugin->stateInSync = 1;
  plugin->stateLoaded = 0;
}

// Applies one queue's point for this pass.
inline void applyQueue(Plugin* plugin, IParamValueQueue* queue, bool atBlockStart, bool held) {
  if (!queue) return;
  const int32_t n = queue->vtbl->getPointCount(queue);
  if (n < 1) return;
  int32_t offset = -1;
  double value = 0.0;
  if (atBlockStart) {
    if (queue->vtbl->getPoint(queue, 0, &offset, &value) != kResultOk || offset != 0) return;
  } else {
    if (queue->vtbl->getPoint(queue, n - 1, &offset, &value) != kResultOk || !(offset > 0)) return;
  }
  // A NaN would pass parameterAdjust and reach the engine: skip the point.
  if (isnan(value)) return;
  // A queue for an identifier that is not one of ours is skipped.
  const int position = parameterIndexById(queue->vtbl->getParameterId(queue));
  if (position < 0) return;
  const uint64_t k = parameterInfoToDataIndex[position];
  const ParameterData& entry = parameterInData[k];
  const double plain = parameterAdjust(entry, parameterToPlain(entry, value));
  if (plain == static_cast<double>(plugin->parameters[k])) return;
  const float stored = static_cast<float>(plain);
  plugin->parameters[k] = stored;
  if (held) {
    plugin->stateParameters[k] = stored;
    engineSetParameter(&plugin->engine, entry.index, stored);
  }
}

inline void writeSilence(const ProcessData* data, uint64_t n) {
  if (n == 0 || !data->outputs) return;
  for (int32_t b = 0; b < data->numOutputs; ++b) {
    const AudioBusBuffers& bus = data->outputs[b];
    if (!bus.channelBuffers32) continue;
    for (int32_t c = 0; c < bus.numChannels; ++c) {
      float* channel = bus.channelBuffers32[c];
      if (!channel) continue;
      for (uint64_t i = 0; i < n; ++i) channel[i] = 0.0f;
    }
  }
}

// The first channel of the first bus of one direction, or null.
inline float* firstChannel(const AudioBusBuffers* buses, int32_t count) {
  if (count < 1 || !buses || buses[0].numChannels < 1 || !buses[0].channelBuffers32) return nullptr;
  return buses[0].channelBuffers32[0];
}

}  // namespace

void processParams(Plugin* plugin, const ProcessData* data, bool atBlockStart) {
  const bool held = stateLockTry(&plugin->stateLock);
  if (held) reconcile(plugin);
  IParameterChanges* changes = data->inputParameterChanges;
  if (changes) {
    const int32_t count = changes->vtbl->getParameterCount(changes);
    for (int32_t i = 0; i < count; ++i) {
      applyQueue(plugin, changes->vtbl->getParameterData(changes, i), atBlockStart, held);
    }
  }
  if (held) stateLockRelease(&plugin->stateLock);
}

tresult pluginProcess(void* self, ProcessData* data) {
  Plugin* plugin = pluginFromIAudioProcessor(self);
  if (!data) return kResultOk;  // nothing to read or write
  const DenormalState denormals = denormalsFlushOn();
  processParams(plugin, data, true);
  // A negative count is taken as 0.
  const uint64_t n = data->numSamples > 0 ? static_cast<uint64_t>(data->numSamples) : 0u;
  bool ran = false;
  if (plugin->allBusesActive && plugin->engineReady) {
    // Only the first channel of the first bus of each direction is used;
    // the records have room for exactly one pointer each.
    plugin->inputBuffers[0] = firstChannel(data->inputs, data->numInputs);
    plugin->outputBuffers[0] = firstChannel(data->outputs, data->numOutputs);
    // With no sample to touch the engine still does its once-per-block work,
    // whatever buffers the host passed.
    if (n == 0 || (plugin->inputBuffers[0] && plugin->outputBuffers[0])) {
      engineProcess(&plugin->engine, plugin->inputBuffers[0], plugin->outputBuffers[0], n);
      ran = true;
    }
  }
  // A bus inactive at activation, no activation (or a failed one), or no
  // usable pair of channels: every output channel the host passed is silent.
  if (!ran) writeSilence(data, n);
  processParams(plugin, data, false);
  denormalsRestore(denormals);
  return kResultOk;
}

}  // namespace vdchorus

// The process call and its parameter work.  Audio thread only:
// no allocation, no system call, no waiting.  The parameter work runs in two
// passes, before and after the block, the second one only when a queue has a
// point for after the block; stateLock is tried once per pass, and when it is
// busy the pass's changes reach `parameters` only and the engine catches up
// at the next held pass.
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

// Stores one mapped point in `parameters` and, with the lock held, in
// `stateParameters` and the engine; a value equal to the one applied changes
// nothing unless `force`.
inline void applyPlain(Plugin* plugin, uint64_t k, double plain, bool held, bool force = false) {
  if (!force && plain == static_cast<double>(plugin->parameters[k])) return;
  const float stored = static_cast<float>(plain);
  plugin->parameters[k] = stored;
  if (held) {
    plugin->stateParameters[k] = stored;
    engineSetParameter(&plugin->engine, parameterInData[k].index, stored);
  }
}

inline double plainOf(uint64_t k, double normalized) {
  const ParameterData& entry = parameterInData[k];
  return parameterAdjust(entry, parameterToPlain(entry, normalized));
}

// The after-block points, found by the walk before the block.  The host's
// queues do not change during a call, so one walk reads both the point at
// offset 0 and the last point of every queue.  Per parameter the last usable
// last point in walk order is kept, and whether an earlier queue's point for
// the same parameter maps to another value: applying the points one after the
// other, the last one always decides `parameters`, and `stateParameters` and
// the engine are written whenever any of them differs from the value applied
// at that moment, which is when the last one differs from the value before
// the pass or an earlier one differs from the last.
struct AfterBlockPoints {
  double plain[kParameterCount];
  uint32_t present;  // bit k: plain[k] holds a point for data index k
  uint32_t mixed;    // bit k: an earlier point for data index k has another value
};

// One queue: applies its point at offset 0 and keeps its last point when it
// lies after the block's start.  A point whose getPoint fails, or whose value
// is NaN (it would pass parameterAdjust and reach the engine), is skipped; so
// is a queue for an identifier that is not one of ours.
inline void walkQueue(Plugin* plugin, IParamValueQueue* queue, bool held, AfterBlockPoints* after) {
  if (!queue) return;
  const IParamValueQueueVtbl* vtbl = queue->vtbl;
  const int32_t n = vtbl->getPointCount(queue);
  if (n < 1) return;
  int32_t firstOffset = -1;
  double firstValue = 0.0;
  const bool firstRead = vtbl->getPoint(queue, 0, &firstOffset, &firstValue) == kResultOk;
  const bool atStart = firstRead && firstOffset == 0 && !isnan(firstValue);
  bool atEnd = false;
  double lastValue = firstValue;
  if (n == 1) {
    atEnd = firstRead && firstOffset > 0 && !isnan(firstValue);
  } else {
    int32_t lastOffset = -1;
    atEnd = vtbl->getPoint(queue, n - 1, &lastOffset, &lastValue) == kResultOk && lastOffset > 0 &&
            !isnan(lastValue);
  }
  if (!atStart && !atEnd) return;
  const int position = parameterIndexById(vtbl->getParameterId(queue));
  if (position < 0) return;
  const uint64_t k = parameterInfoToDataIndex[position];
  if (atStart) applyPlain(plugin, k, plainOf(k, firstValue), held);
  if (atEnd) {
    const double plain = plainOf(k, lastValue);
    const uint32_t bit = 1u << k;
    if ((after->present & bit) && !(after->plain[k] == plain)) after->mixed |= bit;
    after->plain[k] = plain;
    after->present |= bit;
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

// The parameter work, called twice per block.  Tries the lock once and
// reconciles with the state calls when it got it; then, before the block
// (atBlockStart), applies every queue's point at offset 0 and gathers the
// after-block points into `after`; after the block, applies what `after`
// holds, without calling the host.  Inlined into both calls, where
// atBlockStart is a constant, so that each keeps only its own half.
[[gnu::always_inline]] inline void processParams(Plugin* plugin, const ProcessData* data,
                                                 bool atBlockStart, AfterBlockPoints* after) {
  if (atBlockStart) {
    after->present = 0;
    after->mixed = 0;
  }
  const bool held = stateLockTry(&plugin->stateLock);
  if (held) reconcile(plugin);
  if (atBlockStart) {
    IParameterChanges* changes = data->inputParameterChanges;
    if (changes) {
      const int32_t count = changes->vtbl->getParameterCount(changes);
      for (int32_t i = 0; i < count; ++i) {
        walkQueue(plugin, changes->vtbl->getParameterData(changes, i), held, after);
      }
    }
  } else {
    for (uint64_t k = 0; k < kParameterCount; ++k) {
      const uint32_t bit = 1u << k;
      if (after->present & bit) {
        applyPlain(plugin, k, after->plain[k], held, (after->mixed & bit) != 0);
      }
    }
  }
  if (held) stateLockRelease(&plugin->stateLock);
}

}  // namespace

tresult pluginProcess(void* self, ProcessData* data) {
  Plugin* plugin = pluginFromIAudioProcessor(self);
  if (!data) return kResultOk;  // nothing to read or write
  DenormalState denormals = denormalsFlushOn();
  AfterBlockPoints after;
  processParams(plugin, data, true, &after);
  // The walk made the call's last calls into the host's objects.
  if (data->inputParameterChanges) denormals = denormalsAfterHostCalls(denormals);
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
  // The after-block pass has work only when the walk kept a point for after
  // the block.  Without one it would only reconcile with a state call made
  // while the block ran, and the next call's before-block pass does that
  // before any sample: the outcome is the one of a state call still holding
  // the lock when this pass tried it.
  if (after.present) processParams(plugin, data, false, &after);
  denormalsRestore(denormals);
  return kResultOk;
}

}  // namespace vdchorus

// IComponent methods of the processor: initialization, the fixed
// bus model and activation.  The two state calls are in plugin_state.cpp.
#include <stdlib.h>
#include <string.h>

#include "vst3/parameters.h"
#include "vst3/plugin.h"
#include "vst3/product.h"
#include "vst3/state_lock.h"

namespace vdchorus {

using namespace vst3;

namespace {

// Used until the host's first setupProcessing, so that an activation
// without one still runs at a sensible rate.
constexpr float kDefaultSampleRate = 44100.0f;

void releaseDelayMemory(Plugin* plugin) {
  plugin->engineReady = 0;
  if (plugin->delayMemory) {
    free(plugin->delayMemory);
    plugin->delayMemory = nullptr;
  }
}

void copyName(TChar* field, const char16_t* name) {
  for (int i = 0; name[i] != 0; ++i) field[i] = name[i];
}

}  // namespace

void pluginSetInitialValues(Plugin* plugin) {
  engineInit(&plugin->engine);
  for (int p = 0; p < kParameterCount; ++p) {
    plugin->parameters[p] = static_cast<float>(parameterInData[p].def);
    engineSetParameter(&plugin->engine, parameterInData[p].index, plugin->parameters[p]);
  }
  for (int p = 0; p < kParameterCount; ++p) plugin->stateParameters[p] = plugin->parameters[p];
  stateLockRelease(&plugin->stateLock);
  plugin->stateInSync = 1;
  plugin->stateLoaded = 0;
  plugin->allBusesActive = 0;
  plugin->inputBusActive = 0;
  plugin->outputBusActive = 0;
  plugin->sampleRate = kDefaultSampleRate;
  plugin->inputBuffers[0] = nullptr;
  plugin->outputBuffers[0] = nullptr;
  plugin->delayMemory = nullptr;
  plugin->engineReady = 0;
}

tresult pluginInitialize(void* self, FUnknown* context) {
  Plugin* plugin = pluginFromIComponent(self);
  if (plugin->context) return kResultFalse;
  // A processor initialized with a null context counts as not initialized
  // and may be initialized again, also while active: give back a delay
  // block that such a life cycle left, instead of losing it.
  releaseDelayMemory(plugin);
  plugin->context = context;
  pluginSetInitialValues(plugin);
  return kResultOk;
}

tresult pluginTerminate(void* self) {
  Plugin* plugin = pluginFromIComponent(self);
  plugin->context = nullptr;
  releaseDelayMemory(plugin);
  return kResultOk;
}

tresult pluginGetControllerClassId(void*, char* classId) {
  if (!classId) return kResultFalse;
  memcpy(classId, dataControllerCID.bytes, 16);
  return kResultOk;
}

tresult pluginSetIoMode(void*, IoMode) { return kNotImplemented; }

int32_t pluginGetBusCount(void*, MediaType type, BusDirection dir) {
  if (type == kAudio && (dir == kInput || dir == kOutput)) return 1;
  return 0;
}

tresult pluginGetBusInfo(void*, MediaType type, BusDirection dir, int32_t index, BusInfo* bus) {
  if (index < 0) return kInvalidArgument;
  if (type != kAudio) return kInvalidArgument;
  if ((dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
  if (!bus) return kInvalidArgument;  // nothing to fill
  memset(bus, 0, sizeof(BusInfo));
  bus->mediaType = kAudio;
  bus->direction = dir;
  bus->channelCount = 1;
  copyName(bus->name, dir == kInput ? u"Input" : u"Output");
  bus->busType = kMain;
  bus->flags = kDefaultActive;
  return kResultOk;
}

tresult pluginGetRoutingInfo(void*, RoutingInfo*, RoutingInfo*) { return kNotImplemented; }

tresult pluginActivateBus(void* self, MediaType type, BusDirection dir, int32_t index,
                          TBool state) {
  Plugin* plugin = pluginFromIComponent(self);
  if (type != kAudio || index != 0) return kInvalidArgument;
  if (dir == kInput) {
    plugin->inputBusActive = state;
  } else if (dir == kOutput) {
    plugin->outputBusActive = state;
  } else {
    return kInvalidArgument;
  }
  return kResultOk;
}

tresult pluginSetActive(void* self, TBool state) {
  Plugin* plugin = pluginFromIComponent(self);
  releaseDelayMemory(plugin);
  if (!state) return kResultOk;
  plugin->allBusesActive = (plugin->inputBusActive && plugin->outputBusActive) ? 1 : 0;
  engineSetSampleRate(&plugin->engine, plugin->sampleRate);
  const uint64_t bytes = engineMemReq(&plugin->engine);
  if (bytes != 0) {
    plugin->delayMemory = malloc(static_cast<size_t>(bytes));
    if (!plugin->delayMemory) return kOutOfMemory;
    engineMemSet(&plugin->engine, plugin->delayMemory);
  }
  engineReset(&plugin->engine);
  plugin->engineReady = 1;
  return kResultOk;
}

}  // namespace vdchorus

// The processor's interface tables, identity and reference counting.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "vst3/object_model.h"
#include "vst3/plugin.h"
#include "vst3/uid.h"

namespace vdchorus {

using namespace vst3;

// The host calls through these slots with the interface pointer as `self`, so each entry must
// recover the record with the offset of its own table field.
const IComponentVtbl pluginVtblIComponent = {
    .queryInterface = pluginIComponentQueryInterface,
    .addRef = pluginIComponentAddRef,
    .release = pluginIComponentRelease,
    .initialize = pluginInitialize,
    .terminate = pluginTerminate,
    .getControllerClassId = pluginGetControllerClassId,
    .setIoMode = pluginSetIoMode,
    .getBusCount = pluginGetBusCount,
    .getBusInfo = pluginGetBusInfo,
    .getRoutingInfo = pluginGetRoutingInfo,
    .activateBus = pluginActivateBus,
    .setActive = pluginSetActive,
    .setState = pluginSetState,
    .getState = pluginGetState,
};

const IAudioProcessorVtbl pluginVtblIAudioProcessor = {
    .queryInterface = pluginIAudioProcessorQueryInterface,
    .addRef = pluginIAudioProcessorAddRef,
    .release = pluginIAudioProcessorRelease,
    .setBusArrangements = pluginSetBusArrangements,
    .getBusArrangement = pluginGetBusArrangement,
    .canProcessSampleSize = pluginCanProcessSampleSize,
    .getLatencySamples = pluginGetLatencySamples,
    .setupProcessing = pluginSetupProcessing,
    .setProcessing = pluginSetProcessing,
    .process = pluginProcess,
    .getTailSamples = pluginGetTailSamples,
};

const IProcessContextRequirementsVtbl pluginVtblIProcessContextRequirements = {
    .queryInterface = pluginIProcessContextRequirementsQueryInterface,
    .addRef = pluginIProcessContextRequirementsAddRef,
    .release = pluginIProcessContextRequirementsRelease,
    .getProcessContextRequirements = pluginGetProcessContextRequirements,
};

namespace {

// vtblIComponent is the first field, so this offset is 0 and the address stays the same.
Plugin* fromIComponent(void* self) {
  return recordFromInterface<Plugin, offsetof(Plugin, vtblIComponent)>(self);
}
// With 8-byte pointers this field lies at offset 8, so the record starts 8 bytes before `self`.
// Using another interface's helper would yield a wrong record address.
Plugin* fromIAudioProcessor(void* self) {
  return recordFromInterface<Plugin, offsetof(Plugin, vtblIAudioProcessor)>(self);
}
Plugin* fromIProcessContextRequirements(void* self) {
  return recordFromInterface<Plugin, offsetof(Plugin, vtblIProcessContextRequirements)>(self);
}

// All three interfaces end up here with the same record, so a reference taken through one can be
// given back through another.
uint32_t pluginAddRef(Plugin* plugin) { return refCountIncrement(&plugin->refCount); }

uint32_t pluginRelease(Plugin* plugin) {
  const uint32_t count = refCountDecrement(&plugin->refCount);
  // The atomic decrement returns 0 to exactly one caller, so the record is freed once.
  if (count == 0) {
    // setActive and terminate release the delay memory; a host that drops
    // the processor while it is still active would otherwise lose it.
    free(plugin->delayMemory);
    free(plugin);
  }
  // `count` is a local copy because the record may already be gone here.
  return count;
}

}  // namespace

Plugin* pluginCreate() {
  auto* plugin = static_cast<Plugin*>(malloc(sizeof(Plugin)));
  if (!plugin) return nullptr;
  // Zeroing first gives every byte of the malloc'ed record a defined value before the fields are
  // set one by one.
  memset(plugin, 0, sizeof(Plugin));
  plugin->vtblIComponent = &pluginVtblIComponent;
  plugin->vtblIAudioProcessor = &pluginVtblIAudioProcessor;
  plugin->vtblIProcessContextRequirements = &pluginVtblIProcessContextRequirements;
  // This first reference belongs to the caller, who must give it back with a release.
  plugin->refCount = 1;
  plugin->context = nullptr;
  // Leaves the table pointers, refCount and context alone, so those have to be set here.
  pluginSetInitialValues(plugin);
  return plugin;
}

tresult pluginQueryInterface(Plugin* plugin, const char* iid, void** obj) {
  if (!iid || !obj) return kInvalidArgument;
  void* answer = nullptr;
  if (uidEquals(iid, Steinberg_FUnknown_iid) || uidEquals(iid, Steinberg_IPluginBase_iid) ||
      uidEquals(iid, Steinberg_Vst_IComponent_iid)) {
    // The base identifiers answer with the IComponent address whichever interface was asked, so a
    // host comparing FUnknown pointers sees one object. The address of the field, not the table it
    // points to, is the interface pointer.
    answer = &plugin->vtblIComponent;
  } else if (uidEquals(iid, Steinberg_Vst_IAudioProcessor_iid)) {
    answer = &plugin->vtblIAudioProcessor;
  } else if (uidEquals(iid, Steinberg_Vst_IProcessContextRequirements_iid)) {
    answer = &plugin->vtblIProcessContextRequirements;
  }
  *obj = answer;
  // An unknown identifier has already set *obj to null and takes no reference.
  if (!answer) return kNoInterface;
  // Counted on behalf of the caller, who owes one release for each successful query.
  pluginAddRef(plugin);
  return kResultOk;
}

tresult pluginIComponentQueryInterface(void* self, const char* iid, void** obj) {
  return pluginQueryInterface(fromIComponent(self), iid, obj);
}
uint32_t pluginIComponentAddRef(void* self) { return pluginAddRef(fromIComponent(self)); }
uint32_t pluginIComponentRelease(void* self) { return pluginRelease(fromIComponent(self)); }

// Asking here for IComponent steps back from the second field to the record, then answers the
// address of the first field.
tresult pluginIAudioProcessorQueryInterface(void* self, const char* iid, void** obj) {
  return pluginQueryInterface(fromIAudioProcessor(self), iid, obj);
}
uint32_t pluginIAudioProcessorAddRef(void* self) { return pluginAddRef(fromIAudioProcessor(self)); }
uint32_t pluginIAudioProcessorRelease(void* self) {
  return pluginRelease(fromIAudioProcessor(self));
}

tresult pluginIProcessContextRequirementsQueryInterface(void* self, const char* iid, void** obj) {
  return pluginQueryInterface(fromIProcessContextRequirements(self), iid, obj);
}
uint32_t pluginIProcessContextRequirementsAddRef(void* self) {
  return pluginAddRef(fromIProcessContextRequirements(self));
}
// Releasing the last reference through this interface frees the whole record, so the other two
// interface pointers become invalid as well.
uint32_t pluginIProcessContextRequirementsRelease(void* self) {
  return pluginRelease(fromIProcessContextRequirements(self));
}

}  // namespace vdchorus

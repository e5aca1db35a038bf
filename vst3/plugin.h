// The audio processor object: its record and every method of its three
// interface tables.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "engine/engine.h"
#include "vst3/iaudio_processor.h"
#include "vst3/ibstream.h"
#include "vst3/icomponent.h"
#include "vst3/iprocess_context_requirements.h"
#include "vst3/object_model.h"

namespace vdchorus {

struct Plugin {
  // Interface pointers: the IComponent pointer is the record start, the
  // IAudioProcessor pointer one pointer width further, and so on.
  const vst3::IComponentVtbl* vtblIComponent;
  const vst3::IAudioProcessorVtbl* vtblIAudioProcessor;
  const vst3::IProcessContextRequirementsVtbl* vtblIProcessContextRequirements;
  uint32_t refCount;  // shared by the three interfaces; changed only atomically (object_model.h)
  vst3::FUnknown* context;  // host context given to initialize; null while not initialized
  Engine engine;        // the chorus effect engine; after engineMemSet it points into delayMemory
  float sampleRate;     // Hz, from the last accepted setupProcessing (44100 after initialize)
  float parameters[3];  // plain Rate, Depth, Type as the audio thread applies them
  float stateParameters[3];  // plain values exchanged with the state calls; guarded by stateLock
  uint8_t stateLock;    // 1 while held, 0 when free; taken by an atomic exchange, given back by an
                        // atomic release store (state_lock.h)
  uint8_t stateInSync;  // guarded by stateLock: stateParameters agree with what the audio thread
                        // applied
  uint8_t stateLoaded;  // guarded by stateLock: stateParameters hold a loaded state not yet adopted
  float* inputBuffers[1];       // input channel of the block being processed
  float* outputBuffers[1];      // output channel of the block being processed
  uint8_t allBusesActive;       // fixed at each activation: both buses were active then
  vst3::TBool inputBusActive;   // last state given to activateBus for the input bus
  vst3::TBool outputBusActive;  // last state given to activateBus for the output bus
  void* delayMemory;            // the engine's delay memory (heap), owned here; null when none
  // Nonzero only between a successful setActive(true) and the
  // next setActive, terminate or initialize.  While it is 0 the process call
  // never runs the engine (its memory may be released) and writes silence.
  uint8_t engineReady;
};

extern const vst3::IComponentVtbl pluginVtblIComponent;
extern const vst3::IAudioProcessorVtbl pluginVtblIAudioProcessor;
extern const vst3::IProcessContextRequirementsVtbl pluginVtblIProcessContextRequirements;

// Allocates a processor record with one reference, or returns null when the
// heap is exhausted.  The members past `context` start as after initialize,
// so that a process call before initialize or activation only writes silence.
Plugin* pluginCreate();

// The values initialize gives a processor (engine with the default
// parameters, state flags, buses inactive, no delay memory) and the default
// sample rate of 44100 Hz.  createInstance runs it too, so that every member
// has a sensible value before initialize.  Does not release delay memory.
void pluginSetInitialValues(Plugin* plugin);

// Identity and reference counting (all three interfaces answer alike).
vst3::tresult pluginQueryInterface(Plugin* plugin, const char* iid, void** obj);
vst3::tresult pluginIComponentQueryInterface(void* self, const char* iid, void** obj);
uint32_t pluginIComponentAddRef(void* self);
uint32_t pluginIComponentRelease(void* self);
vst3::tresult pluginIAudioProcessorQueryInterface(void* self, const char* iid, void** obj);
uint32_t pluginIAudioProcessorAddRef(void* self);
uint32_t pluginIAudioProcessorRelease(void* self);
vst3::tresult pluginIProcessContextRequirementsQueryInterface(void* self, const char* iid,
                                                              void** obj);
uint32_t pluginIProcessContextRequirementsAddRef(void* self);
uint32_t pluginIProcessContextRequirementsRelease(void* self);

// The record behind each interface pointer.
inline Plugin* pluginFromIComponent(void* self) {
  return recordFromInterface<Plugin, offsetof(Plugin, vtblIComponent)>(self);
}
inline Plugin* pluginFromIAudioProcessor(void* self) {
  return recordFromInterface<Plugin, offsetof(Plugin, vtblIAudioProcessor)>(self);
}
inline Plugin* pluginFromIProcessContextRequirements(void* self) {
  return recordFromInterface<Plugin, offsetof(Plugin, vtblIProcessContextRequirements)>(self);
}

// IComponent.
vst3::tresult pluginInitialize(void* self, vst3::FUnknown* context);
vst3::tresult pluginTerminate(void* self);
vst3::tresult pluginGetControllerClassId(void* self, char* classId);
vst3::tresult pluginSetIoMode(void* self, vst3::IoMode mode);
int32_t pluginGetBusCount(void* self, vst3::MediaType type, vst3::BusDirection dir);
vst3::tresult pluginGetBusInfo(void* self, vst3::MediaType type, vst3::BusDirection dir,
                               int32_t index, vst3::BusInfo* bus);
vst3::tresult pluginGetRoutingInfo(void* self, vst3::RoutingInfo* inInfo,
                                   vst3::RoutingInfo* outInfo);
vst3::tresult pluginActivateBus(void* self, vst3::MediaType type, vst3::BusDirection dir,
                                int32_t index, vst3::TBool state);
vst3::tresult pluginSetActive(void* self, vst3::TBool state);
vst3::tresult pluginSetState(void* self, vst3::IBStream* state);
vst3::tresult pluginGetState(void* self, vst3::IBStream* state);

// IAudioProcessor.
vst3::tresult pluginSetBusArrangements(void* self, vst3::SpeakerArrangement* inputs, int32_t numIns,
                                       vst3::SpeakerArrangement* outputs, int32_t numOuts);
vst3::tresult pluginGetBusArrangement(void* self, vst3::BusDirection dir, int32_t index,
                                      vst3::SpeakerArrangement* arr);
vst3::tresult pluginCanProcessSampleSize(void* self, int32_t symbolicSampleSize);
uint32_t pluginGetLatencySamples(void* self);
vst3::tresult pluginSetupProcessing(void* self, vst3::ProcessSetup* setup);
vst3::tresult pluginSetProcessing(void* self, vst3::TBool state);
vst3::tresult pluginProcess(void* self, vst3::ProcessData* data);
uint32_t pluginGetTailSamples(void* self);

// IProcessContextRequirements.
uint32_t pluginGetProcessContextRequirements(void* self);

}  // namespace vdchorus

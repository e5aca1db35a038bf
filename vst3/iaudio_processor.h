// IAudioProcessor: bus arrangements, processing setup and the process call.
#pragma once

#include "vst3/funknown.h"
#include "vst3/process_records.h"

namespace vst3 {

struct IAudioProcessorVtbl {
  tresult (*queryInterface)(void* self, const char* iid, void** obj);  // main thread
  uint32_t (*addRef)(void* self);                                      // main thread
  uint32_t (*release)(void* self);                                     // main thread
  tresult (*setBusArrangements)(void* self, SpeakerArrangement* inputs, int32_t numIns,
                                SpeakerArrangement* outputs, int32_t numOuts);  // main thread
  tresult (*getBusArrangement)(void* self, BusDirection dir, int32_t index,
                               SpeakerArrangement* arr);                    // main thread
  tresult (*canProcessSampleSize)(void* self, int32_t symbolicSampleSize);  // main thread
  uint32_t (*getLatencySamples)(void* self);                                // main thread
  tresult (*setupProcessing)(void* self, ProcessSetup* setup);              // main thread
  tresult (*setProcessing)(void* self, TBool state);                        // main or audio thread
  tresult (*process)(void* self, ProcessData* data);                        // audio thread
  uint32_t (*getTailSamples)(void* self);                                   // main thread
};
static_assert(offsetof(IAudioProcessorVtbl, setBusArrangements) == 3 * 8);
static_assert(offsetof(IAudioProcessorVtbl, process) == 9 * 8);
static_assert(offsetof(IAudioProcessorVtbl, getTailSamples) == 10 * 8);

struct IAudioProcessor {
  const IAudioProcessorVtbl* vtbl;
};

}  // namespace vst3

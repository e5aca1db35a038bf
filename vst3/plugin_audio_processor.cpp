// IAudioProcessor and IProcessContextRequirements methods of the processor,
// except the process call itself (plugin_process.cpp).
#include "params/sample_rate.h"
#include "vst3/plugin.h"

namespace vdchorus {

using namespace vst3;

// Malformed arguments answer kInvalidArgument, while a well-formed but unsupported layout answers
// kResultFalse: two inputs and one output get the latter. Nothing is stored, since mono in and
// mono out is the only arrangement.
tresult pluginSetBusArrangements(void*, SpeakerArrangement* inputs, int32_t numIns,
                                 SpeakerArrangement* outputs, int32_t numOuts) {
  if (numIns < 0 || numOuts < 0) return kInvalidArgument;
  if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
  if (numIns != 1 || numOuts != 1) return kResultFalse;
  // Reading element 0 is valid because the checks above established one non-null entry per
  // direction.
  if (inputs[0] != kSpeakerArrMono || outputs[0] != kSpeakerArrMono) return kResultFalse;
  return kResultOk;
}

tresult pluginGetBusArrangement(void*, BusDirection dir, int32_t index, SpeakerArrangement* arr) {
  if ((dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
  if (!arr) return kInvalidArgument;
  *arr = kSpeakerArrMono;
  return kResultOk;
}

// The process call reads and writes only the 32-bit channel pointers, so no other sample size is
// accepted.
tresult pluginCanProcessSampleSize(void*, int32_t symbolicSampleSize) {
  return symbolicSampleSize == kSample32 ? kResultOk : kNotImplemented;
}

uint32_t pluginGetLatencySamples(void*) { return 0; }

tresult pluginSetupProcessing(void* self, ProcessSetup* setup) {
  Plugin* plugin = pluginFromIAudioProcessor(self);
  if (!setup) return kInvalidArgument;
  // A refused rate (params/sample_rate.h) leaves the previous one in place.
  float rate = 0.0f;
  if (!sampleRateAccepted(setup->sampleRate, &rate)) return kInvalidArgument;
  // Only stored here: the engine receives the rate at the next setActive(true), which also sizes
  // the delay memory for it.
  plugin->sampleRate = rate;
  return kResultOk;
}

tresult pluginSetProcessing(void*, TBool) { return kNotImplemented; }

uint32_t pluginGetTailSamples(void*) { return 0; }

uint32_t pluginGetProcessContextRequirements(void*) { return 0; }

}  // namespace vdchorus

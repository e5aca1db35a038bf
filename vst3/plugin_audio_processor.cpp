// IAudioProcessor and IProcessContextRequirements methods of the processor.
// Not built yet: every slot answers kNotImplemented until the processor lands.
#include "vst3/plugin.h"

namespace vdchorus {

using namespace vst3;

tresult pluginSetBusArrangements(void*, SpeakerArrangement*, int32_t, SpeakerArrangement*, int32_t) {
  return kNotImplemented;
}
tresult pluginGetBusArrangement(void*, BusDirection, int32_t, SpeakerArrangement*) { return kNotImplemented; }
tresult pluginCanProcessSampleSize(void*, int32_t) { return kNotImplemented; }
uint32_t pluginGetLatencySamples(void*) { return 0; }
tresult pluginSetupProcessing(void*, ProcessSetup*) { return kNotImplemented; }
tresult pluginSetProcessing(void*, TBool) { return kNotImplemented; }
tresult pluginProcess(void*, ProcessData*) { return kNotImplemented; }
uint32_t pluginGetTailSamples(void*) { return 0; }
uint32_t pluginGetProcessContextRequirements(void*) { return 0; }

}  // namespace vdchorus

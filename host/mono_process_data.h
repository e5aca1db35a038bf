// One block of mono audio as a host hands it to a processor: one input bus
// and one output bus of one 32-bit channel each, and the block's parameter
// changes.  The ProcessData points into the object itself, so it is neither
// copied nor moved; change the channel pointers, the sample count or the
// changes between calls as a host's block loop does.
#pragma once

#include <stdint.h>

#include "vst3/iaudio_processor.h"
#include "vst3/iparameter_changes.h"
#include "vst3/process_records.h"

namespace vdhost {

struct MonoProcessData {
  float* inputChannels[1] = {nullptr};
  float* outputChannels[1] = {nullptr};
  vst3::AudioBusBuffers inputBus{};
  vst3::AudioBusBuffers outputBus{};
  vst3::ProcessData data{};

  MonoProcessData(const float* input, float* output, int32_t numSamples,
                  vst3::IParameterChanges* changes = nullptr,
                  int32_t processMode = vst3::kRealtime) {
    inputBus.numChannels = 1;
    inputBus.channelBuffers32 = inputChannels;
    outputBus.numChannels = 1;
    outputBus.channelBuffers32 = outputChannels;
    data.processMode = processMode;
    data.symbolicSampleSize = vst3::kSample32;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    setBlock(input, output, numSamples);
    data.inputParameterChanges = changes;
  }
  MonoProcessData(const MonoProcessData&) = delete;
  MonoProcessData& operator=(const MonoProcessData&) = delete;

  // The next block's samples (the processor only reads the input).
  void setBlock(const float* input, float* output, int32_t numSamples) {
    inputChannels[0] = const_cast<float*>(input);
    outputChannels[0] = output;
    data.numSamples = numSamples;
  }
};

}  // namespace vdhost

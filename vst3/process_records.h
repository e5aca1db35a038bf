// Records of the process call: setup, audio buffers, the per-block data and
// the transport context.
#pragma once

#include <stddef.h>

#include "vst3/types.h"

namespace vst3 {

struct IParameterChanges;
struct IEventList;

// These records cross the binary interface as raw memory, so field order and widths are fixed: a
// moved field would be read at the wrong offset.
struct ProcessSetup {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t maxSamplesPerBlock;
  double sampleRate;
};
// Three 4-byte fields end at byte 12, and 4 bytes of padding bring sampleRate to its 8-byte
// boundary at 16.
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);

struct AudioBusBuffers {
  int32_t numChannels;
  uint64_t silenceFlags;
  // Both pointers share the 8 bytes at offset 16; symbolicSampleSize, kSample32 or kSample64,
  // tells which one is meant.
  union {
    float** channelBuffers32;
    double** channelBuffers64;
  };
};
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);

struct ProcessContext {
  // Flag bits that tell which of the optional fields below hold valid data, so test them before
  // using one such as tempo.
  uint32_t state;
  double sampleRate;
  int64_t projectTimeSamples;
  int64_t systemTime;
  int64_t continousTimeSamples;
  double projectTimeMusic;
  double barPositionMusic;
  double cycleStartMusic;
  double cycleEndMusic;
  double tempo;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  uint8_t chord[4];
  int32_t smpteOffsetSubframes;
  // A byte array has alignment 1; it starts at 96 because the four 4-byte fields after tempo fill
  // bytes 80 to 95.
  uint8_t frameRate[8];
  int32_t samplesToNextClock;
};
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);

struct ProcessData {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t numSamples;
  int32_t numInputs;
  int32_t numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};
// Five 4-byte fields take 20 bytes, padding moves inputs to 24, and seven 8-byte pointers end at
// 80, so a build with 4-byte pointers stops here.
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, numSamples) == 8 && offsetof(ProcessData, numInputs) == 12);
static_assert(offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48 &&
              offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64 &&
              offsetof(ProcessData, processContext) == 72);

}  // namespace vst3

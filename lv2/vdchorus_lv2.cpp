// The LV2 binding: one plug-in, mono audio in and out and the three control
// ports, over the same engine and parameter rules as the VST 3 module.
//
// A control port carries a plain value (Hz, %, type number).  At the start of
// each run it is made valid as the VST 3 processor makes a point at offset 0
// valid (rounded by the entry's flags, clamped to its range) and reaches the
// engine only when it differs from the value in effect; a NaN is ignored, as
// the VST 3 processor ignores a NaN point, and the previous value stays.  So
// the same input, sample rate, block sizes and per-block values give the
// same output bits in both formats.
//
// instantiate allocates the record and the delay memory; run allocates
// nothing, takes no lock and makes no system call.
#include <lv2/core/lv2.h>
#include <math.h>
#include <stdlib.h>

#include "engine/engine.h"
#include "lv2/lv2_names.h"
#include "params/parameters.h"
#include "params/sample_rate.h"
#include "vst3/denormals.h"

namespace vdchorus {
namespace {

struct Lv2Chorus {
  Engine engine;
  void* delayMemory;  // owned; the engine's delay buffer
  float sampleRate;
  float parameters[kParameterCount];  // plain values in effect, parameterInData order
  const float* controls[kParameterCount];
  const float* input;
  float* output;
};

// The engine's activation sequence: the buffer length follows the sample
// rate (unchanged after instantiate), the smoothers go to their targets, the
// oscillator to phase 0, the delay buffer to zeros; parameter values stay.
void prepareEngine(Lv2Chorus* self) {
  engineSetSampleRate(&self->engine, self->sampleRate);
  engineMemSet(&self->engine, self->delayMemory);
  engineReset(&self->engine);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
  // The sample rates the VST 3 processor accepts (params/sample_rate.h);
  // any other makes instantiate fail.
  float sampleRate = 0.0f;
  if (!sampleRateAccepted(rate, &sampleRate)) return nullptr;
  auto* self = static_cast<Lv2Chorus*>(calloc(1, sizeof(Lv2Chorus)));
  if (!self) return nullptr;
  self->sampleRate = sampleRate;
  engineInit(&self->engine);
  for (int p = 0; p < kParameterCount; ++p) {
    self->parameters[p] = static_cast<float>(parameterInData[p].def);
    engineSetParameter(&self->engine, parameterInData[p].index, self->parameters[p]);
  }
  engineSetSampleRate(&self->engine, sampleRate);
  self->delayMemory = malloc(static_cast<size_t>(engineMemReq(&self->engine)));
  if (!self->delayMemory) {
    free(self);
    return nullptr;
  }
  prepareEngine(self);
  return self;
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) {
  auto* self = static_cast<Lv2Chorus*>(instance);
  switch (port) {
    case kLv2PortIn: self->input = static_cast<const float*>(data); break;
    case kLv2PortOut: self->output = static_cast<float*>(data); break;
    case kLv2PortRate:
    case kLv2PortDepth:
    case kLv2PortType:
      self->controls[port - kLv2FirstControlPort] = static_cast<const float*>(data);
      break;
    default: break;  // no such port
  }
}

void activate(LV2_Handle instance) { prepareEngine(static_cast<Lv2Chorus*>(instance)); }

// One control value at the start of a block.
inline void applyControl(Lv2Chorus* self, int p) {
  const float* port = self->controls[p];
  if (!port) return;
  const float value = *port;
  if (isnan(value)) return;
  const ParameterData& entry = parameterInData[p];
  const double plain = parameterAdjust(entry, static_cast<double>(value));
  if (plain == static_cast<double>(self->parameters[p])) return;
  self->parameters[p] = static_cast<float>(plain);
  engineSetParameter(&self->engine, entry.index, self->parameters[p]);
}

void run(LV2_Handle instance, uint32_t sampleCount) {
  auto* self = static_cast<Lv2Chorus*>(instance);
  const DenormalState denormals = denormalsFlushOn();
  for (int p = 0; p < kParameterCount; ++p) applyControl(self, p);
  const uint64_t n = sampleCount;
  if (n == 0 || (self->input && self->output)) {
    // With no sample to touch the engine still does its once-per-block work.
    engineProcess(&self->engine, self->input, self->output, n);
  } else if (self->output) {
    for (uint64_t i = 0; i < n; ++i) self->output[i] = 0.0f;
  }
  denormalsRestore(denormals);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle instance) {
  auto* self = static_cast<Lv2Chorus*>(instance);
  free(self->delayMemory);
  free(self);
}

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor descriptor = {kLv2Uri, instantiate, connectPort, activate,
                                   run,     deactivate,  cleanup,     extensionData};

}  // namespace
}  // namespace vdchorus

// LV2_SYMBOL_EXPORT gives C linkage and default visibility.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &vdchorus::descriptor : nullptr;
}

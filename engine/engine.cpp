#include "engine/engine.h"

#include "dsp/chorus.h"
#include "dsp/fast_math.h"

namespace {

constexpr float maxDelay = vd_float_from_bits(0x3C23D70Au);    // 0.01 s
constexpr float depthScale = vd_float_from_bits(0x3827C5ADu);  // s per percent, 0.01 x 0.004
constexpr float typeThreshold = 1.5f;
constexpr float gainLevel = vd_float_from_bits(0x3F350481u);  // 0.7071

}  // namespace

void engineInit(Engine* e) { vd_chorus_init(&e->chorus, maxDelay); }

void engineSetSampleRate(Engine* e, float sampleRate) {
  vd_chorus_set_sample_rate(&e->chorus, sampleRate);
}

uint64_t engineMemReq(const Engine* e) { return vd_chorus_mem_req(&e->chorus); }

void engineMemSet(Engine* e, void* memory) { vd_chorus_mem_set(&e->chorus_state, memory); }

void engineReset(Engine* e) {
  vd_chorus_reset_coeffs(&e->chorus);
  vd_chorus_reset_state(&e->chorus, &e->chorus_state, 0.0f);
}

void engineSetParameter(Engine* e, uint64_t index, float value) {
  switch (index) {
    case engineParamRate: vd_chorus_set_rate(&e->chorus, value); break;
    case engineParamDepth: vd_chorus_set_amount(&e->chorus, value * depthScale); break;
    case engineParamType:
      // Type 1: the input at full level plus the modulated tap.  Type 2 (also
      // for NaN): the modulated tap at full level, the direct path lowered and
      // negative feedback from the centre tap.
      if (value < typeThreshold) {
        vd_chorus_set_blend(&e->chorus, 1.0f);
        vd_chorus_set_feedforward(&e->chorus, gainLevel);
        vd_chorus_set_feedback(&e->chorus, 0.0f);
      } else {
        vd_chorus_set_blend(&e->chorus, gainLevel);
        vd_chorus_set_feedforward(&e->chorus, 1.0f);
        vd_chorus_set_feedback(&e->chorus, -gainLevel);
      }
      break;
    default: break;
  }
}

void engineProcess(Engine* e, const float* x, float* y, uint64_t n) {
  vd_chorus_process(&e->chorus, &e->chorus_state, x, y, n);
}

#include "engine/engine.h"

#include "dsp/chorus.h"
#include "dsp/fast_math.h"

#if defined(__x86_64__) && !defined(VD_CHORUS_PER_SAMPLE_ONLY) && !defined(VD_ENGINE_BASELINE_ONLY)
#include <cpuid.h>

#include "engine/engine_slow.h"
#define VD_ENGINE_AVX2 1
#endif

namespace {

constexpr float maxDelay = vd_float_from_bits(0x3C23D70Au);    // 0.01 s
constexpr float depthScale = vd_float_from_bits(0x3827C5ADu);  // s per percent, 0.01 x 0.004
constexpr float typeThreshold = 1.5f;
constexpr float gainLevel = vd_float_from_bits(0x3F350481u);  // 0.7071

#ifdef VD_ENGINE_AVX2

// The same chorus code compiled for AVX2, without FMA: every function of the
// block loops is inlined here and so built for the wider set, with the same
// float operations in the same order per lane, so the bits are those of the
// baseline build.  engineProcess runs it when the processor has AVX2 and the
// system saves the YMM registers (checked once, at the first engineInit).
}  // namespace

__attribute__((target("avx2"), flatten)) void engineProcessAvx2(Engine* e, const float* x, float* y,
                                                                uint64_t n) {
  vd_chorus_process_inline(&e->chorus, &e->chorus_state, x, y, n);
}

namespace {

[[maybe_unused]] bool cpuHasAvx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const unsigned osxsave = 1u << 27, avx = 1u << 28;
  if ((c & (osxsave | avx)) != (osxsave | avx)) return false;
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0u));
  if ((lo & 6u) != 6u) return false;  // the system saves the XMM and YMM state
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 5)) != 0;
}

// 0 until the first engineInit, then 1 for the baseline path and 2 for
// AVX2.  Every engineInit stores the same value; the relaxed atomics keep a
// later engineInit of one instance from racing with the process call of
// another.
int processPath = 0;

#endif

}  // namespace

void engineInit(Engine* e) {
#ifdef VD_ENGINE_AVX2
  if (__atomic_load_n(&processPath, __ATOMIC_RELAXED) == 0) {
#ifdef VD_ENGINE_FORCE_AVX2
    const bool wide = true;
#else
    const bool wide = cpuHasAvx2();
#endif
    __atomic_store_n(&processPath, wide ? 2 : 1, __ATOMIC_RELAXED);
  }
#endif
  vd_chorus_init(&e->chorus, maxDelay);
  e->slow = engineSlowCheck;
}

void engineSetSampleRate(Engine* e, float sampleRate) {
  vd_chorus_set_sample_rate(&e->chorus, sampleRate);
  e->slow = engineSlowCheck;
}

uint64_t engineMemReq(const Engine* e) { return vd_chorus_mem_req(&e->chorus); }

void engineMemSet(Engine* e, void* memory) {
  vd_chorus_mem_set(&e->chorus_state, memory);
  if (e->slow == engineSlowChecked) e->slow = engineSlowCheck;
}

void engineReset(Engine* e) {
  vd_chorus_reset_coeffs(&e->chorus);
  vd_chorus_reset_state(&e->chorus, &e->chorus_state, 0.0f);
  e->slow = engineSlowCheck;
}

void engineSetParameter(Engine* e, uint64_t index, float value) {
  switch (index) {
    case engineParamRate:
      vd_chorus_set_rate(&e->chorus, value);
      e->slow = engineSlowCheck;
      break;
    case engineParamDepth:
      vd_chorus_set_amount(&e->chorus, value * depthScale);
      e->slow = engineSlowCheck;
      break;
    case engineParamType:
      if (e->slow == engineSlowChecked) e->slow = engineSlowCheck;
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
#ifndef VD_CHORUS_PER_SAMPLE_ONLY
  // Before the choice of a build: a settled one-sample block runs the same
  // scalar steps in every build (chorus_block.h).
  if (n == 1 && e->chorus.settled)
    return vd_chorus_process_settled_one(&e->chorus, &e->chorus_state, x, y);
#endif
#ifdef VD_ENGINE_AVX2
  if (__atomic_load_n(&processPath, __ATOMIC_RELAXED) == 2) {
    // Both calls are the last thing done, so that this function needs no
    // frame of its own.  A block after a change (the chorus not settled)
    // goes straight to the four-lane build.
    if (n >= 16 && e->slow != engineSlowOff && e->chorus.settled) {
      engineProcessSlow(e, x, y, n);
    } else {
      engineProcessAvx2(e, x, y, n);
    }
    return;
  }
#endif
  vd_chorus_process(&e->chorus, &e->chorus_state, x, y, n);
}

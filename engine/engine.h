// Chorus effect engine: owns the chorus, turns the three plain parameter
// values (Rate in Hz, Depth in %, Type 1 or 2) into chorus settings and runs
// it over blocks of mono samples.  It never allocates: the caller asks for the
// delay memory size, provides the memory and releases it later.
//
// Calling order: engineInit and one engineSetParameter per parameter; on every
// activation engineSetSampleRate, engineMemReq, engineMemSet, engineReset;
// then engineProcess calls with engineSetParameter calls between them.
#pragma once

#include <stdint.h>

#include "dsp/chorus.h"

struct Engine {
  vd_chorus_coeffs chorus;
  vd_chorus_state chorus_state;
  // Which blocks engineProcess offers to the slow-rate loop of the AVX2
  // build (engine/engine_slow.h): one of the engineSlow values below.
  uint8_t slow;
};

// Values of Engine::slow.
//   off: a block found the rate too fast for the slow-rate loop; a change of
//     the rate, the depth or the sample rate, a reset or init offers blocks
//     again (check).
//   check: blocks are offered, and the loop checks each one first.
//   checked: the last block offered ran on the loop, and nothing has changed
//     since: its checks hold again and are left out.  They read only values
//     that the setters change, and the smoothed delay and its split, which
//     every block keeps inside the range the checks allow (as the four-lane
//     checks carry over, vd_chorus_coeffs::settled_x4).  Every setter, the
//     memory and a reset go back to check.
constexpr uint8_t engineSlowOff = 0;
constexpr uint8_t engineSlowCheck = 1;
constexpr uint8_t engineSlowChecked = 2;

// Engine parameter indices.
constexpr uint64_t engineParamRate = 0;   // Hz
constexpr uint64_t engineParamDepth = 1;  // %
constexpr uint64_t engineParamType = 2;   // 1 or 2

void engineInit(Engine* e);
void engineSetSampleRate(Engine* e, float sampleRate);
uint64_t engineMemReq(const Engine* e);
// The memory (at least engineMemReq bytes, 4-byte aligned) becomes the delay
// buffer; the engine does not take ownership.
void engineMemSet(Engine* e, void* memory);
void engineReset(Engine* e);
// Any value is accepted, NaN included; an unknown index changes nothing.
void engineSetParameter(Engine* e, uint64_t index, float value);
// x and y may be the same buffer.  Real-time safe: no allocation, no lock,
// no system call.
void engineProcess(Engine* e, const float* x, float* y, uint64_t n);

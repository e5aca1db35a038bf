// Shared helpers of the processor tests: a processor created through the
// loaded bundle and driven as a host drives it, blocks of mono audio with
// their ProcessData, the MXCSR bits, and a reference that runs the engine
// library directly with the processor's parameter rules.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "host/denormal_bits.h"
#include "host/memory_stream.h"
#include "host/mono_process_data.h"
#include "host/parameter_changes.h"
#include "tests/support/loaded_module.h"
#include "vst3/iaudio_processor.h"
#include "vst3/icomponent.h"
#include "vst3/parameters.h"
#include "vst3/plugin.h"

namespace vdtest {

using vdhost::kDaz;
using vdhost::kFtz;
using vdhost::MxcsrScope;

inline uint32_t bitsOf(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}
inline float floatOf(uint32_t u) {
  float f;
  memcpy(&f, &u, 4);
  return f;
}

// A context object for initialize; the processor never calls it.
vst3::FUnknown* dummyContext();

// A deterministic test signal: a few sines and a little noise.
std::vector<float> testSignal(size_t n, uint32_t seed = 1);

// One block of mono audio as a host passes it, with its own buffers.
struct Block {
  std::vector<float> input;
  std::vector<float> output;
  vdhost::MonoProcessData mono;
  vst3::ProcessData& data = mono.data;

  // numSamples = input.size(); output filled with a marker pattern.
  explicit Block(std::vector<float> in, vdhost::ParameterChanges* changes = nullptr);
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
};

// A value the output is filled with before processing, to see what was written.
inline constexpr uint32_t kMarkerBits = 0x7FC0BEEF;  // a quiet NaN with a payload

// The processor's parameter rules, run on the engine library itself: the
// expected output of a processor for the same blocks and points.
class Reference {
 public:
  Reference();  // engineInit and the three defaults, as initialize
  void activate(float sampleRate);
  // Applies a block's points as the processor does, runs the engine and
  // returns the output.
  std::vector<float> process(const std::vector<float>& input,
                             const std::vector<vdhost::Point>& points);
  // A value straight into the engine and `parameters`, as an adopted state.
  void setPlain(int k, float value);
  float parameter(int k) const { return parameters_[k]; }

 private:
  void apply(const std::vector<vdhost::Point>& points, bool atBlockStart);
  Engine engine_{};
  std::vector<float> memory_;
  float parameters_[3] = {};
};

// A processor through the loaded bundle.
class ProcessorTest : public LoadedModule {
 protected:
  void SetUp() override;
  void TearDown() override;

  // initialize with a dummy context, both buses active, setupProcessing(rate), setActive(true).
  void startProcessing(double sampleRate = 44100.0);
  vst3::tresult setupProcessing(double sampleRate);
  vst3::tresult setActive(bool state) {
    return component->vtbl->setActive(component, state ? 1 : 0);
  }
  vst3::tresult activateBus(vst3::BusDirection dir, bool state) {
    return component->vtbl->activateBus(component, vst3::kAudio, dir, 0, state ? 1 : 0);
  }
  vst3::tresult initialize() { return component->vtbl->initialize(component, dummyContext()); }
  vst3::tresult process(vst3::ProcessData& data) {
    return processor->vtbl->process(processor, &data);
  }
  // The prologue of the tests that follow the signal: startProcessing at
  // `sampleRate`, `reference` activated alike, then one warm-up block of
  // `warmSamples` (testSignal with `seed`) through both, which must give the
  // same bits.  Call it inside ASSERT_NO_FATAL_FAILURE.
  void startWarm(Reference& reference, size_t warmSamples = 700, uint32_t seed = 1,
                 double sampleRate = 44100.0);
  // Processes one block of `input` with the points, returns the output.
  std::vector<float> run(const std::vector<float>& input,
                         const std::vector<vdhost::Point>& points = {});
  std::vector<uint8_t> getState();
  vst3::tresult setState(const std::vector<uint8_t>& bytes);
  vst3::tresult setStateValues(float rate, float depth, float type);
  // The values getState writes, as floats.
  std::vector<float> stateValues();
  // White box: the record behind the IComponent pointer.
  vdchorus::Plugin* plugin() { return reinterpret_cast<vdchorus::Plugin*>(component); }
  void holdLock() {
    ASSERT_EQ(__atomic_exchange_n(&plugin()->stateLock, uint8_t{1}, __ATOMIC_SEQ_CST), 0);
  }
  void releaseLock() { __atomic_exchange_n(&plugin()->stateLock, uint8_t{0}, __ATOMIC_SEQ_CST); }

  vst3::IComponent* component = nullptr;
  vst3::IAudioProcessor* processor = nullptr;
};

// Normalized values of plain ones, for building points.
double normalizedRate(double hz);
double normalizedDepth(double percent);
double normalizedType(double type);

// Bit-for-bit comparison with the index of the first difference in the message.
::testing::AssertionResult sameBits(const std::vector<float>& expected,
                                    const std::vector<float>& actual);

}  // namespace vdtest

// Flushing on aarch64: FPCR's FZ bit is on while the process call works and
// the caller's FPCR comes back exactly, for every starting state; the other
// bits (default NaN, half-precision controls, rounding mode) are the host's.
//
// x86 switches two bits in two steps; here one bit does both in one write,
// so there is no intermediate state to look at, and the one-bit x86 states
// have no counterpart to start from.  What is checked is what exists: FZ
// during both parameter passes and the engine call, and FPCR afterwards.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "host/host_application.h"
#include "host/mono_process_data.h"
#include "tests/arm64/fpcr.h"
#include "tests/support/loaded_module.h"
#include "tests/support/scripted_changes.h"
#include "vst3/denormals.h"
#include "vst3/parameters.h"

namespace {

using namespace vst3;
using vdarm::fpcr;
using vdarm::FpcrScope;
using vdarm::kAhp;
using vdarm::kDn;
using vdarm::kFz;
using vdarm::kFz16;
using vdarm::kRMode;

vdhost::HostApplication host("vdchorus aarch64 tests");

float floatOf(uint32_t u) {
  float f;
  memcpy(&f, &u, 4);
  return f;
}

class Fpcr : public vdtest::LoadedModule {
 protected:
  void SetUp() override {
    LoadedModule::SetUp();
    if (HasFatalFailure()) return;
    component = createComponent();
    ASSERT_NE(component, nullptr);
    void* p = nullptr;
    ASSERT_EQ(vdtest::query(component, Steinberg_Vst_IAudioProcessor_iid, &p), kResultOk);
    processor = static_cast<IAudioProcessor*>(p);
    ASSERT_EQ(component->vtbl->initialize(component, host.context()), kResultOk);
    ASSERT_EQ(component->vtbl->activateBus(component, kAudio, kInput, 0, 1), kResultOk);
    ASSERT_EQ(component->vtbl->activateBus(component, kAudio, kOutput, 0, 1), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
    ASSERT_EQ(processor->vtbl->setupProcessing(processor, &setup), kResultOk);
    ASSERT_EQ(component->vtbl->setActive(component, 1), kResultOk);
  }
  void TearDown() override {
    if (processor) vdtest::release(processor);
    if (component) {
      component->vtbl->setActive(component, 0);
      component->vtbl->terminate(component);
      EXPECT_EQ(vdtest::release(component), 0u);
    }
    LoadedModule::TearDown();
  }

  // One block of `input` with the changes, through the processor.
  tresult process(std::vector<float>& input, std::vector<float>& output,
                  IParameterChanges* changes) {
    vdhost::MonoProcessData block(input.data(), output.data(), static_cast<int32_t>(input.size()),
                                  changes);
    return processor->vtbl->process(processor, &block.data);
  }

  IComponent* component = nullptr;
  IAudioProcessor* processor = nullptr;
};

// Host FPCR values to start from: FZ off and on, each with none and with
// every one of the host's other bits.
const uint64_t kHostStates[] = {
    0,
    kFz,
    kDn,
    kAhp,
    kFz16,
    kRMode,
    kDn | kAhp | kFz16 | kRMode,
    kFz | kDn | kAhp | kFz16 | kRMode,
};

TEST_F(Fpcr, FzIsOnDuringTheCallAndFpcrComesBackExactly) {
  for (uint64_t hostState : kHostStates) {
    SCOPED_TRACE(testing::Message() << "host FPCR 0x" << std::hex << hostState);
    // A Depth queue that records FPCR whenever the processor calls it.
    std::vector<uint64_t> seen;
    vdtest::ScriptChanges changes({{vdchorus::kDepthId, {{0, 0.3}, {10, 0.6}}}},
                                  [&seen](vdtest::QueueCall) { seen.push_back(fpcr()); });
    std::vector<float> input(64, 0.25f), output(64);
    uint64_t before = 0, after = 0;
    tresult result;
    {
      FpcrScope scope(hostState);
      before = fpcr();
      result = process(input, output, changes.changes());
      after = fpcr();
    }
    ASSERT_EQ(result, kResultOk);
    // The register holds the settings only (the sticky flags live in FPSR):
    // it must be exactly as before.
    EXPECT_EQ(after, before);
    // The one walk over the host's queues before the block called the queue
    // (count, identifier and the first and the last point), each time with
    // FZ on and the host's other bits unchanged.
    ASSERT_GE(seen.size(), 4u);
    for (uint64_t state : seen) EXPECT_EQ(state, before | kFz) << std::hex << state;
  }
}

// FZ covers the engine call: a denormal input is read as 0 and a product
// that would be denormal is written as 0, from whichever host state.
TEST_F(Fpcr, TheEngineRunsFlushedFromEveryHostState) {
  for (uint64_t hostState : kHostStates) {
    if (hostState & kRMode) continue;  // the expected bits below assume rounding to nearest
    SCOPED_TRACE(testing::Message() << "host FPCR 0x" << std::hex << hostState);
    // Type 1 right after activation passes the input through for the first
    // 220 samples: denormal in, 0 out.  Then the delayed tap adds 0.7071 x
    // the input 240 samples back: FLT_MIN in, a product below FLT_MIN, 0 out.
    std::vector<float> input(600, 0.0f), output(600);
    for (size_t i = 0; i < 200; ++i) input[i] = floatOf(0x00000123u);
    input[300] = floatOf(0x00800000u);  // FLT_MIN
    {
      FpcrScope scope(hostState);
      ASSERT_EQ(process(input, output, nullptr), kResultOk);
    }
    for (size_t i = 0; i < output.size(); ++i) {
      if (i == 300) continue;  // FLT_MIN itself, passed through
      EXPECT_EQ(output[i], 0.0f) << "sample " << i;
    }
    EXPECT_EQ(output[300], floatOf(0x00800000u));
  }
}

// The two steps themselves: FZ is set for the work and put back to what it
// was, while a bit that changed in between stays as it is at that moment.
TEST(FpcrSteps, RestorePutsBackFzAndKeepsTheOtherBitsAsTheyAreNow) {
  for (uint64_t start : {uint64_t{0}, kFz, kDn | kFz16, kFz | kAhp | kRMode}) {
    SCOPED_TRACE(testing::Message() << "start 0x" << std::hex << start);
    uint64_t during = 0, after = 0, afterChange = 0;
    {
      FpcrScope scope(start);
      const vdchorus::DenormalState state = vdchorus::denormalsFlushOn();
      during = fpcr();
      vdchorus::denormalsRestore(state);
      after = fpcr();

      const vdchorus::DenormalState again = vdchorus::denormalsFlushOn();
      vdarm::setFpcr(fpcr() ^ kDn);  // something else changes the default-NaN bit meanwhile
      vdchorus::denormalsRestore(again);
      afterChange = fpcr();
    }
    EXPECT_EQ(during, start | kFz);
    EXPECT_EQ(after, start);
    EXPECT_EQ(afterChange, start ^ kDn);
  }
}

}  // namespace

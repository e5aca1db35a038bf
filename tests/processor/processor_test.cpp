// The processor object through the loaded bundle: buses, arrangements, the small
// answers, initialize and terminate, activation and its delay memory.
#include <cstring>

#include "tests/processor/processor_fixture.h"
#include "vst3/iprocess_context_requirements.h"

namespace vdtest {
namespace {

using namespace vst3;

using ProcessorBuses = ProcessorTest;
using ProcessorLifeCycle = ProcessorTest;
using ProcessorAnswers = ProcessorTest;

// The counts are asked before initialize, so they may not depend on it. A media type or direction
// outside the known ones, such as direction 2 or -1, counts 0 buses: the return value is a count,
// so a bad request is not reported as an error code.
TEST_F(ProcessorBuses, CountsOneAudioBusPerDirectionAndNoEventBus) {
  EXPECT_EQ(component->vtbl->getBusCount(component, kAudio, kInput), 1);
  EXPECT_EQ(component->vtbl->getBusCount(component, kAudio, kOutput), 1);
  EXPECT_EQ(component->vtbl->getBusCount(component, kEvent, kInput), 0);
  EXPECT_EQ(component->vtbl->getBusCount(component, kEvent, kOutput), 0);
  EXPECT_EQ(component->vtbl->getBusCount(component, kAudio, 2), 0);
  EXPECT_EQ(component->vtbl->getBusCount(component, kAudio, -1), 0);
  EXPECT_EQ(component->vtbl->getBusCount(component, 2, kInput), 0);
}

// Compares a record with the one shape both buses have: main, mono and active by default. The
// callers fill the record with a non-zero pattern first, so a field that getBusInfo forgets to
// write fails here instead of passing by luck.
void expectBus(const BusInfo& info, BusDirection dir, const char16_t* name) {
  EXPECT_EQ(info.mediaType, kAudio);
  EXPECT_EQ(info.direction, dir);
  EXPECT_EQ(info.channelCount, 1);
  EXPECT_EQ(info.busType, kMain);
  EXPECT_EQ(info.flags, 1u);
  // Counted by hand because strlen does not take char16_t strings.
  size_t len = 0;
  while (name[len]) ++len;
  // The whole 128-unit field is checked. For "Input", units 0 to 4 must match and units 5 to 127
  // must be zero, which fails if getBusInfo stops writing at the end of the name.
  for (size_t i = 0; i < 128; ++i) {
    EXPECT_EQ(info.name[i], i < len ? name[i] : u'\0') << "unit " << i;
  }
}

TEST_F(ProcessorBuses, DescribesTheMonoInputAndOutput) {
  BusInfo info;
  memset(&info, 0xAB, sizeof info);
  ASSERT_EQ(component->vtbl->getBusInfo(component, kAudio, kInput, 0, &info), kResultOk);
  expectBus(info, kInput, u"Input");
  // A fresh pattern wipes the first answer; without it the fields that both buses share could pass
  // on values left over from the input bus.
  memset(&info, 0xCD, sizeof info);
  ASSERT_EQ(component->vtbl->getBusInfo(component, kAudio, kOutput, 0, &info), kResultOk);
  expectBus(info, kOutput, u"Output");
}

// Each case spoils one part of an otherwise valid request: the index, the media type or the
// direction, above the range or below zero. INT32_MIN is there for index checks that would cope
// with -1 but not with the far end of the range.
TEST_F(ProcessorBuses, RefusesEveryOtherBusAndLeavesTheRecordUntouched) {
  struct Case {
    MediaType type;
    BusDirection dir;
    int32_t index;
  } cases[] = {{kAudio, kOutput, 1}, {kAudio, kOutput, -1},
               {kEvent, kInput, 0},  {kEvent, kOutput, 0},
               {kAudio, 2, 0},       {kAudio, -1, 0},
               {2, kInput, 0},       {kAudio, kInput, INT32_MIN}};
  for (const Case& c : cases) {
    BusInfo info;
    memset(&info, 0x5A, sizeof info);
    // Copied after the fill, so the comparison below also catches a record that was cleared or
    // partly written before the request was refused.
    BusInfo before = info;
    EXPECT_EQ(component->vtbl->getBusInfo(component, c.type, c.dir, c.index, &info),
              kInvalidArgument)
        << c.type << " " << c.dir << " " << c.index;
    EXPECT_EQ(memcmp(&info, &before, sizeof info), 0);
  }
}

// A null pointer is an argument error when the call would have to use it. getControllerClassId
// differs: it answers null with kResultFalse, and a host that tells the two codes apart would
// notice a change.
TEST_F(ProcessorBuses, NullRecordPointersAreInvalidArguments) {
  EXPECT_EQ(component->vtbl->getBusInfo(component, kAudio, kInput, 0, nullptr), kInvalidArgument);
  EXPECT_EQ(processor->vtbl->getBusArrangement(processor, kOutput, 0, nullptr), kInvalidArgument);
  SpeakerArrangement mono = kSpeakerArrMono;
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, nullptr, 1, &mono, 1), kInvalidArgument);
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, &mono, 1, nullptr, 1), kInvalidArgument);
  // With counts of 0 the pointers are not needed: the answer is the
  // arrangement's, not an argument error.
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, nullptr, 0, nullptr, 0), kResultFalse);
  EXPECT_EQ(component->vtbl->getControllerClassId(component, nullptr), kResultFalse);
}

// Two kinds of refusal are kept apart. A well-formed offer the processor does not support, such as
// stereo, no buses or two buses, gives kResultFalse; a negative count is no offer at all and gives
// kInvalidArgument.
TEST_F(ProcessorBuses, AcceptsOnlyMonoInAndMonoOut) {
  SpeakerArrangement mono = kSpeakerArrMono, stereo = kSpeakerArrStereo;
  SpeakerArrangement two[2] = {kSpeakerArrMono, kSpeakerArrMono};
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, &mono, 1, &mono, 1), kResultOk);
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, &stereo, 1, &mono, 1), kResultFalse);
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, &mono, 1, &stereo, 1), kResultFalse);
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, &stereo, 1, &stereo, 1), kResultFalse);
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, &mono, 0, &mono, 0), kResultFalse);
  // Both entries of `two` are mono, so it is the count alone that gets these offers refused.
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, two, 2, &mono, 1), kResultFalse);
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, &mono, 1, two, 2), kResultFalse);
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, &mono, -1, &mono, 1), kInvalidArgument);
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, &mono, 1, &mono, -1), kInvalidArgument);
  // After a refused stereo offer the arrangement is still mono.
  SpeakerArrangement arr = 0;
  // `arr` starts at 0, so finding mono in it shows that the call wrote the value.
  ASSERT_EQ(processor->vtbl->getBusArrangement(processor, kInput, 0, &arr), kResultOk);
  EXPECT_EQ(arr, kSpeakerArrMono);
}

TEST_F(ProcessorBuses, ReportsMonoArrangementsForTheTwoBusesOnly) {
  SpeakerArrangement arr = 0;
  ASSERT_EQ(processor->vtbl->getBusArrangement(processor, kOutput, 0, &arr), kResultOk);
  // The number is spelled out instead of using kSpeakerArrMono, so the value that crosses the
  // binary interface stays pinned even if the constant in the header is changed.
  EXPECT_EQ(arr, 0x80000u);
  arr = 0;
  ASSERT_EQ(processor->vtbl->getBusArrangement(processor, kInput, 0, &arr), kResultOk);
  EXPECT_EQ(arr, 0x80000u);
  // An arbitrary value that must outlive the three refused calls: an error may not write through
  // the pointer.
  arr = 77;
  EXPECT_EQ(processor->vtbl->getBusArrangement(processor, kInput, 1, &arr), kInvalidArgument);
  EXPECT_EQ(processor->vtbl->getBusArrangement(processor, 2, 0, &arr), kInvalidArgument);
  EXPECT_EQ(processor->vtbl->getBusArrangement(processor, kOutput, -1, &arr), kInvalidArgument);
  EXPECT_EQ(arr, 77u);
}

// Calls the table directly, as the fixture's activateBus helper turns its bool into 0 or 1. The
// byte must be stored as given: 7 stays 7 and is not reduced to 1.
TEST_F(ProcessorBuses, ActivateBusStoresTheStateByteForTheAudioBusesOnly) {
  ASSERT_EQ(initialize(), kResultOk);
  EXPECT_EQ(component->vtbl->activateBus(component, kAudio, kInput, 0, 7), kResultOk);
  EXPECT_EQ(plugin()->inputBusActive, 7);
  EXPECT_EQ(component->vtbl->activateBus(component, kAudio, kOutput, 0, 1), kResultOk);
  EXPECT_EQ(plugin()->outputBusActive, 1);
  EXPECT_EQ(component->vtbl->activateBus(component, kEvent, kInput, 0, 1), kInvalidArgument);
  EXPECT_EQ(component->vtbl->activateBus(component, kAudio, kInput, 1, 1), kInvalidArgument);
  EXPECT_EQ(component->vtbl->activateBus(component, kAudio, 2, 0, 1), kInvalidArgument);
  // The one refused call that carries state 0. If the bad index were ignored, the output byte
  // would drop from 1 to 0 and the next check would see it.
  EXPECT_EQ(component->vtbl->activateBus(component, kAudio, kOutput, -1, 0), kInvalidArgument);
  EXPECT_EQ(plugin()->outputBusActive, 1);
  EXPECT_EQ(component->vtbl->activateBus(component, kAudio, kOutput, 0, 0), kResultOk);
  EXPECT_EQ(plugin()->outputBusActive, 0);
}

// None of these answers needs initialize. Only 32-bit samples are accepted; the 64-bit size and
// values outside the known sizes give the same kNotImplemented.
TEST_F(ProcessorAnswers, SampleSizesLatencyTailAndUnsupportedCallsGiveFixedAnswers) {
  EXPECT_EQ(processor->vtbl->canProcessSampleSize(processor, kSample32), kResultOk);
  EXPECT_EQ(processor->vtbl->canProcessSampleSize(processor, kSample64), kNotImplemented);
  EXPECT_EQ(processor->vtbl->canProcessSampleSize(processor, 2), kNotImplemented);
  EXPECT_EQ(processor->vtbl->canProcessSampleSize(processor, -1), kNotImplemented);
  EXPECT_EQ(processor->vtbl->getLatencySamples(processor), 0u);
  EXPECT_EQ(processor->vtbl->getTailSamples(processor), 0u);
  EXPECT_EQ(processor->vtbl->setProcessing(processor, 1), kNotImplemented);
  EXPECT_EQ(processor->vtbl->setProcessing(processor, 0), kNotImplemented);
  EXPECT_EQ(component->vtbl->setIoMode(component, 0), kNotImplemented);
  RoutingInfo in{}, out{};
  EXPECT_EQ(component->vtbl->getRoutingInfo(component, &in, &out), kNotImplemented);
  void* p = nullptr;
  // A successful query adds a reference to the object, which the release at the end of the test
  // gives back.
  ASSERT_EQ(query(component, Steinberg_Vst_IProcessContextRequirements_iid, &p), kResultOk);
  auto* requirements = static_cast<IProcessContextRequirements*>(p);
  EXPECT_EQ(requirements->vtbl->getProcessContextRequirements(requirements), 0u);
  release(p);
}

TEST_F(ProcessorAnswers, ControllerClassIdIsTheControllerCid) {
  char cid[16];
  // Cleared first so that a call which reports success without writing cannot match on leftover
  // stack bytes.
  memset(cid, 0, sizeof cid);
  ASSERT_EQ(component->vtbl->getControllerClassId(component, cid), kResultOk);
  EXPECT_EQ(memcmp(cid, controllerCid().bytes, 16), 0);
}

TEST_F(ProcessorAnswers, SetupProcessingRefusesRatesWithoutMeaning) {
  ASSERT_EQ(initialize(), kResultOk);
  EXPECT_EQ(plugin()->sampleRate, 44100.0f);  // the default before any setupProcessing
  // A rate other than the 44100 default, so a refused call that fell back to the default would
  // show as well as one that stored the bad value.
  ASSERT_EQ(setupProcessing(48000.0), kResultOk);
  // The last three are finite and positive as doubles. 1e300 is beyond the float range and 1e-60
  // becomes 0 as a float, so a check made on the double alone would let them through; 2e8 fits a
  // float and is refused for its size.
  for (double bad : {0.0, -44100.0, std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, 2e8, 1e-60}) {
    EXPECT_EQ(setupProcessing(bad), kInvalidArgument) << bad;
    EXPECT_EQ(plugin()->sampleRate, 48000.0f);
  }
  EXPECT_EQ(processor->vtbl->setupProcessing(processor, nullptr), kInvalidArgument);
  // Unusual but accepted. The rate is kept as a float, so the stored value is the rounded
  // 1234567.75, which is why the check casts its expected value.
  ASSERT_EQ(setupProcessing(1234567.8), kResultOk);
  EXPECT_EQ(plugin()->sampleRate, static_cast<float>(1234567.8));
  // The other fields are ignored.
  ProcessSetup odd{77, kSample64, -5, 96000.0};
  EXPECT_EQ(processor->vtbl->setupProcessing(processor, &odd), kResultOk);
  EXPECT_EQ(plugin()->sampleRate, 96000.0f);
}

TEST_F(ProcessorLifeCycle, InitializeTwiceIsRefusedAndTerminateAllowsItAgain) {
  ASSERT_EQ(initialize(), kResultOk);
  EXPECT_EQ(plugin()->context, dummyContext());
  EXPECT_EQ(initialize(), kResultFalse);
  // Loaded so that there is something to lose. No block runs afterwards, so these values stay in
  // the pending state and `parameters` still holds the defaults.
  ASSERT_EQ(setStateValues(20.0f, 100.0f, 2.0f), kResultOk);
  EXPECT_EQ(component->vtbl->terminate(component), kResultOk);
  EXPECT_EQ(plugin()->context, nullptr);
  ASSERT_EQ(initialize(), kResultOk);
  EXPECT_EQ(plugin()->parameters[0], 1.0f);
  EXPECT_EQ(plugin()->parameters[1], 50.0f);
  EXPECT_EQ(plugin()->parameters[2], 1.0f);
  // The load above left a pending state behind; the second initialize must start with these flags
  // back at their initial values, or the old state would be adopted by the first block.
  EXPECT_EQ(plugin()->stateInSync, 1);
  EXPECT_EQ(plugin()->stateLoaded, 0);
  EXPECT_EQ(plugin()->stateLock, 0);
  EXPECT_EQ(plugin()->inputBusActive, 0);
  EXPECT_EQ(plugin()->outputBusActive, 0);
  EXPECT_EQ(plugin()->allBusesActive, 0);
  EXPECT_EQ(plugin()->delayMemory, nullptr);
  // The check that proves the loaded 20, 100 and 2 are gone: `parameters` never received them, so
  // only the saved state can show them.
  EXPECT_EQ(stateValues(), (std::vector<float>{1.0f, 50.0f, 1.0f}));
}

// A null context is answered with kResultOk but does not count as an initialization. It can be
// repeated, and the first call with a real context still succeeds; only the one after that is
// refused.
TEST_F(ProcessorLifeCycle, ANullContextLeavesTheProcessorUninitialized) {
  EXPECT_EQ(component->vtbl->initialize(component, nullptr), kResultOk);
  EXPECT_EQ(component->vtbl->initialize(component, nullptr), kResultOk);
  EXPECT_EQ(initialize(), kResultOk);
  EXPECT_EQ(initialize(), kResultFalse);
}

TEST_F(ProcessorLifeCycle, ActivationAllocatesTheDelayMemoryAndDeactivationReleasesIt) {
  ASSERT_EQ(initialize(), kResultOk);
  EXPECT_EQ(setActive(false), kResultOk);  // never activated: nothing to release
  EXPECT_EQ(plugin()->delayMemory, nullptr);
  ASSERT_EQ(setupProcessing(44100.0), kResultOk);
  ASSERT_EQ(setActive(true), kResultOk);
  EXPECT_NE(plugin()->delayMemory, nullptr);
  // The engine works in the memory that the plugin allocated and releases, so the two pointers
  // must agree after an activation. An engine left with an older pointer would write into released
  // memory.
  EXPECT_EQ(plugin()->engine.chorus_state.comb_state.delay_line_state.buf, plugin()->delayMemory);
  EXPECT_EQ(engineMemReq(&plugin()->engine), 1768u);
  // Only a non-null block is asked for, so an activation may either reuse the block or replace it.
  ASSERT_EQ(setActive(true), kResultOk);  // again, without deactivation
  EXPECT_NE(plugin()->delayMemory, nullptr);
  // The memory the engine needs follows the sample rate: 1768 bytes at 44100 and 1924 at 48000.
  // The new rate is set before the activation that has to provide the larger block.
  ASSERT_EQ(setupProcessing(48000.0), kResultOk);
  ASSERT_EQ(setActive(true), kResultOk);
  EXPECT_EQ(engineMemReq(&plugin()->engine), 1924u);
  EXPECT_EQ(setActive(false), kResultOk);
  EXPECT_EQ(plugin()->delayMemory, nullptr);
  // Left active on purpose: terminate must release the memory itself when the host skips the
  // deactivation.
  ASSERT_EQ(setActive(true), kResultOk);
  EXPECT_EQ(component->vtbl->terminate(component), kResultOk);
  EXPECT_EQ(plugin()->delayMemory, nullptr);
}

// setActive combines the two bus bytes into allBusesActive, and activateBus leaves that flag
// alone. The test changes one bus at a time and activates in between, to show which call moves the
// flag.
TEST_F(ProcessorLifeCycle, AllBusesActiveIsFixedAtActivation) {
  ASSERT_EQ(initialize(), kResultOk);
  ASSERT_EQ(setActive(true), kResultOk);
  EXPECT_EQ(plugin()->allBusesActive, 0);  // kDefaultActive does not count
  ASSERT_EQ(activateBus(kInput, true), kResultOk);
  ASSERT_EQ(setActive(true), kResultOk);
  EXPECT_EQ(plugin()->allBusesActive, 0);
  ASSERT_EQ(activateBus(kOutput, true), kResultOk);
  EXPECT_EQ(plugin()->allBusesActive, 0);  // not until the next activation
  ASSERT_EQ(setActive(true), kResultOk);
  EXPECT_EQ(plugin()->allBusesActive, 1);
  // The opposite direction: switching a bus off does not clear the flag either, so it stays 1
  // until another activation.
  ASSERT_EQ(activateBus(kInput, false), kResultOk);
  EXPECT_EQ(plugin()->allBusesActive, 1);
}

TEST_F(ProcessorLifeCycle, TheWholeCallingOrderOfAHost) {
  ASSERT_EQ(initialize(), kResultOk);
  EXPECT_EQ(component->vtbl->getBusCount(component, kAudio, kInput), 1);
  SpeakerArrangement mono = kSpeakerArrMono;
  EXPECT_EQ(processor->vtbl->setBusArrangements(processor, &mono, 1, &mono, 1), kResultOk);
  ASSERT_EQ(activateBus(kInput, true), kResultOk);
  ASSERT_EQ(activateBus(kOutput, true), kResultOk);
  ASSERT_EQ(processor->vtbl->canProcessSampleSize(processor, kSample32), kResultOk);
  ASSERT_EQ(setupProcessing(44100.0), kResultOk);
  ASSERT_EQ(setActive(true), kResultOk);
  // The refusal of setProcessing must have no effect on the blocks that follow.
  EXPECT_EQ(processor->vtbl->setProcessing(processor, 1), kNotImplemented);
  // Starts from the same defaults as the processor and is activated at the same rate, which the
  // bit-for-bit comparison depends on.
  Reference reference;
  reference.activate(44100.0f);
  // Both engines carry their delay memory from block to block, so they must get the same blocks in
  // the same order. A difference in one block can then also show in later ones.
  for (int b = 0; b < 8; ++b) {
    const std::vector<float> x = testSignal(512, static_cast<uint32_t>(b + 1));
    EXPECT_TRUE(sameBits(reference.process(x, {}), run(x)));
  }
  EXPECT_EQ(processor->vtbl->setProcessing(processor, 0), kNotImplemented);
  EXPECT_EQ(setActive(false), kResultOk);
  EXPECT_EQ(component->vtbl->terminate(component), kResultOk);
}

}  // namespace
}  // namespace vdtest

// The process call through the loaded bundle: which points apply before and after a
// block, silence, flushes, the MXCSR bits, the lock-held passes, the guards
// for what hosts pass, and the signal, bit for bit against the engine.
#include <cmath>
#include <random>
#include <thread>

#include "tests/processor/processor_fixture.h"
#include "tests/support/scripted_changes.h"

namespace vdtest {
namespace {

using namespace vst3;
using vdchorus::kDepthId;
using vdchorus::kRateId;
using vdchorus::kTypeId;
using vdhost::Point;

using ProcessTiming = ProcessorTest;
using ProcessMapping = ProcessorTest;
using ProcessSilence = ProcessorTest;
using ProcessFlush = ProcessorTest;
using ProcessDenormals = ProcessorTest;
using ProcessLock = ProcessorTest;
using ProcessQueues = ProcessorTest;
using ProcessGuards = ProcessorTest;
using ProcessSignal = ProcessorTest;

// The rows' offsets, up to 255 in ThreeQueues, all lie inside a block of this size.
constexpr size_t kBlock = 256;

// Compares bit patterns, so a negative zero does not count as silence. An empty vector passes.
bool allZero(const std::vector<float>& v) {
  for (float f : v)
    if (bitsOf(f) != 0) return false;
  return true;
}
// True while each sample still carries the marker, which shows that a call wrote nothing to the
// output.
bool allMarker(const std::vector<float>& v) {
  for (float f : v)
    if (bitsOf(f) != kMarkerBits) return false;
  return true;
}

// Runs warm-up, the block with `points`, and one more block without points,
// on the processor and the reference; all three outputs must agree.
struct TimingCase {
  const char* name;
  std::vector<Point> points;
  // Plain values, not the normalized ones used in the points: a Depth point of 0.9 appears here as
  // 90, and a Type point of 1.0 as 2.
  float rate, depth, type;  // parameters after the block
};

// GoogleTest finds this by argument type and prints the row's name instead of its raw bytes.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class ProcessTimingRows : public ProcessorTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ProcessTimingRows, FirstPointAtOffsetZeroBeforeTheBlockLastPointAfterIt) {
  const TimingCase& c = GetParam();
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(startWarm(reference, 1024, 1));
  const std::vector<float> x = testSignal(kBlock, 2), next = testSignal(kBlock, 3);
  // The order in which the two arguments are evaluated does not matter, because the reference and
  // the plug-in share no state.
  ASSERT_TRUE(sameBits(reference.process(x, c.points), run(x, c.points)));
  EXPECT_EQ(plugin()->parameters[0], c.rate);
  EXPECT_EQ(plugin()->parameters[1], c.depth);
  EXPECT_EQ(plugin()->parameters[2], c.type);
  EXPECT_EQ(stateValues(), (std::vector<float>{c.rate, c.depth, c.type}));
  // A point applied after the block cannot be heard in that block. This further block without
  // points shows that its value reached the engine too.
  EXPECT_TRUE(sameBits(reference.process(next, {}), run(next)));
}

// Parameters without a point keep 1, 50 and 1. SeveralAllAt0 expects Depth 10: the first point,
// 0.1, applies before the block, and the last, 0.4, is dropped because its offset is not above 0.
// In ThreeQueues Type is 2 for the block itself and goes back to 1 afterwards through the point at
// 255.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProcessTimingRows,
    ::testing::Values(
        TimingCase{"OnePointAtZero", {{kTypeId, 0, 1.0}}, 1.0f, 50.0f, 2.0f},
        TimingCase{"OnePointAbove0", {{kTypeId, 50, 1.0}}, 1.0f, 50.0f, 2.0f},
        TimingCase{
            "FirstAt0LastAbove0", {{kDepthId, 0, 0.0}, {kDepthId, 100, 1.0}}, 1.0f, 100.0f, 1.0f},
        TimingCase{"MiddlePointNeverApplied",
                   {{kDepthId, 0, 0.0}, {kDepthId, 50, 0.3}, {kDepthId, 100, 0.9}},
                   1.0f,
                   90.0f,
                   1.0f},
        TimingCase{
            "FirstAndLastAbove0", {{kDepthId, 10, 0.1}, {kDepthId, 200, 0.8}}, 1.0f, 80.0f, 1.0f},
        TimingCase{"SeveralAllAt0",
                   {{kDepthId, 0, 0.1}, {kDepthId, 0, 0.9}, {kDepthId, 0, 0.4}},
                   1.0f,
                   10.0f,
                   1.0f},
        TimingCase{
            "ThreeQueues",
            {{kRateId, 0, 1.0}, {kDepthId, 30, 0.25}, {kTypeId, 0, 1.0}, {kTypeId, 255, 0.0}},
            20.0f,
            25.0f,
            1.0f}),
    [](const ::testing::TestParamInfo<TimingCase>& row) { return std::string(row.param.name); });

TEST_F(ProcessTiming, TheReferenceTellsBeforeFromAfter) {
  // The timing rows have teeth: applying a point before the block instead of
  // after it changes the output.
  Reference before, after;
  // Both references get the same rate and warm-up, so the offset of the Type point, 0 against 50,
  // is the only difference between them.
  before.activate(44100.0f);
  after.activate(44100.0f);
  const std::vector<float> warm = testSignal(1024, 1), x = testSignal(kBlock, 2);
  before.process(warm, {});
  after.process(warm, {});
  EXPECT_FALSE(
      sameBits(before.process(x, {{kTypeId, 0, 1.0}}), after.process(x, {{kTypeId, 50, 1.0}})));
}

TEST_F(ProcessTiming, ASinglePointAt50TakesEffectFromTheNextBlock) {
  Reference unchanged;
  ASSERT_NO_FATAL_FAILURE(startWarm(unchanged, 1024, 1));
  const std::vector<float> x = testSignal(kBlock, 2);
  // This block sounds as if there were no point.
  EXPECT_TRUE(sameBits(unchanged.process(x, {}), run(x, {{kTypeId, 50, 1.0}})));
  // The stored parameter is already 2 once the call returns, although the block itself was
  // rendered with Type 1.
  EXPECT_EQ(plugin()->parameters[2], 2.0f);
}

TEST_F(ProcessMapping, NormalizedValuesAreStoredAsAdjustedPlainFloats) {
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  const std::vector<float> x = testSignal(64);
  // These two values enclose the switch between the types: 0.5 already gives Type 2, while 0.49
  // still gives Type 1.
  run(x, {{kTypeId, 0, 0.5}});
  EXPECT_EQ(plugin()->parameters[2], 2.0f);
  run(x, {{kTypeId, 0, 0.49}});
  EXPECT_EQ(plugin()->parameters[2], 1.0f);
  run(x, {{kRateId, 0, 0.0}});
  // The comparison is exact, so the expected double is narrowed to float in the same way as the
  // stored value.
  EXPECT_EQ(plugin()->parameters[0], static_cast<float>(0.01));
  run(x, {{kRateId, 0, 1.0}});
  EXPECT_EQ(plugin()->parameters[0], 20.0f);
  run(x, {{kDepthId, 0, 0.29}});
  // In double arithmetic 0.29 x 100 comes to 28.999999999999996. Narrowing that to float rounds it
  // to 29, which is what must be stored.
  EXPECT_EQ(plugin()->parameters[1], static_cast<float>(28.999999999999996));
  // Outside 0..1: mapped, then clamped.
  run(x, {{kDepthId, 0, 1.5}, {kRateId, 0, -3.0}, {kTypeId, 0, 7.0}});
  // Depth 1.5 would be 150 and ends at 100, Rate -3 ends at its minimum of 0.01, and Type 7 ends
  // at 2.
  EXPECT_EQ(stateValues(), (std::vector<float>{static_cast<float>(0.01), 100.0f, 2.0f}));
  // Infinities are clamped to the ends of the range like other values outside it. They are not
  // skipped, as NaN is in the queue test further down.
  run(x, {{kDepthId, 0, -HUGE_VAL}, {kRateId, 0, HUGE_VAL}, {kTypeId, 0, -HUGE_VAL}});
  EXPECT_EQ(stateValues(), (std::vector<float>{20.0f, 0.0f, 1.0f}));
}

TEST_F(ProcessSilence, InactiveBusesGiveSilenceWhileParametersStillApply) {
  ASSERT_EQ(initialize(), kResultOk);
  ASSERT_EQ(activateBus(kInput, true), kResultOk);  // the output bus is never activated
  ASSERT_EQ(setupProcessing(44100.0), kResultOk);
  ASSERT_EQ(setActive(true), kResultOk);
  vdhost::ParameterChanges changes({{kDepthId, 0, 0.2}, {kTypeId, 100, 1.0}});
  Block block(testSignal(kBlock), &changes);
  // Copied before the call, so that a write to the input buffer would show up in the comparison
  // afterwards.
  const std::vector<float> input = block.input;
  ASSERT_EQ(process(block.data), kResultOk);
  EXPECT_TRUE(allZero(block.output));
  EXPECT_EQ(block.input, input);
  // Depth comes from a point at offset 0 and Type from one at offset 100, so both the pass before
  // the block and the one after it must run even when the output is silent.
  EXPECT_EQ(stateValues(), (std::vector<float>{1.0f, 20.0f, 2.0f}));
}

TEST_F(ProcessSilence, EveryOutputChannelOfEveryBusIsSilenced) {
  ASSERT_EQ(initialize(), kResultOk);
  ASSERT_EQ(setActive(true), kResultOk);  // buses never activated
  // All buffers start with nonzero values, so a channel that the call leaves out cannot pass for
  // silence.
  std::vector<float> a(100, 1.0f), b(100, 2.0f), c(100, 3.0f), in(100, 0.5f);
  float* bus0[2] = {a.data(), b.data()};
  float* bus1[1] = {c.data()};
  float* inputs[1] = {in.data()};
  AudioBusBuffers outputs[2] = {};
  // Two channels on the first bus and one on the second: a loop that stopped at the first channel
  // or the first bus would leave b or c unchanged.
  outputs[0].numChannels = 2;
  outputs[0].channelBuffers32 = bus0;
  outputs[1].numChannels = 1;
  outputs[1].channelBuffers32 = bus1;
  AudioBusBuffers input{};
  input.numChannels = 1;
  input.channelBuffers32 = inputs;
  ProcessData data{};
  data.numSamples = 100;
  data.numInputs = 1;
  data.inputs = &input;
  data.numOutputs = 2;
  data.outputs = outputs;
  ASSERT_EQ(process(data), kResultOk);
  EXPECT_TRUE(allZero(a));
  EXPECT_TRUE(allZero(b));
  EXPECT_TRUE(allZero(c));
  EXPECT_EQ(in, std::vector<float>(100, 0.5f));
}

TEST_F(ProcessSilence, BeforeInitializeBeforeActivationAndAfterDeactivation) {
  const std::vector<float> x = testSignal(kBlock);
  EXPECT_TRUE(allZero(run(x)));  // fresh from createInstance
  ASSERT_EQ(initialize(), kResultOk);
  ASSERT_EQ(activateBus(kInput, true), kResultOk);
  ASSERT_EQ(activateBus(kOutput, true), kResultOk);
  EXPECT_TRUE(allZero(run(x)));  // initialized, not active
  ASSERT_EQ(setActive(true), kResultOk);
  // The counterpart to the silent calls: the same input gives sound once the processor is active,
  // so the zeros before and after it are not a property of the signal.
  EXPECT_FALSE(allZero(run(x)));
  ASSERT_EQ(setActive(false), kResultOk);
  EXPECT_TRUE(allZero(run(x, {{kDepthId, 0, 0.0}})));  // the memory is gone: silence
  EXPECT_EQ(plugin()->parameters[1], 0.0f);            // parameters still apply
  // The buses are not activated again. Their activation outlasts setActive(false), so this one
  // call is enough to bring the sound back.
  ASSERT_EQ(setActive(true), kResultOk);
  EXPECT_FALSE(allZero(run(x)));
  // Terminated while still active, with no setActive(false) before it. A process call after that
  // must still return silence.
  ASSERT_EQ(component->vtbl->terminate(component), kResultOk);
  EXPECT_TRUE(allZero(run(x)));
}

TEST_F(ProcessFlush, NumSamplesZeroAppliesPointsAtZeroAndTouchesNoSample) {
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(startWarm(reference, 700, 4));
  const std::vector<Point> points = {{kTypeId, 0, 1.0}, {kDepthId, 0, 0.0}, {kRateId, 5, 1.0}};
  vdhost::ParameterChanges changes(points);
  Block block(testSignal(32), &changes);
  // The buffers stay attached at their full 32 samples, so any write despite the zero count would
  // destroy the marker.
  block.data.numSamples = 0;
  ASSERT_EQ(process(block.data), kResultOk);
  EXPECT_TRUE(allMarker(block.output));
  // The reference gets the same empty block with the same points, which keeps both sides in step
  // for the comparison at the end.
  reference.process({}, points);
  EXPECT_EQ(stateValues(),
            (std::vector<float>{20.0f, 0.0f, 2.0f}));  // offset 5 counts as after the block
  const std::vector<float> x = testSignal(kBlock, 5);
  // Equal bits here show that the flush neither moved nor cleared the warmed-up signal memory, and
  // that the new parameters reached the engine.
  EXPECT_TRUE(sameBits(reference.process(x, {}), run(x)));
}

TEST_F(ProcessFlush, HostsFlushWithNoBusesAtAll) {
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(startWarm(reference, 700, 4));
  // No buses, null arrays.
  {
    const std::vector<Point> points = {{kTypeId, 0, 1.0}};
    vdhost::ParameterChanges changes(points);
    // Value initialization leaves the bus counts at zero and the bus arrays null, so the parameter
    // changes are all that this call carries.
    ProcessData data{};
    data.inputParameterChanges = changes.changes();
    ASSERT_EQ(process(data), kResultOk);
    reference.process({}, points);
  }
  // Buses with no channel.
  {
    const std::vector<Point> points = {{kDepthId, 0, 0.75}};
    vdhost::ParameterChanges changes(points);
    // Here the buses exist, but each has a channel count of zero and a null channel array. The
    // processor has to look at the channel count before it follows the pointers.
    AudioBusBuffers in{}, out{};
    ProcessData data{};
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = changes.changes();
    ASSERT_EQ(process(data), kResultOk);
    reference.process({}, points);
  }
  // The two flushes add up: Type 2 comes from the first and Depth 75 from the second, while Rate
  // keeps its 1.
  EXPECT_EQ(stateValues(), (std::vector<float>{1.0f, 75.0f, 2.0f}));
  const std::vector<float> x = testSignal(kBlock, 5);
  EXPECT_TRUE(sameBits(reference.process(x, {}), run(x)));
}

#if !defined(__aarch64__)  // FPCR forms of these: tests/arm64/
TEST_F(ProcessDenormals, BothBitsAreOnDuringTheCallAndRestoredAfterIt) {
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  for (uint32_t bits : {0u, kFtz, kDaz, kFtz | kDaz}) {
    // A Depth queue that records MXCSR whenever the processor calls it.
    std::vector<uint32_t> seen;
    // The queue callback is the test's way to look inside the call, since it runs whenever the
    // processor reads the queue.
    ScriptChanges changes({{kDepthId, {{0, 0.3}}}},
                          [&seen](QueueCall) { seen.push_back(_mm_getcsr()); });
    Block block(testSignal(64));
    block.data.inputParameterChanges = changes.changes();
    uint32_t before = 0, after = 0;
    {
      // Both readings are taken inside the scope, so that the end of the scope cannot affect them.
      MxcsrScope scope(bits);
      before = _mm_getcsr();
      ASSERT_EQ(process(block.data), kResultOk);
      after = _mm_getcsr();
    }
    // Exception flags (bits 0 to 5) may have been raised by the work; every
    // other bit is as before.
    EXPECT_EQ(after & ~0x3Fu, before & ~0x3Fu) << "bits " << bits;
    EXPECT_EQ(after & (kFtz | kDaz), bits);
    // Without this check the loop below would pass with nothing recorded, for example if the queue
    // were never read.
    ASSERT_FALSE(seen.empty());
    for (uint32_t csr : seen) EXPECT_EQ(csr & (kFtz | kDaz), kFtz | kDaz) << "bits " << bits;
  }
}

TEST_F(ProcessDenormals, ACallWithNoDataRecordLeavesTheHostsBitsAsTheyWere) {
  // Before initialize, then while active: the call has nothing to do either
  // way, and whatever it does to MXCSR on the way must be undone.
  for (int stage = 0; stage < 2; ++stage) {
    if (stage == 1) {
      ASSERT_NO_FATAL_FAILURE(startProcessing());
    }
    for (uint32_t bits : {0u, kFtz, kDaz, kFtz | kDaz}) {
      uint32_t before = 0, after = 0;
      tresult result = kResultFalse;
      {
        MxcsrScope scope(bits);
        before = _mm_getcsr();
        // Goes through the function table directly, because the call under test passes a null
        // pointer instead of a data record.
        result = processor->vtbl->process(processor, nullptr);
        after = _mm_getcsr();
      }
      EXPECT_EQ(result, kResultOk);
      EXPECT_EQ(after & (kFtz | kDaz), bits) << (stage ? "active" : "fresh") << ", bits " << bits;
      EXPECT_EQ(after & ~0x3Fu, before & ~0x3Fu)
          << (stage ? "active" : "fresh") << ", bits " << bits;
    }
  }
}

TEST_F(ProcessDenormals, OtherBitsOfTheHostSurvive) {
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  const uint32_t saved = _mm_getcsr();
  // Round toward zero and a masked-exceptions change: not the processor's business.
  const uint32_t host = (saved & ~0x6000u) | 0x6000u;
  _mm_setcsr(host);
  Block block(testSignal(64));
  const tresult result = process(block.data);
  const uint32_t after = _mm_getcsr();
  // The register is put back before the first assertion. A failing ASSERT leaves the function at
  // once, and the rest of the program would then run with the altered rounding mode.
  _mm_setcsr(saved);
  ASSERT_EQ(result, kResultOk);
  EXPECT_EQ(after & ~0x3Fu, host & ~0x3Fu);
}

#endif

TEST_F(ProcessDenormals, DenormalsAreFlushedDuringTheCall) {
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  // Type 1 right after reset: the first 220 samples are the input itself,
  // unless denormals-are-zero turns a denormal input into 0.
  const float tiny = floatOf(0x00000123u);
  // The host's flush bits are off, so the zeros in the output must come from the mode that the
  // processor sets for itself.
  MxcsrScope hostMode(0);
  // With 64 samples the block stays within the first 220, where the output would otherwise repeat
  // the input.
  const std::vector<float> y = run(std::vector<float>(64, tiny));
  EXPECT_TRUE(allZero(y));
}

TEST_F(ProcessLock, WhileGetStateHoldsTheLockAPointChangesParametersOnly) {
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(startWarm(reference));
  const std::vector<float> x = testSignal(kBlock, 2), next = testSignal(kBlock, 3);
  // What pluginGetState does while it holds the lock.
  holdLock();
  plugin()->stateInSync = 0;
  const std::vector<float> y = run(x, {{kTypeId, 0, 1.0}});
  // With the lock taken, the point reaches only the parameter array. The state copy keeps the old
  // 1, and so does the engine, until a block runs with the lock free.
  EXPECT_EQ(plugin()->parameters[2], 2.0f);
  EXPECT_EQ(plugin()->stateParameters[2], 1.0f);
  EXPECT_TRUE(sameBits(reference.process(x, {}), y));  // the engine kept Type 1
  releaseLock();
  // The next block, with the lock free, hands the value to the engine and the state.
  reference.setPlain(2, 2.0f);
  EXPECT_TRUE(sameBits(reference.process(next, {}), run(next)));
  EXPECT_EQ(plugin()->stateParameters[2], 2.0f);
  EXPECT_EQ(plugin()->stateInSync, 1);
  EXPECT_EQ(stateValues(), (std::vector<float>{1.0f, 50.0f, 2.0f}));
}

TEST_F(ProcessLock, WhileSetStateHoldsTheLockTheLoadedValuesWinAtTheNextHeldPass) {
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(startWarm(reference));
  const std::vector<float> x = testSignal(kBlock, 2), next = testSignal(kBlock, 3);
  // What pluginSetState does while it holds the lock.
  holdLock();
  plugin()->stateInSync = 0;
  plugin()->stateParameters[0] = 20.0f;
  plugin()->stateParameters[1] = 100.0f;
  plugin()->stateParameters[2] = 2.0f;
  // This flag marks the state values as newly loaded. It makes them replace the parameters at the
  // next pass that holds the lock, instead of the other way round.
  plugin()->stateLoaded = 1;
  const std::vector<float> y = run(x, {{kDepthId, 0, 0.1}});
  // The point of 0.1 is stored as 10 for now. It is lost when the loaded Depth of 100 replaces it
  // in the next block.
  EXPECT_EQ(plugin()->parameters[1], 10.0f);
  EXPECT_TRUE(sameBits(reference.process(x, {}), y));
  releaseLock();
  reference.setPlain(0, 20.0f);
  reference.setPlain(1, 100.0f);
  reference.setPlain(2, 2.0f);
  EXPECT_TRUE(sameBits(reference.process(next, {}), run(next)));
  EXPECT_EQ(plugin()->parameters[0], 20.0f);
  EXPECT_EQ(plugin()->parameters[1], 100.0f);
  EXPECT_EQ(plugin()->parameters[2], 2.0f);
  // The flag is cleared on adoption, so the loaded values are taken over once and later points are
  // not overwritten by them again.
  EXPECT_EQ(plugin()->stateLoaded, 0);
}

TEST_F(ProcessLock, ALoadedStateIsAdoptedWithoutParameterChangesAndBeforeTheBlocksPoints) {
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(startWarm(reference));
  const std::vector<float> x = testSignal(kBlock, 2), z = testSignal(kBlock, 3);
  ASSERT_EQ(setStateValues(5.0f, 80.0f, 2.0f), kResultOk);
  EXPECT_EQ(plugin()->parameters[0], 1.0f);  // setState leaves parameters and engine alone
  reference.setPlain(0, 5.0f);
  reference.setPlain(1, 80.0f);
  reference.setPlain(2, 2.0f);
  EXPECT_TRUE(sameBits(reference.process(x, {}), run(x)));  // no inputParameterChanges
  // A point that differs from the loaded value overrides it; one equal to it changes nothing.
  ASSERT_EQ(setStateValues(2.0f, 10.0f, 1.0f), kResultOk);
  // The reference gets the loaded values first and the points with the block, which is the order
  // the plug-in has to follow. Depth goes from 10 to 30 through its point, while the Type point of
  // 0.0 means 1, the value just loaded.
  reference.setPlain(0, 2.0f);
  reference.setPlain(1, 10.0f);
  reference.setPlain(2, 1.0f);
  const std::vector<Point> points = {{kDepthId, 0, 0.3}, {kTypeId, 0, 0.0}};
  EXPECT_TRUE(sameBits(reference.process(z, points), run(z, points)));
  EXPECT_EQ(stateValues(), (std::vector<float>{2.0f, 30.0f, 1.0f}));
}

TEST_F(ProcessLock, TheAudioThreadNeverWaitsForTheLock) {
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  holdLock();
  // This thread holds the lock itself, so a process call that waited for it would never return.
  // The last of the ten points is 0.9, hence the 90 below, while the state copy stays at 50.
  for (int i = 0; i < 10; ++i) run(testSignal(64), {{kDepthId, 0, 0.1 * i}});
  EXPECT_EQ(plugin()->stateLock, 1);  // still ours
  EXPECT_EQ(plugin()->parameters[1], 90.0f);
  EXPECT_EQ(plugin()->stateParameters[1], 50.0f);
  releaseLock();
}

TEST_F(ProcessQueues, ForeignNullFailingAndNaNQueuesAreSkippedAndTheOthersApply) {
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(startWarm(reference));
  const std::vector<float> x = testSignal(kBlock, 2);
  vdhost::ParameterChanges changes;
  changes.addEmptyQueue(0xFFFFFFFFu);
  changes.addNullSlot();
  // No parameter has this id or the id 0 that follows. Taking either for one of the three would
  // change a value checked at the end.
  changes.add({0xFFFFFFFFu - 1, 0, 0.3});
  changes.add({0, 0, 0.3});
  // One NaN at offset 0 and one at 100, so neither the pass before the block nor the one after it
  // may store it. Rate has to stay at 1.
  changes.add({kRateId, 0, std::nan("")});
  changes.add({kRateId, 100, std::nan("")});
  changes.addEmptyQueue(kTypeId);
  vdhost::ParamValueQueue& failing = changes.add({kTypeId, 0, 1.0});
  // The queue reports a point but fails to deliver it. Had its 1.0 been used, Type would be 2
  // instead of the expected 1.
  failing.failGetPoint = true;
  changes.add({kDepthId, 0, 0.2});
  // A negative offset is not above 0, so this point is not applied after the block either, and
  // Depth stays at 20 instead of going to 40.
  changes.add({kDepthId, -3, 0.4});
  Block block(x, &changes);
  ASSERT_EQ(process(block.data), kResultOk);
  EXPECT_TRUE(sameBits(reference.process(x, {{kDepthId, 0, 0.2}}), block.output));
  EXPECT_EQ(stateValues(), (std::vector<float>{1.0f, 20.0f, 1.0f}));
}

TEST_F(ProcessGuards, ANegativeSampleCountIsTakenAsZero) {
  Reference reference;
  ASSERT_NO_FATAL_FAILURE(startWarm(reference));
  const std::vector<Point> points = {{kTypeId, 0, 1.0}};
  vdhost::ParameterChanges changes(points);
  Block block(testSignal(64), &changes);
  // The buffers really hold 64 samples, so a count taken by its absolute value would overwrite the
  // marker.
  block.data.numSamples = -64;
  ASSERT_EQ(process(block.data), kResultOk);
  EXPECT_TRUE(allMarker(block.output));
  reference.process({}, points);
  // The smallest 32-bit integer has no positive counterpart, so code that negated the count would
  // overflow here.
  block.data.numSamples = INT32_MIN;
  ASSERT_EQ(process(block.data), kResultOk);
  // The same Type point is still attached to the second call, but Type is already 2, so the
  // reference needs no points to stay in step.
  reference.process({}, {});
  EXPECT_TRUE(allMarker(block.output));
  const std::vector<float> x = testSignal(kBlock, 9);
  EXPECT_TRUE(sameBits(reference.process(x, {}), run(x)));
}

TEST_F(ProcessGuards, ExtraBusesAndChannelsAreLeftAloneAndTheFirstPairIsProcessed) {
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  Reference reference;
  reference.activate(44100.0f);
  const size_t n = 300;
  std::vector<float> in0 = testSignal(n, 1), in1 = testSignal(n, 2), in2 = testSignal(n, 3);
  // Each output starts with its own value, so an unwanted write to a further channel shows, and so
  // does a copy from one output to another.
  std::vector<float> out0(n, 9.0f), out1(n, 8.0f), out2(n, 7.0f);
  float* inA[2] = {in0.data(), in1.data()};
  float* inB[1] = {in2.data()};
  float* outA[2] = {out0.data(), out1.data()};
  float* outB[1] = {out2.data()};
  AudioBusBuffers inputs[2] = {}, outputs[2] = {};
  inputs[0].numChannels = 2;
  inputs[0].channelBuffers32 = inA;
  inputs[1].numChannels = 1;
  inputs[1].channelBuffers32 = inB;
  outputs[0].numChannels = 2;
  outputs[0].channelBuffers32 = outA;
  outputs[1].numChannels = 1;
  outputs[1].channelBuffers32 = outB;
  ProcessData data{};
  data.numSamples = static_cast<int32_t>(n);
  data.numInputs = 2;
  data.numOutputs = 2;
  data.inputs = inputs;
  data.outputs = outputs;
  ASSERT_EQ(process(data), kResultOk);
  EXPECT_TRUE(sameBits(reference.process(in0, {}), out0));
  // While there is a usable first pair, the further channels keep what the host had in them. They
  // are zeroed only in the silent cases, as the tests around this one show.
  EXPECT_EQ(out1, std::vector<float>(n, 8.0f));
  EXPECT_EQ(out2, std::vector<float>(n, 7.0f));
}

TEST_F(ProcessGuards, NoUsableChannelPairMeansSilenceOnWhatTheHostPassed) {
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  const size_t n = 128;
  std::vector<float> in(n, 0.25f), out(n, 9.0f), out2(n, 9.0f);
  float* inChannels[1] = {in.data()};
  float* outChannels[2] = {out.data(), out2.data()};
  float* nullChannels[1] = {nullptr};
  AudioBusBuffers input{}, output{};
  output.numChannels = 2;
  output.channelBuffers32 = outChannels;
  ProcessData data{};
  data.numSamples = static_cast<int32_t>(n);
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &input;
  data.outputs = &output;
  // The input bus has no channel.
  input.numChannels = 0;
  // The channel array is valid although the count is zero, so the count alone has to rule the
  // channel out.
  input.channelBuffers32 = inChannels;
  ASSERT_EQ(process(data), kResultOk);
  EXPECT_TRUE(allZero(out));
  EXPECT_TRUE(allZero(out2));
  // The input bus has a null channel array, then a null channel pointer.
  std::fill(out.begin(), out.end(), 9.0f);
  input.numChannels = 1;
  input.channelBuffers32 = nullptr;
  ASSERT_EQ(process(data), kResultOk);
  EXPECT_TRUE(allZero(out));
  // Filled again before the next call, because zeros left by the previous one would satisfy the
  // check.
  std::fill(out.begin(), out.end(), 9.0f);
  input.channelBuffers32 = nullChannels;
  ASSERT_EQ(process(data), kResultOk);
  EXPECT_TRUE(allZero(out));
  // No input bus at all.
  std::fill(out.begin(), out.end(), 9.0f);
  data.numInputs = 0;
  data.inputs = nullptr;
  ASSERT_EQ(process(data), kResultOk);
  EXPECT_TRUE(allZero(out));
  // An input bus array announced but null.
  std::fill(out.begin(), out.end(), 9.0f);
  data.numInputs = 1;
  // The count says one bus but the array pointer is still null from the step before, so both have
  // to be checked.
  ASSERT_EQ(process(data), kResultOk);
  EXPECT_TRUE(allZero(out));
  // Outputs that cannot be written: nothing to do, nothing to crash on.
  input.channelBuffers32 = inChannels;
  data.inputs = &input;
  // The first output channel is now null and the second is valid, so there is no pair to process.
  // The steps below take away the channel array, then the bus array, then the bus count.
  outChannels[0] = nullptr;
  ASSERT_EQ(process(data), kResultOk);
  EXPECT_TRUE(allZero(out2));
  output.channelBuffers32 = nullptr;
  ASSERT_EQ(process(data), kResultOk);
  data.outputs = nullptr;
  ASSERT_EQ(process(data), kResultOk);
  data.numOutputs = 0;
  ASSERT_EQ(process(data), kResultOk);
  // The input buffer was attached in several of these calls and must not have been written in any
  // of them.
  EXPECT_EQ(in, std::vector<float>(n, 0.25f));
  EXPECT_EQ(processor->vtbl->process(processor, nullptr), kResultOk);
}

TEST_F(ProcessGuards, InPlaceProcessingGivesTheSameBits) {
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  Reference reference;
  reference.activate(44100.0f);
  for (int b = 0; b < 6; ++b) {
    std::vector<float> buffer = testSignal(333, static_cast<uint32_t>(b + 7));
    // The reference runs first, because the plug-in overwrites the buffer that serves as input to
    // both.
    const std::vector<float> expected = reference.process(buffer, {{kDepthId, 0, 0.1 * b}});
    vdhost::ParameterChanges changes({{kDepthId, 0, 0.1 * b}});
    float* channels[1] = {buffer.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 1;
    bus.channelBuffers32 = channels;
    ProcessData data{};
    data.numSamples = 333;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &bus;
    // Input and output are the same bus record and so the same samples. Each sample has to be read
    // before its place is written.
    data.outputs = &bus;
    data.inputParameterChanges = changes.changes();
    ASSERT_EQ(process(data), kResultOk);
    EXPECT_TRUE(sameBits(expected, buffer));
  }
}

// Random blocks and points, compared with the engine bit for bit.
class ProcessSignalAtRates : public ProcessorTest, public ::testing::WithParamInterface<double> {
 protected:
  void randomSession(float sampleRate, const std::vector<size_t>& sizes, uint32_t seed,
                     int blocks) {
    Reference reference;
    reference.activate(sampleRate);
    // The standard fixes the sequence of mt19937 for a given seed, and plain remainders replace
    // the library's distributions, so a failing block can be reproduced anywhere.
    std::mt19937 rng(seed);
    const ParamID ids[] = {kRateId, kDepthId, kTypeId};
    for (int b = 0; b < blocks; ++b) {
      const size_t n = sizes[rng() % sizes.size()];
      std::vector<Point> points;
      const int queues = static_cast<int>(rng() % 4);
      for (int q = 0; q < queues; ++q) {
        const ParamID id = ids[rng() % 3];
        const int count = 1 + static_cast<int>(rng() % 3);
        // Half of the runs start at offset 0. The others start anywhere from 0 to n, so the offset
        // may lie just past the last sample, and the + 1 avoids a division by zero when n is 0.
        int32_t offset = (rng() % 2) ? 0 : static_cast<int32_t>(rng() % (n + 1));
        for (int i = 0; i < count; ++i) {
          points.push_back({id, offset, static_cast<double>(rng() % 1001) / 1000.0});
          // Steps of 0 to 63 keep the offsets of one run in order, allow several points at the
          // same place, and may carry them beyond the end of the block.
          offset += static_cast<int32_t>(rng() % 64);
        }
      }
      const std::vector<float> x = testSignal(n, static_cast<uint32_t>(b + 1));
      const std::vector<float> expected = reference.process(x, points);
      // Both sides keep their signal memory from block to block, so after one mismatch the later
      // blocks say little, and the session stops at the first.
      ASSERT_TRUE(sameBits(expected, run(x, points))) << "block " << b << " of " << n << " samples";
    }
  }
};

TEST_P(ProcessSignalAtRates, EqualsTheEngineBitForBitWithRandomPoints) {
  const double rate = GetParam();
  ASSERT_NO_FATAL_FAILURE(startProcessing(rate));
  // The reference takes the rate as float while the host passes a double, so rates such as
  // 1234.5678 also check that the plug-in narrows it in the same way.
  randomSession(static_cast<float>(rate), {0, 1, 2, 31, 32, 64, 255, 512, 1000, 4096, 8192}, 42u,
                120);
}

INSTANTIATE_TEST_SUITE_P(Rates, ProcessSignalAtRates,
                         ::testing::Values(1234.5678, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0,
                                           1234567.8),
                         [](const ::testing::TestParamInfo<double>& rate) {
                           // Test names may not contain a decimal point, so four decimals are
                           // moved in front of it: 44100 becomes Rate441000000.
                           std::string s =
                               std::to_string(static_cast<long long>(rate.param * 10000.0));
                           return "Rate" + s;
                         });

TEST_F(ProcessSignal, WithoutSetupProcessingTheRateIs44100) {
  ASSERT_EQ(initialize(), kResultOk);
  ASSERT_EQ(activateBus(kInput, true), kResultOk);
  ASSERT_EQ(activateBus(kOutput, true), kResultOk);
  // Activated without any setupProcessing call, so the plug-in has to fall back on its own rate.
  ASSERT_EQ(setActive(true), kResultOk);
  Reference reference;
  reference.activate(44100.0f);
  for (int b = 0; b < 4; ++b) {
    const std::vector<float> x = testSignal(1000, static_cast<uint32_t>(b + 3));
    EXPECT_TRUE(sameBits(reference.process(x, {}), run(x)));
  }
}

TEST_F(ProcessSignal, ANewRateWaitsForTheNextActivation) {
  ASSERT_NO_FATAL_FAILURE(startProcessing(44100.0));
  Reference reference;
  reference.activate(44100.0f);
  const std::vector<float> x = testSignal(2000, 1);
  ASSERT_TRUE(sameBits(reference.process(x, {{kDepthId, 0, 0.8}}), run(x, {{kDepthId, 0, 0.8}})));
  // The new rate is accepted while the processor is active, but the block after it must still
  // match a reference running at 44100.
  ASSERT_EQ(setupProcessing(48000.0), kResultOk);
  const std::vector<float> y = testSignal(2000, 2);
  EXPECT_TRUE(sameBits(reference.process(y, {}), run(y)));
  // Activated again without a deactivation in between. This is enough to take up the 48000 and to
  // start from an empty signal memory.
  ASSERT_EQ(setActive(true), kResultOk);
  reference.activate(48000.0f);  // parameters survive the reset
  const std::vector<float> z = testSignal(2000, 3);
  EXPECT_TRUE(sameBits(reference.process(z, {}), run(z)));
}

TEST_F(ProcessSignal, AnotherThreadMayProcess) {
  ASSERT_NO_FATAL_FAILURE(startProcessing(48000.0));
  Reference reference;
  reference.activate(48000.0f);
  std::vector<std::vector<float>> expected, actual;
  for (int b = 0; b < 10; ++b) {
    const std::vector<float> x = testSignal(480, static_cast<uint32_t>(b));
    // Type changes with each block, 1 for even and 2 for odd numbers, so parameter changes as well
    // as audio are handled on the other thread.
    expected.push_back(reference.process(x, {{kTypeId, 0, (b % 2) ? 1.0 : 0.0}}));
  }
  // The expected blocks are complete before this thread starts, and only it touches the plug-in
  // and the actual blocks until the join, so no lock is needed.
  std::thread audio([&] {
    for (int b = 0; b < 10; ++b) {
      actual.push_back(
          run(testSignal(480, static_cast<uint32_t>(b)), {{kTypeId, 0, (b % 2) ? 1.0 : 0.0}}));
    }
  });
  audio.join();
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t b = 0; b < expected.size(); ++b)
    EXPECT_TRUE(sameBits(expected[b], actual[b])) << "block " << b;
}

}  // namespace
}  // namespace vdtest

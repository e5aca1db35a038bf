// Every allocation site of the processor under a failing allocator:
// createInstance, activation and the two state calls answer their documented
// result, leave the object usable and leak nothing.  Also: the audio path
// allocates nothing, and two activations in a row leave one delay block.
#include <cstring>
#include <string>

#include "tests/processor/malloc_interposer.h"
#include "tests/processor/processor_fixture.h"

namespace vdtest {
namespace {

using namespace vst3;
using vdchorus::kDepthId;

class ProcessorAllocation : public ProcessorTest {
 protected:
  void SetUp() override {
    LoadedModule::SetUp();  // no processor yet: some tests create their own
    if (HasFatalFailure()) return;
    ASSERT_TRUE(vdalloc::watchLoadedModule()) << "module not found among the loaded objects";
    vdalloc::failModuleAllocation(-1);
    baseline = vdalloc::outstandingModuleBlocks();  // the module's path strings
  }
  void TearDown() override {
    ProcessorTest::TearDown();
    vdalloc::failModuleAllocation(-1);
    EXPECT_EQ(vdalloc::outstandingModuleBlocks(), 0) << "blocks left after the module's exit";
    vdalloc::setModuleRange(0, 0);
  }
  void create() {
    component = createComponent();
    ASSERT_NE(component, nullptr);
    void* p = nullptr;
    ASSERT_EQ(query(component, Steinberg_Vst_IAudioProcessor_iid, &p), kResultOk);
    processor = static_cast<IAudioProcessor*>(p);
  }
  long live() const { return vdalloc::outstandingModuleBlocks() - baseline; }
  long baseline = 0;
};

TEST_F(ProcessorAllocation, TheModuleIsSeenAllocating) {
  const long before = vdalloc::moduleAllocations();
  ASSERT_NO_FATAL_FAILURE(create());
  EXPECT_EQ(vdalloc::moduleAllocations(), before + 1);
  EXPECT_EQ(live(), 1);
}

TEST_F(ProcessorAllocation, CreateInstanceAnswersOutOfMemory) {
  vdalloc::failModuleAllocation(0);
  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->vtbl->createInstance(factory, id(processorCid()),
                                          id(Steinberg_Vst_IComponent_iid), &obj),
            kOutOfMemory);
  EXPECT_TRUE(vdalloc::failureHappened());
  EXPECT_EQ(live(), 0);
  // The next one works.
  ASSERT_NO_FATAL_FAILURE(create());
  EXPECT_EQ(live(), 1);
}

TEST_F(ProcessorAllocation, ActivationAnswersOutOfMemoryAndThenWritesSilence) {
  ASSERT_NO_FATAL_FAILURE(create());
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  EXPECT_EQ(live(), 2);
  vdalloc::failModuleAllocation(0);
  EXPECT_EQ(setActive(true), kOutOfMemory);
  EXPECT_TRUE(vdalloc::failureHappened());
  EXPECT_EQ(plugin()->delayMemory, nullptr);
  EXPECT_EQ(plugin()->allBusesActive, 1);
  EXPECT_EQ(live(), 1);
  // A host that processes anyway gets silence and no crash; parameters still apply.
  const std::vector<float> y = run(testSignal(256), {{kDepthId, 0, 0.4}});
  for (float f : y) ASSERT_EQ(bitsOf(f), 0u);
  EXPECT_EQ(plugin()->parameters[1], 40.0f);
  EXPECT_EQ(setActive(false), kResultOk);
  ASSERT_EQ(setActive(true), kResultOk);
  EXPECT_EQ(live(), 2);
  Reference reference;
  reference.setPlain(1, 40.0f);
  reference.activate(44100.0f);
  const std::vector<float> x = testSignal(1000, 3);
  EXPECT_TRUE(sameBits(reference.process(x, {}), run(x)));
}

TEST_F(ProcessorAllocation, GetStateAnswersFalseWritesNothingAndLeavesTheLockFree) {
  ASSERT_NO_FATAL_FAILURE(create());
  ASSERT_EQ(initialize(), kResultOk);
  vdhost::MemoryStream stream;
  vdalloc::failModuleAllocation(0);
  EXPECT_EQ(component->vtbl->getState(component, stream.stream()), kResultFalse);
  EXPECT_TRUE(vdalloc::failureHappened());
  EXPECT_EQ(stream.writeCalls, 0);
  EXPECT_EQ(plugin()->stateLock, 0);
  EXPECT_EQ(live(), 1);
  EXPECT_EQ(getState(), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x48, 0x42, 0x00,
                                              0x00, 0x80, 0x3f}));
}

TEST_F(ProcessorAllocation, SetStateAnswersFalseAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(create());
  ASSERT_EQ(initialize(), kResultOk);
  vdalloc::failModuleAllocation(0);
  EXPECT_EQ(setStateValues(20.0f, 100.0f, 2.0f), kResultFalse);
  EXPECT_TRUE(vdalloc::failureHappened());
  EXPECT_EQ(plugin()->stateLoaded, 0);
  EXPECT_EQ(plugin()->stateLock, 0);
  EXPECT_EQ(live(), 1);
  EXPECT_EQ(stateValues(), (std::vector<float>{1.0f, 50.0f, 1.0f}));
  EXPECT_EQ(setStateValues(20.0f, 100.0f, 2.0f), kResultOk);
  EXPECT_EQ(live(), 1);
}

TEST_F(ProcessorAllocation, TwoActivationsInARowLeaveOneDelayBlock) {
  ASSERT_NO_FATAL_FAILURE(create());
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  EXPECT_EQ(live(), 2);
  ASSERT_EQ(setActive(true), kResultOk);
  EXPECT_EQ(live(), 2);
  ASSERT_EQ(setupProcessing(1234567.8), kResultOk);
  ASSERT_EQ(setActive(true), kResultOk);
  EXPECT_EQ(live(), 2);
  ASSERT_EQ(setActive(false), kResultOk);
  EXPECT_EQ(live(), 1);
  ASSERT_EQ(setActive(true), kResultOk);
  ASSERT_EQ(component->vtbl->terminate(component), kResultOk);
  EXPECT_EQ(live(), 1);
  // Initialized with a null context while active, then again: the block is not lost.
  ASSERT_EQ(component->vtbl->initialize(component, nullptr), kResultOk);
  ASSERT_EQ(setActive(true), kResultOk);
  EXPECT_EQ(live(), 2);
  ASSERT_EQ(component->vtbl->initialize(component, nullptr), kResultOk);
  EXPECT_EQ(live(), 1);
  processor->vtbl->release(processor);
  processor = nullptr;
  EXPECT_EQ(release(component), 0u);
  component = nullptr;
  EXPECT_EQ(live(), 0);
}

TEST_F(ProcessorAllocation, TheLastReleaseOfAnActiveProcessorGivesBackItsDelayBlock) {
  // A host that drops the processor while it is still active, without
  // setActive(false) or terminate, must not lose the delay memory.
  ASSERT_NO_FATAL_FAILURE(create());
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  EXPECT_EQ(live(), 2);
  processor->vtbl->release(processor);
  processor = nullptr;
  EXPECT_EQ(release(component), 0u);
  component = nullptr;
  EXPECT_EQ(live(), 0);
}

TEST_F(ProcessorAllocation, TheAudioPathAllocatesNothingAndStateCallsGiveBackTheirBuffers) {
  ASSERT_NO_FATAL_FAILURE(create());
  ASSERT_NO_FATAL_FAILURE(startProcessing());
  // Prepared before counting: the host's own objects.
  vdhost::ParameterChanges changes(
      {{kDepthId, 0, 0.1}, {vdchorus::kTypeId, 10, 1.0}, {vdchorus::kRateId, 0, 0.3}});
  Block block(testSignal(512), &changes);
  const long before = vdalloc::moduleAllocations();
  for (int i = 0; i < 200; ++i) {
    changes.queues[0].points[0].value = 0.005 * i;
    ASSERT_EQ(process(block.data), kResultOk);
  }
  block.data.numSamples = 0;
  ASSERT_EQ(process(block.data), kResultOk);
  EXPECT_EQ(vdalloc::moduleAllocations(), before);
  EXPECT_EQ(live(), 2);
  ASSERT_EQ(setStateValues(3.0f, 3.0f, 2.0f), kResultOk);
  EXPECT_EQ(vdalloc::moduleAllocations(), before + 1);  // stateRead's block, given back
  (void)getState();
  EXPECT_EQ(vdalloc::moduleAllocations(), before + 2);  // the 12-byte buffer, given back
  EXPECT_EQ(live(), 2);
}

// Fails each allocation of a whole life cycle in turn: every call answers
// either its success or its documented failure, and nothing leaks.
TEST_F(ProcessorAllocation, EveryAllocationOfALifeCycleMayFail) {
  long sites = 0;
  for (long n = 0;; ++n) {
    vdalloc::failModuleAllocation(n);
    void* obj = nullptr;
    const tresult created = factory->vtbl->createInstance(factory, id(processorCid()),
                                                          id(Steinberg_Vst_IComponent_iid), &obj);
    if (created == kOutOfMemory) {
      EXPECT_EQ(live(), 0);
      ++sites;
      continue;
    }
    ASSERT_EQ(created, kResultOk);
    auto* c = static_cast<IComponent*>(obj);
    void* p = nullptr;
    ASSERT_EQ(query(c, Steinberg_Vst_IAudioProcessor_iid, &p), kResultOk);
    auto* a = static_cast<IAudioProcessor*>(p);
    ASSERT_EQ(c->vtbl->initialize(c, dummyContext()), kResultOk);
    c->vtbl->activateBus(c, kAudio, kInput, 0, 1);
    c->vtbl->activateBus(c, kAudio, kOutput, 0, 1);
    ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
    a->vtbl->setupProcessing(a, &setup);
    auto expectOkOr = [](tresult got, tresult failure) {
      EXPECT_TRUE(got == kResultOk || got == failure) << got;
    };
    expectOkOr(c->vtbl->setActive(c, 1), kOutOfMemory);
    std::vector<uint8_t> bytes(12);
    const float values[3] = {2.0f, 20.0f, 2.0f};
    memcpy(bytes.data(), values, 12);
    vdhost::MemoryStream in(bytes);
    expectOkOr(c->vtbl->setState(c, in.stream()), kResultFalse);
    std::vector<float> x = testSignal(128), y(128);
    vdhost::MonoProcessData block(x.data(), y.data(), 128);
    EXPECT_EQ(a->vtbl->process(a, &block.data), kResultOk);
    vdhost::MemoryStream out;
    out.bytes.reserve(64);
    expectOkOr(c->vtbl->getState(c, out.stream()), kResultFalse);
    expectOkOr(c->vtbl->setActive(c, 1), kOutOfMemory);
    EXPECT_EQ(c->vtbl->setActive(c, 0), kResultOk);
    EXPECT_EQ(c->vtbl->terminate(c), kResultOk);
    release(a);
    EXPECT_EQ(release(c), 0u);
    EXPECT_EQ(live(), 0) << "allocation " << n;
    if (!vdalloc::failureHappened()) break;  // n is past the last allocation
    ++sites;
  }
  // createInstance, activation, setState, getState, activation again.
  EXPECT_EQ(sites, 5);
}

}  // namespace
}  // namespace vdtest

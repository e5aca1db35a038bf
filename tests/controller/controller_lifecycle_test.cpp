// Life cycle of the controller: initialize and terminate, the component
// handler's references, the calls it refuses, and the MIDI mapping.
#include "host/component_handler.h"
#include "host/memory_stream.h"
#include "tests/controller/controller_fixture.h"
#include "vst3/imidi_mapping.h"

namespace {

using namespace vst3;
using vdtest::bitsOf;
using vdtest::kDepth;

// The context is a member, so it outlives the controller, which TearDown releases before the
// fixture is destroyed.
class ControllerLifecycle : public vdtest::ControllerTest {
 protected:
  FUnknown* context() { return reinterpret_cast<FUnknown*>(&contextObject); }
  vdhost::ComponentHandler contextObject;  // any host object serves as context
};

// The second initialize is refused while the first is in force; terminate opens the way for
// another. The context's count is still the host's own 1 after two full rounds.
TEST_F(ControllerLifecycle, InitializeOnlyOnceUntilTerminate) {
  EXPECT_EQ(vt().initialize(controller, context()), kResultOk);
  EXPECT_EQ(vt().initialize(controller, context()), kResultFalse);
  EXPECT_EQ(vt().terminate(controller), kResultOk);
  EXPECT_EQ(vt().initialize(controller, context()), kResultOk);
  EXPECT_EQ(vt().terminate(controller), kResultOk);
  EXPECT_EQ(contextObject.refs, 1u) << "the context is kept without a reference";
}

// Follows one Depth value through the cycle: 0.25 survives the refused initialize and the
// terminate, and the next successful initialize puts back the default 0.5.
TEST_F(ControllerLifecycle, SecondInitializeKeepsValuesAndAFreshOneResetsThem) {
  ASSERT_EQ(vt().initialize(controller, context()), kResultOk);
  ASSERT_EQ(vt().setParamNormalized(controller, kDepth, 0.25), kResultOk);
  EXPECT_EQ(vt().initialize(controller, context()), kResultFalse);
  EXPECT_EQ(bitsOf(normalizedOf(kDepth)), bitsOf(0.25));
  ASSERT_EQ(vt().terminate(controller), kResultOk);
  EXPECT_EQ(bitsOf(normalizedOf(kDepth)), bitsOf(0.25)) << "terminate keeps the values";
  ASSERT_EQ(vt().initialize(controller, context()), kResultOk);
  EXPECT_EQ(bitsOf(normalizedOf(kDepth)), bitsOf(0.5));
}

// A null context is answered with kResultOk but does not count as initialized; if it did, the
// second call would return kResultFalse.
TEST_F(ControllerLifecycle, NullContextLeavesItUninitialized) {
  EXPECT_EQ(vt().initialize(controller, nullptr), kResultOk);
  EXPECT_EQ(vt().initialize(controller, context()), kResultOk);
  EXPECT_EQ(vt().terminate(controller), kResultOk);
}

TEST_F(ControllerLifecycle, OwnStateAndViewAreNotOffered) {
  vdhost::MemoryStream stream({1, 2, 3, 4});
  // A position in the middle makes a stray seek visible as well as a read or write.
  stream.position = 2;
  EXPECT_EQ(vt().setState(controller, stream.stream()), kNotImplemented);
  EXPECT_EQ(vt().getState(controller, stream.stream()), kNotImplemented);
  EXPECT_EQ(vt().setState(controller, nullptr), kNotImplemented);
  EXPECT_EQ(stream.readCalls + stream.writeCalls, 0);
  EXPECT_EQ(stream.position, 2);
  EXPECT_EQ(stream.refs, 1u);
  // The cast gives the three entries one type, which the braced list needs for its deduction.
  for (const char* name : {"editor", "", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(vt().createView(controller, name), nullptr);
  }
}

TEST_F(ControllerLifecycle, NoMidiControllerIsMapped) {
  void* mapping = nullptr;
  // The query adds a reference to the count that the controller and its mapping interface share,
  // so the release at the end answers 1, the fixture's own.
  ASSERT_EQ(vdtest::query(controller, Steinberg_Vst_IMidiMapping_iid, &mapping), kResultOk);
  auto* midi = static_cast<IMidiMapping*>(mapping);
  for (CtrlNumber cc :
       {CtrlNumber{0}, CtrlNumber{1}, CtrlNumber{7}, CtrlNumber{127}, CtrlNumber{129}}) {
    // A marker value, to show that a refused call leaves the output alone. Controller 129 lies
    // past the 7-bit MIDI numbers and is refused alike.
    ParamID out = 0x12345678;
    EXPECT_EQ(midi->vtbl->getMidiControllerAssignment(midi, 0, 0, cc, &out), kInvalidArgument);
    EXPECT_EQ(out, 0x12345678u);
  }
  EXPECT_EQ(midi->vtbl->getMidiControllerAssignment(midi, 0, 0, 1, nullptr), kInvalidArgument);
  EXPECT_EQ(vdtest::release(midi), 1u);
}

// The handler counts its own references: 1 is the host's.
class ControllerHandler : public vdtest::ControllerTest {
 protected:
  tresult set(vdhost::ComponentHandler* h) {
    return vt().setComponentHandler(controller, h ? h->handler() : nullptr);
  }
  // Declared in the fixture so that both are still alive when TearDown releases a controller that
  // holds one.
  vdhost::ComponentHandler first, second;
};

// Replacing a handler moves the reference: first goes from 2 back to 1 while second goes from 1 to
// 2. Clearing twice must not release second a second time, which would take its count to 0.
TEST_F(ControllerHandler, HoldsOneReferenceToTheHandlerItHolds) {
  EXPECT_EQ(set(&first), kResultOk);
  EXPECT_EQ(first.refs, 2u);
  EXPECT_EQ(set(&first), kResultOk);
  EXPECT_EQ(first.refs, 2u) << "the same handler again adds nothing";
  EXPECT_EQ(set(&second), kResultOk);
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(second.refs, 2u);
  EXPECT_EQ(set(nullptr), kResultOk);
  EXPECT_EQ(second.refs, 1u);
  EXPECT_EQ(set(nullptr), kResultOk);
  EXPECT_EQ(second.refs, 1u);
}

TEST_F(ControllerHandler, NeverCallsTheHandler) {
  ASSERT_EQ(set(&first), kResultOk);
  ASSERT_EQ(vt().setParamNormalized(controller, kDepth, 0.3), kResultOk);
  // 1 Hz, 50 % and type 1 as little-endian floats. Depth really moves, from 30 % to 50 %, so there
  // is a change that could have been reported.
  vdhost::MemoryStream state({0, 0, 0x80, 0x3f, 0, 0, 0x48, 0x42, 0, 0, 0x80, 0x3f});
  ASSERT_EQ(vt().setComponentState(controller, state.stream()), kResultOk);
  EXPECT_EQ(first.beginEdits + first.endEdits, 0);
  EXPECT_TRUE(first.edits.empty());
  EXPECT_TRUE(first.restarts.empty());
  EXPECT_EQ(set(nullptr), kResultOk);
}

// The mapping interface keeps the controller alive after the host's own reference is gone. The
// handler is given back with the last reference, whichever interface that is released through.
TEST_F(ControllerHandler, LastReleaseGivesTheHandlerBack) {
  ASSERT_EQ(set(&first), kResultOk);
  void* mapping = nullptr;
  ASSERT_EQ(vdtest::query(controller, Steinberg_Vst_IMidiMapping_iid, &mapping), kResultOk);
  EXPECT_EQ(vdtest::release(controller), 1u);
  // Leaving the pointer set would make TearDown use a destroyed object.
  controller = nullptr;  // the fixture does not release it again
  EXPECT_EQ(first.refs, 2u) << "still held while a reference remains";
  EXPECT_EQ(vdtest::release(mapping), 0u);
  EXPECT_EQ(first.refs, 1u);
}

// The handler was already given back by set(nullptr), so the end of the controller must not
// release it again: its count stays 1.
TEST_F(ControllerHandler, ReleaseWithoutHandlerEndsCleanly) {
  ASSERT_EQ(set(&first), kResultOk);
  ASSERT_EQ(set(nullptr), kResultOk);
  EXPECT_EQ(vdtest::release(controller), 0u);
  controller = nullptr;
  EXPECT_EQ(first.refs, 1u);
}

}  // namespace

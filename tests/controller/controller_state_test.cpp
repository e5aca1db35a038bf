// The controller takes over the processor's parameter values from the
// component state stream that the host hands it.
#include <math.h>

#include <vector>

#include "host/memory_stream.h"
#include "tests/controller/controller_fixture.h"
#include "vst3/icomponent.h"

namespace {

using namespace vst3;
using vdtest::bitsOf;
using vdtest::kDepth;
using vdtest::kRate;
using vdtest::kType;

// In the order in which the state stores the values; expectPlain relies on it.
const vst3::ParamID kIds[3] = {kRate, kDepth, kType};

// Three plain values as the 12-byte state: little-endian 32-bit floats.
std::vector<uint8_t> stateBytes(float rate, float depth, float type) {
  std::vector<uint8_t> bytes;
  for (float f : {rate, depth, type}) {
    uint32_t w;
    memcpy(&w, &f, sizeof w);
    // Low byte first on any machine: 1.0f is 0x3F800000 and becomes 00 00 80 3f.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(w >> shift));
  }
  return bytes;
}

// The state of a freshly initialized processor: 1 Hz, 50 %, type 1.
const std::vector<uint8_t> kDefaultState = {0x00, 0x00, 0x80, 0x3f, 0x00, 0x00,
                                            0x48, 0x42, 0x00, 0x00, 0x80, 0x3f};

class ControllerState : public vdtest::ControllerTest {
 protected:
  // The stored plain values, seen through getParamNormalized: each must read
  // back exactly as the normalized form of the expected plain value.
  void expectPlain(double rate, double depth, double type) {
    const double plain[3] = {rate, depth, type};
    for (int k = 0; k < 3; ++k) {
      // The expected plain value goes through the controller's own conversion, so the bits match
      // just when the stored plain value converts to the same result.
      EXPECT_EQ(bitsOf(normalizedOf(kIds[k])), bitsOf(normalizedFromPlain(kIds[k], plain[k])))
          << "parameter " << k << " expected plain " << plain[k];
    }
  }
  // Moves all three away from their defaults, so a refused state shows.
  void setMarkers() {
    // These give about 0.067 Hz, 25 % and type 2, the values expectRefused looks for afterwards.
    ASSERT_EQ(vt().setParamNormalized(controller, kRate, 0.25), kResultOk);
    ASSERT_EQ(vt().setParamNormalized(controller, kDepth, 0.25), kResultOk);
    ASSERT_EQ(vt().setParamNormalized(controller, kType, 1.0), kResultOk);
  }
  tresult load(vdhost::MemoryStream& stream) {
    return vt().setComponentState(controller, stream.stream());
  }
};

struct AcceptedCase {
  const char* what;
  std::vector<uint8_t> bytes;
  double rate, depth, type;  // plain values afterwards
};

TEST_F(ControllerState, TakesOverAdjustedValues) {
  std::vector<uint8_t> longer = stateBytes(3.0f, 40.0f, 2.0f);
  // Four extra bytes that must not influence the result.
  longer.insert(longer.end(), {0xde, 0xad, 0xbe, 0xef});
  // The cases run one after another on the same controller, each replacing the three values of the
  // one before. Type is rounded and clamped: 1.49 goes to 1, 1.6 to 2, and 2.5 ends on 2 whichever
  // way it rounds. 1e10 does not fit a 32-bit integer, so converting it before clamping would
  // overflow.
  const AcceptedCase cases[] = {
      {"defaults", kDefaultState, 1.0, 50.0, 1.0},
      {"in range, type rounded", stateBytes(2.5f, 150.0f, 1.6f), 2.5, 100.0, 2.0},
      {"upper bounds", stateBytes(20.0f, 100.0f, 2.0f), 20.0, 100.0, 2.0},
      {"all clamped up", stateBytes(0.0f, -5.0f, 0.0f), 0.01, 0.0, 1.0},
      {"type 1.49", stateBytes(1.0f, 50.0f, 1.49f), 1.0, 50.0, 1.0},
      {"type 2.5", stateBytes(1.0f, 50.0f, 2.5f), 1.0, 50.0, 2.0},
      {"huge type", stateBytes(1.0f, 50.0f, 1e10f), 1.0, 50.0, 2.0},
      {"infinities end on bounds", stateBytes(INFINITY, -INFINITY, -INFINITY), 20.0, 0.0, 1.0},
      {"16 bytes: the first 12 count", longer, 3.0, 40.0, 2.0},
      // The float widened to double, not the decimal it was typed as.
      {"single-precision values", stateBytes(0.3f, 33.3f, 1.0f), static_cast<double>(0.3f),
       static_cast<double>(33.3f), 1.0},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.what);
    vdhost::MemoryStream stream(c.bytes);
    EXPECT_EQ(load(stream), kResultOk);
    expectPlain(c.rate, c.depth, c.type);
  }
}

TEST_F(ControllerState, ReadsFromTheStartWhereverTheStreamStands) {
  vdhost::MemoryStream stream(stateBytes(5.0f, 10.0f, 2.0f));
  // 12 is the end of the data: a read from here would find nothing, so success proves that the
  // controller seeks first.
  stream.position = 12;
  EXPECT_EQ(load(stream), kResultOk);
  expectPlain(5.0, 10.0, 2.0);
}

class RefusedState : public ControllerState {
 protected:
  void SetUp() override {
    ControllerState::SetUp();
    // The markers go through setParamNormalized and need the controller that the base SetUp
    // creates.
    if (!HasFatalFailure()) setMarkers();
  }
  void expectRefused(vdhost::MemoryStream& stream, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(load(stream), kResultFalse);
    // Rate's marker has no round plain value, so it is computed from 0.25 in the same way as when
    // it was set.
    expectPlain(plainOf(kRate, 0.25), 25.0, 2.0);
  }
};

TEST_F(RefusedState, TooShortStreams) {
  // 11 is one byte short of a state; 8 holds Rate and Depth complete, yet neither may be taken
  // over.
  for (size_t size : {0u, 8u, 11u}) {
    vdhost::MemoryStream stream(
        std::vector<uint8_t>(kDefaultState.begin(), kDefaultState.begin() + size));
    expectRefused(stream, ("size " + std::to_string(size)).c_str());
  }
}

// The state is taken whole or not at all. With the NaN last, Rate 2 and Depth 60 are valid and
// differ from the markers, so storing them before the check would show.
TEST_F(RefusedState, ANaNAnywhereRefusesAllThree) {
  for (int k = 0; k < 3; ++k) {
    float v[3] = {2.0f, 60.0f, 1.0f};
    v[k] = NAN;
    vdhost::MemoryStream stream(stateBytes(v[0], v[1], v[2]));
    expectRefused(stream, ("NaN at " + std::to_string(k)).c_str());
  }
}

TEST_F(RefusedState, StreamFaults) {
  vdhost::MemoryStream failSeek(kDefaultState), failTell(kDefaultState), pieces(kDefaultState);
  failSeek.failSeek = true;
  failTell.failTell = true;
  // A short read is refused rather than continued with a second one.
  pieces.readPiece = 6;  // the 12 bytes in two reads of 6
  expectRefused(failSeek, "seek fails");
  expectRefused(failTell, "tell fails");
  expectRefused(pieces, "short read");
  // A null stream gives the same kResultFalse as a faulty one, not kInvalidArgument.
  EXPECT_EQ(vt().setComponentState(controller, nullptr), kResultFalse);
  expectPlain(plainOf(kRate, 0.25), 25.0, 2.0);
}

// The host carries the processor's state to the controller; both then agree.
class ProcessorToController : public ControllerState {
 protected:
  // Processor and controller come from the same loaded module, and the component is initialized
  // before a test asks it for its state.
  void SetUp() override {
    ControllerState::SetUp();
    if (HasFatalFailure()) return;
    component = createComponent();
    ASSERT_NE(component, nullptr);
    ASSERT_EQ(component->vtbl->initialize(component, nullptr), kResultOk);
  }
  void TearDown() override {
    // The component may be null when SetUp stopped early. It is released before the base tears
    // down the module that its code lives in.
    if (component) {
      component->vtbl->terminate(component);
      EXPECT_EQ(vdtest::release(component), 0u);
    }
    ControllerState::TearDown();
  }
  // The processor's state, or a skip while the processor cannot give one.
  bool saveProcessorState(vdhost::MemoryStream& out) {
    const tresult r = component->vtbl->getState(component, out.stream());
    if (r == kNotImplemented) return false;
    EXPECT_EQ(r, kResultOk);
    return true;
  }
  IComponent* component = nullptr;
};

TEST_F(ProcessorToController, DefaultStateRoundTrip) {
  // Without the markers the controller would already hold the defaults, and a load that did
  // nothing would pass.
  setMarkers();
  vdhost::MemoryStream saved;
  if (!saveProcessorState(saved)) GTEST_SKIP() << "the processor's getState is not built yet";
  EXPECT_EQ(saved.bytes, kDefaultState);
  // The stream is not rewound after the processor wrote to it; the controller reads from the start
  // anyway.
  EXPECT_EQ(load(saved), kResultOk);
  expectPlain(1.0, 50.0, 1.0);
}

TEST_F(ProcessorToController, LoadedStateRoundTrip) {
  // Values the processor must adjust: 1000 Hz is clamped to 20, -5 % to 0, and type 1.5 rounds up
  // to 2.
  vdhost::MemoryStream preset(stateBytes(1000.0f, -5.0f, 1.5f));
  const tresult loaded = component->vtbl->setState(component, preset.stream());
  if (loaded == kNotImplemented) GTEST_SKIP() << "the processor's setState is not built yet";
  ASSERT_EQ(loaded, kResultOk);
  vdhost::MemoryStream saved;
  if (!saveProcessorState(saved)) GTEST_SKIP() << "the processor's getState is not built yet";
  // The processor saves the adjusted values, not the bytes it was given, so the controller
  // receives values already in range.
  EXPECT_EQ(saved.bytes, stateBytes(20.0f, 0.0f, 2.0f));
  EXPECT_EQ(load(saved), kResultOk);
  expectPlain(20.0, 0.0, 2.0);
}

}  // namespace

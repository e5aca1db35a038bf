/*
 * Drives the plugin through the host's calls and, beside it, an engine called directly, so that
 * tests can compare the two outputs bit for bit. startWarm brings both to the same point: the
 * component is initialized, set up and activated, the reference gets the same sample rate, and the
 * same warm-up signal goes through both. After that a test feeds equal input to run and to
 * Reference::process, and reads the saved state with stateValues. The reference keeps its own
 * parameter values and works out for itself which automation points count.
 */
#include "tests/processor/processor_fixture.h"

#include <cmath>

#include "host/host_application.h"

namespace vdtest {

using namespace vst3;

namespace {

vdhost::HostApplication host("vdchorus tests");

}  // namespace

FUnknown* dummyContext() { return host.context(); }

std::vector<float> testSignal(size_t n, uint32_t seed) {
  std::vector<float> x(n);
  // Depends on n and seed alone, so plugin and reference can be given the same samples. The
  // unsigned products wrap by design. Noise is in [-0.5, 0.5) before scaling, which keeps samples
  // within about 0.825. The seed also shifts the phase: seed 2 starts at t = 1954.
  uint32_t r = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    r = r * 1664525u + 1013904223u;
    const double t = static_cast<double>(i + seed * 977u);
    const double noise = static_cast<double>(r >> 8) / 16777216.0 - 0.5;
    x[i] =
        static_cast<float>(0.5 * std::sin(t * 0.031) + 0.3 * std::sin(t * 0.2113) + 0.05 * noise);
  }
  return x;
}

// The output starts out filled with the marker pattern, so samples that processing leaves alone
// stay recognizable.
Block::Block(std::vector<float> in, vdhost::ParameterChanges* changes)
    : input(std::move(in)),
      output(input.size(), floatOf(kMarkerBits)),
      mono(input.data(), output.data(), static_cast<int32_t>(input.size()),
           changes ? changes->changes() : nullptr) {}

Reference::Reference() {
  engineInit(&engine_);
  for (int p = 0; p < 3; ++p) {
    parameters_[p] = static_cast<float>(vdchorus::parameterInData[p].def);
    engineSetParameter(&engine_, vdchorus::parameterInData[p].index, parameters_[p]);
  }
}

void Reference::activate(float sampleRate) {
  engineSetSampleRate(&engine_, sampleRate);
  // The requirement is in bytes, hence the division by 4. It is read after the sample rate is set,
  // and the pointer is handed over only after assign, which may move the buffer.
  memory_.assign(engineMemReq(&engine_) / 4, 0.0f);
  engineMemSet(&engine_, memory_.data());
  engineReset(&engine_);
}

void Reference::setPlain(int k, float value) {
  parameters_[k] = value;
  engineSetParameter(&engine_, vdchorus::parameterInData[k].index, value);
}

void Reference::apply(const std::vector<vdhost::Point>& points, bool atBlockStart) {
  // Group by id in order of first appearance, as vdhost::ParameterChanges does.
  std::vector<ParamID> ids;
  for (const vdhost::Point& p : points) {
    bool seen = false;
    for (ParamID id : ids) seen = seen || id == p.id;
    if (!seen) ids.push_back(p.id);
  }
  for (ParamID id : ids) {
    std::vector<vdhost::Point> q;
    for (const vdhost::Point& p : points)
      if (p.id == id) q.push_back(p);
    const vdhost::Point& point = atBlockStart ? q.front() : q.back();
    // A point at offset 0 counts only before the block, a later one only after it, and a negative
    // one never. With Depth at {0, 0.2} and {100, 0.6}, the first pass sets 20 and the second 60.
    if (atBlockStart ? point.offset != 0 : point.offset <= 0) continue;
    if (std::isnan(point.value)) continue;
    const vdchorus::ParameterData* entry = vdchorus::parameterDataById(id);
    if (!entry) continue;
    const int k = static_cast<int>(entry - vdchorus::parameterInData);
    const double plain =
        vdchorus::parameterAdjust(*entry, vdchorus::parameterToPlain(*entry, point.value));
    if (plain == static_cast<double>(parameters_[k])) continue;
    setPlain(k, static_cast<float>(plain));
  }
}

std::vector<float> Reference::process(const std::vector<float>& input,
                                      const std::vector<vdhost::Point>& points) {
  // Denormals are flushed here because sameBits would see a flushed and an unflushed tail as
  // different.
  MxcsrScope flush(kFtz | kDaz);
  std::vector<float> output(input.size());
  apply(points, true);
  engineProcess(&engine_, input.data(), output.data(), input.size());
  // Applied after the engine has run, so these values are first heard in the next block.
  apply(points, false);
  return output;
}

void ProcessorTest::SetUp() {
  LoadedModule::SetUp();
  // A failed ASSERT in the base SetUp returns from that function only.
  if (HasFatalFailure()) return;
  component = createComponent();
  ASSERT_NE(component, nullptr);
  void* p = nullptr;
  ASSERT_EQ(query(component, Steinberg_Vst_IAudioProcessor_iid, &p), kResultOk);
  processor = static_cast<IAudioProcessor*>(p);
}

void ProcessorTest::TearDown() {
  // Also runs after a SetUp that failed halfway, hence the null checks. The processor's reference
  // goes first, otherwise the component's release could not reach 0.
  if (processor) release(processor);
  if (component) {
    component->vtbl->setActive(component, 0);
    component->vtbl->terminate(component);
    EXPECT_EQ(release(component), 0u);
  }
  LoadedModule::TearDown();
}

tresult ProcessorTest::setupProcessing(double sampleRate) {
  ProcessSetup setup{kRealtime, kSample32, 8192, sampleRate};
  return processor->vtbl->setupProcessing(processor, &setup);
}

void ProcessorTest::startProcessing(double sampleRate) {
  ASSERT_EQ(initialize(), kResultOk);
  ASSERT_EQ(activateBus(kInput, true), kResultOk);
  ASSERT_EQ(activateBus(kOutput, true), kResultOk);
  ASSERT_EQ(processor->vtbl->canProcessSampleSize(processor, kSample32), kResultOk);
  ASSERT_EQ(setupProcessing(sampleRate), kResultOk);
  ASSERT_EQ(setActive(true), kResultOk);
}

void ProcessorTest::startWarm(Reference& reference, size_t warmSamples, uint32_t seed,
                              double sampleRate) {
  ASSERT_NO_FATAL_FAILURE(startProcessing(sampleRate));
  reference.activate(static_cast<float>(sampleRate));
  const std::vector<float> warm = testSignal(warmSamples, seed);
  ASSERT_TRUE(sameBits(reference.process(warm, {}), run(warm)));
}

std::vector<float> ProcessorTest::run(const std::vector<float>& input,
                                      const std::vector<vdhost::Point>& points) {
  vdhost::ParameterChanges changes(points);
  // No points means a null list, not an empty one.
  Block block(input, points.empty() ? nullptr : &changes);
  EXPECT_EQ(process(block.data), kResultOk);
  return block.output;
}

std::vector<uint8_t> ProcessorTest::getState() {
  vdhost::MemoryStream stream;
  EXPECT_EQ(component->vtbl->getState(component, stream.stream()), kResultOk);
  return stream.bytes;
}

tresult ProcessorTest::setState(const std::vector<uint8_t>& bytes) {
  vdhost::MemoryStream stream(bytes);
  return component->vtbl->setState(component, stream.stream());
}

tresult ProcessorTest::setStateValues(float rate, float depth, float type) {
  // The state is three raw floats in the order rate, depth, type.
  std::vector<uint8_t> bytes(12);
  memcpy(bytes.data(), &rate, 4);
  memcpy(bytes.data() + 4, &depth, 4);
  memcpy(bytes.data() + 8, &type, 4);
  return setState(bytes);
}

std::vector<float> ProcessorTest::stateValues() {
  const std::vector<uint8_t> bytes = getState();
  std::vector<float> values(bytes.size() / 4);
  if (!values.empty()) memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

// Logarithmic: 0.01 Hz gives 0, 1 Hz about 0.606 and 20 Hz gives 1.
double normalizedRate(double hz) { return std::log(hz / 0.01) / 7.600902459542082; }
double normalizedDepth(double percent) { return percent / 100.0; }
double normalizedType(double type) { return type - 1.0; }

::testing::AssertionResult sameBits(const std::vector<float>& expected,
                                    const std::vector<float>& actual) {
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure()
           << "sizes differ: " << expected.size() << " vs " << actual.size();
  }
  for (size_t i = 0; i < expected.size(); ++i) {
    // Comparing bits tells 0.0 from -0.0 and lets identical NaNs match.
    if (bitsOf(expected[i]) != bitsOf(actual[i])) {
      return ::testing::AssertionFailure()
             << "first difference at sample " << i << ": expected " << expected[i] << " (0x"
             << std::hex << bitsOf(expected[i]) << "), got " << std::dec << actual[i] << " (0x"
             << std::hex << bitsOf(actual[i]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vdtest

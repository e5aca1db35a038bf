// The audio thread against the state calls.  One thread runs process calls
// back to back, each block changing Rate and Depth together (at offset 0 or
// later in the block); the test's main thread calls setState and getState
// in a tight loop.  Checks: every saved state is one that was applied or
// loaded, the two values the audio thread always changes together are never
// seen torn apart, a loaded Type always comes with its own Rate and Depth,
// loaded values reach the audio thread and, at the end, the engine.
//
// Runs about 2 s; VDCHORUS_STRESS_SECONDS sets another duration.  CI runs it
// under ThreadSanitizer (ctest -L processor-stress in the TSan tree).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/processor/processor_fixture.h"

namespace vdtest {
namespace {

using namespace vst3;
using vdchorus::kDepthId;
using vdchorus::kRateId;
using vdhost::Point;

constexpr int kPairs = 16;

double stressSeconds() {
  const char* text = getenv("VDCHORUS_STRESS_SECONDS");
  if (text && *text) {
    const double s = atof(text);
    if (s > 0.0) return s;
  }
  return 2.0;
}

float plainOf(ParamID id, double normalized) {
  const vdchorus::ParameterData* entry = vdchorus::parameterDataById(id);
  return static_cast<float>(
      vdchorus::parameterAdjust(*entry, vdchorus::parameterToPlain(*entry, normalized)));
}

// What each side may write.
struct Values {
  double rateNormalized[kPairs], depthNormalized[kPairs];
  float audioRate[kPairs], audioDepth[kPairs];                  // applied by the audio thread
  float loadRate[kPairs], loadDepth[kPairs], loadType[kPairs];  // loaded by setState

  Values() {
    for (int j = 0; j < kPairs; ++j) {
      rateNormalized[j] = 0.05 * j;
      depthNormalized[j] = (1.0 + 2.0 * j) / 100.0;
      audioRate[j] = plainOf(kRateId, rateNormalized[j]);
      audioDepth[j] = plainOf(kDepthId, depthNormalized[j]);
      loadRate[j] = 15.5f + 0.25f * static_cast<float>(j);
      loadDepth[j] = 60.0f + static_cast<float>(j);
      loadType[j] = (j % 2) ? 2.0f : 1.0f;
    }
  }
  int audioPair(float r, float d) const {
    for (int j = 0; j < kPairs; ++j)
      if (audioRate[j] == r && audioDepth[j] == d) return j;
    return -1;
  }
  int loadedTriple(float r, float d) const {
    for (int j = 0; j < kPairs; ++j)
      if (loadRate[j] == r && loadDepth[j] == d) return j;
    return -1;
  }
};

using ProcessorStress = ProcessorTest;

TEST_F(ProcessorStress, StateCallsAgainstTheAudioThreadNeverTearAndAlwaysArrive) {
  const Values v;
  for (int i = 0; i < kPairs; ++i) {
    for (int j = 0; j < kPairs; ++j) {
      ASSERT_NE(v.audioRate[i], v.loadRate[j]);
      ASSERT_NE(v.audioDepth[i], v.loadDepth[j]);
    }
    for (int j = 0; j < i; ++j) ASSERT_NE(v.audioRate[i], v.audioRate[j]);
    for (int j = 0; j < i; ++j) ASSERT_NE(v.audioDepth[i], v.audioDepth[j]);
  }
  ASSERT_NO_FATAL_FAILURE(startProcessing(48000.0));

  std::atomic<bool> stop{false};
  std::atomic<bool> audioFailed{false};
  std::atomic<long> blocks{0}, adoptedLoads{0};
  std::thread audio([&] {
    std::vector<float> x = testSignal(64);
    std::vector<float> y(64);
    float* in[1] = {x.data()};
    float* out[1] = {y.data()};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = 1;
    inBus.channelBuffers32 = in;
    outBus.numChannels = 1;
    outBus.channelBuffers32 = out;
    uint32_t r = 12345;
    long n = 0;
    long adopted = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      r = r * 1664525u + 1013904223u;
      const int j = static_cast<int>((r >> 10) % kPairs);
      const int32_t offset = ((r >> 20) % 3 == 0) ? static_cast<int32_t>(1 + (r >> 24) % 63) : 0;
      vdhost::ParameterChanges changes;
      if ((r >> 28) % 4 != 0) {
        changes.add({kRateId, offset, v.rateNormalized[j]});
        changes.add({kDepthId, offset, v.depthNormalized[j]});
      }
      ProcessData data{};
      data.numSamples = static_cast<int32_t>(16 + (r >> 16) % 49);
      data.numInputs = 1;
      data.numOutputs = 1;
      data.inputs = &inBus;
      data.outputs = &outBus;
      data.inputParameterChanges = changes.changes();
      if (processor->vtbl->process(processor, &data) != kResultOk) audioFailed = true;
      // `parameters` belongs to the audio thread: read it here, and only here.
      const float* p = plugin()->parameters;
      const bool fromAudio = v.audioPair(p[0], p[1]) >= 0;
      const int loaded = v.loadedTriple(p[0], p[1]);
      const bool initial = p[0] == 1.0f && p[1] == 50.0f;
      if (!fromAudio && loaded < 0 && !initial) audioFailed = true;
      if (loaded >= 0 && p[2] != v.loadType[loaded]) audioFailed = true;
      if (loaded >= 0) ++adopted;
      ++n;
    }
    blocks = n;
    adoptedLoads = adopted;
  });

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(stressSeconds());
  long saves = 0, loads = 0, savedLoaded = 0, savedApplied = 0, torn = 0;
  int i = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    for (int k = 0; k < 64; ++k) {
      i = (i + 1) % kPairs;
      if (setStateValues(v.loadRate[i], v.loadDepth[i], v.loadType[i]) != kResultOk) ++torn;
      ++loads;
      for (int g = 0; g < 2; ++g) {
        const std::vector<float> s = stateValues();
        ++saves;
        if (s.size() != 3) {
          ++torn;
          continue;
        }
        const int a = v.audioPair(s[0], s[1]);
        const int l = v.loadedTriple(s[0], s[1]);
        if (a >= 0 && (s[2] == 1.0f || s[2] == 2.0f)) {
          ++savedApplied;
        } else if (l >= 0 && s[2] == v.loadType[l]) {
          ++savedLoaded;
        } else {
          ++torn;
          ADD_FAILURE() << "saved a state nobody made: " << s[0] << " " << s[1] << " " << s[2];
        }
      }
    }
  }
  stop = true;
  audio.join();

  EXPECT_EQ(torn, 0);
  EXPECT_FALSE(audioFailed.load());
  EXPECT_GT(blocks.load(), 100);
  EXPECT_GT(adoptedLoads.load(), 0) << "no loaded state ever reached the audio thread";
  EXPECT_GT(savedApplied, 0) << "no applied value was ever saved";
  EXPECT_GT(savedLoaded, 0);
  RecordProperty("blocks", std::to_string(blocks.load()));
  RecordProperty("loads", std::to_string(loads));
  RecordProperty("saves", std::to_string(saves));
  printf(
      "stress: %ld blocks, %ld loads, %ld saves (%ld applied, %ld loaded), %ld blocks saw a loaded "
      "state\n",
      blocks.load(), loads, saves, savedApplied, savedLoaded, adoptedLoads.load());

  // After the storm: a last load reaches the engine with the next block, as
  // the reference engine given the same values shows.
  ASSERT_EQ(setStateValues(v.loadRate[5], v.loadDepth[5], v.loadType[5]), kResultOk);
  run(testSignal(64));
  EXPECT_EQ(stateValues(), (std::vector<float>{v.loadRate[5], v.loadDepth[5], v.loadType[5]}));
  ASSERT_EQ(setActive(true), kResultOk);  // engine reset; parameters survive it
  Reference reference;
  reference.setPlain(0, v.loadRate[5]);
  reference.setPlain(1, v.loadDepth[5]);
  reference.setPlain(2, v.loadType[5]);
  reference.activate(48000.0f);
  for (int b = 0; b < 4; ++b) {
    const std::vector<float> x = testSignal(4800, static_cast<uint32_t>(b + 1));
    EXPECT_TRUE(sameBits(reference.process(x, {}), run(x)));
  }
  // And an applied pair reaches the state once the lock is free.
  run(testSignal(64), {{kRateId, 0, v.rateNormalized[3]}, {kDepthId, 0, v.depthNormalized[3]}});
  EXPECT_EQ(stateValues(), (std::vector<float>{v.audioRate[3], v.audioDepth[3], v.loadType[5]}));
}

}  // namespace
}  // namespace vdtest

// The audio thread against the state calls, and reference counts changed
// from several threads.
//
// One thread runs process calls back to back, each block changing Rate and
// Depth together (at offset 0 or later in the block); one or two state
// threads call setState and getState in tight loops, each with values of
// its own.  Checks: every saved state is one that was applied or loaded, the
// two values the audio thread always changes together are never seen torn
// apart, a loaded Type always comes with its own Rate and Depth, loaded
// values reach the audio thread and, at the end, the engine.
//
// Runs about 2 s per case; VDCHORUS_STRESS_SECONDS sets another duration.
// CI runs it under ThreadSanitizer (ctest -L processor-stress in the TSan
// tree).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/processor/processor_fixture.h"

namespace vdtest {
namespace {

using namespace vst3;
using vdchorus::kDepthId;
using vdchorus::kRateId;
using vdhost::Point;

constexpr int kPairs = 16;  // Rate and Depth pairs the audio thread applies
constexpr int kLoads = 32;  // triples the state threads load, kLoads / threads each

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
  float loadRate[kLoads], loadDepth[kLoads], loadType[kLoads];  // loaded by setState

  Values() {
    for (int j = 0; j < kPairs; ++j) {
      rateNormalized[j] = 0.05 * j;
      depthNormalized[j] = (1.0 + 2.0 * j) / 100.0;
      audioRate[j] = plainOf(kRateId, rateNormalized[j]);
      audioDepth[j] = plainOf(kDepthId, depthNormalized[j]);
    }
    for (int j = 0; j < kLoads; ++j) {
      loadRate[j] = 15.5f + 0.125f * static_cast<float>(j);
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
    for (int j = 0; j < kLoads; ++j)
      if (loadRate[j] == r && loadDepth[j] == d) return j;
    return -1;
  }
};

// What one state thread did.
struct StateCounts {
  long saves = 0, loads = 0, savedLoaded = 0, savedApplied = 0, torn = 0;
};

// The parameter is the number of state threads: one is a host saving from
// its main thread; two is an autosave worker beside the user's save, each
// call with its own stream.
class ProcessorStress : public ProcessorTest, public ::testing::WithParamInterface<int> {};

TEST_P(ProcessorStress, StateCallsAgainstTheAudioThreadNeverTearAndAlwaysArrive) {
  const int stateThreads = GetParam();
  const Values v;
  for (int i = 0; i < kPairs; ++i) {
    for (int j = 0; j < kLoads; ++j) {
      ASSERT_NE(v.audioRate[i], v.loadRate[j]);
      ASSERT_NE(v.audioDepth[i], v.loadDepth[j]);
    }
    for (int j = 0; j < i; ++j) ASSERT_NE(v.audioRate[i], v.audioRate[j]);
    for (int j = 0; j < i; ++j) ASSERT_NE(v.audioDepth[i], v.audioDepth[j]);
  }
  for (int i = 0; i < kLoads; ++i) {
    ASSERT_LE(v.loadRate[i], 20.0f);  // loaded as given, not clamped
    for (int j = 0; j < i; ++j) ASSERT_NE(v.loadRate[i], v.loadRate[j]);
  }
  ASSERT_NO_FATAL_FAILURE(startProcessing(48000.0));

  std::atomic<bool> stop{false};
  std::atomic<bool> audioFailed{false};
  std::atomic<long> blocks{0}, adoptedLoads{0};
  std::thread audio([&] {
    std::vector<float> x = testSignal(64);
    std::vector<float> y(64);
    vdhost::MonoProcessData block(x.data(), y.data(), 64);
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
      block.data.numSamples = static_cast<int32_t>(16 + (r >> 16) % 49);
      block.data.inputParameterChanges = changes.changes();
      if (processor->vtbl->process(processor, &block.data) != kResultOk) audioFailed = true;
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
  // Each state thread loads its own share of the triples and saves twice
  // after each load; it may save what another thread loaded.
  std::vector<StateCounts> counts(static_cast<size_t>(stateThreads));
  std::vector<std::vector<std::vector<float>>> strays(static_cast<size_t>(stateThreads));
  auto stateThread = [&](int t) {
    StateCounts& c = counts[static_cast<size_t>(t)];
    const int share = kLoads / stateThreads;
    int i = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      for (int k = 0; k < 64; ++k) {
        i = (i + 1) % share;
        const int j = t * share + i;
        if (setStateValues(v.loadRate[j], v.loadDepth[j], v.loadType[j]) != kResultOk) ++c.torn;
        ++c.loads;
        for (int g = 0; g < 2; ++g) {
          const std::vector<float> s = stateValues();
          ++c.saves;
          if (s.size() != 3) {
            ++c.torn;
            strays[static_cast<size_t>(t)].push_back(s);
            continue;
          }
          const int a = v.audioPair(s[0], s[1]);
          const int l = v.loadedTriple(s[0], s[1]);
          if (a >= 0 && (s[2] == 1.0f || s[2] == 2.0f)) {
            ++c.savedApplied;
          } else if (l >= 0 && s[2] == v.loadType[l]) {
            ++c.savedLoaded;
          } else {
            ++c.torn;
            strays[static_cast<size_t>(t)].push_back(s);
          }
        }
      }
    }
  };
  std::vector<std::thread> savers;
  for (int t = 1; t < stateThreads; ++t) savers.emplace_back(stateThread, t);
  stateThread(0);
  for (std::thread& saver : savers) saver.join();
  stop = true;
  audio.join();

  for (int t = 0; t < stateThreads; ++t) {
    const StateCounts& c = counts[static_cast<size_t>(t)];
    EXPECT_EQ(c.torn, 0) << "state thread " << t;
    for (const std::vector<float>& s : strays[static_cast<size_t>(t)]) {
      ADD_FAILURE() << "state thread " << t
                    << " saved a state nobody made: " << ::testing::PrintToString(s);
      break;  // one is enough to show the fault
    }
    EXPECT_GT(c.savedLoaded, 0) << "state thread " << t;
    printf("stress, state thread %d of %d: %ld loads, %ld saves (%ld applied, %ld loaded)\n", t + 1,
           stateThreads, c.loads, c.saves, c.savedApplied, c.savedLoaded);
  }
  long savedApplied = 0;
  for (const StateCounts& c : counts) savedApplied += c.savedApplied;
  EXPECT_FALSE(audioFailed.load());
  EXPECT_GT(blocks.load(), 100);
  EXPECT_GT(adoptedLoads.load(), 0) << "no loaded state ever reached the audio thread";
  EXPECT_GT(savedApplied, 0) << "no applied value was ever saved";
  printf("stress: %ld blocks, %ld saw a loaded state\n", blocks.load(), adoptedLoads.load());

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

INSTANTIATE_TEST_SUITE_P(StateThreads, ProcessorStress, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& row) {
                           return row.param == 1 ? std::string("OneStateThread")
                                                 : std::string("TwoStateThreads");
                         });

// Reference counts changed from several threads at once, on the processor
// and on the controller, through each of their interfaces.
struct SharedObject {
  const char* name;
  vst3::Uid (*cid)();
  vst3::Uid first;   // asked of createInstance
  vst3::Uid second;  // another interface of the same object
};

void PrintTo(const SharedObject& o, std::ostream* os) { *os << o.name; }

class ReferenceStress : public LoadedModule, public ::testing::WithParamInterface<SharedObject> {
 protected:
  // The object with one reference (the test's own, a third party's to the
  // threads) and the two interface pointers the threads use.
  void SetUp() override {
    LoadedModule::SetUp();
    if (HasFatalFailure()) return;
    first = create(GetParam().cid(), GetParam().first);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(query(first, GetParam().second, &second), kResultOk);
    ASSERT_EQ(release(second), 1u);
  }
  void TearDown() override {
    if (first) {
      EXPECT_EQ(release(first), 0u);
    }
    LoadedModule::TearDown();
  }
  void* first = nullptr;
  void* second = nullptr;
};

constexpr int kRounds = 200000;

TEST_P(ReferenceStress, PairsFromSeveralThreadsLeaveTheCountWhereItStarted) {
  std::atomic<long> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      void* p = (t % 2) ? second : first;
      long bad = 0;
      for (int i = 0; i < kRounds; ++i) {
        if (addRef(p) < 2) ++bad;
        if (release(p) < 1) ++bad;  // 0 would have freed the object under the others
      }
      wrong += bad;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(addRef(second), 2u);
  EXPECT_EQ(release(first), 1u);
}

TEST_P(ReferenceStress, AddRefBesideReleasesDownToAThirdPartysReference) {
  // One thread gives back many references it holds, down to the test's own;
  // another meanwhile takes and gives back references of its own.
  constexpr uint32_t kHeld = 100000;
  for (uint32_t i = 0; i < kHeld; ++i) {
    ASSERT_EQ(addRef(second), i + 2);
  }
  std::atomic<bool> releasing{true};
  std::atomic<long> wrong{0};
  std::thread releaser([&] {
    long bad = 0;
    for (uint32_t i = 0; i < kHeld; ++i) {
      if (release(second) < 1) ++bad;
    }
    releasing = false;
    wrong += bad;
  });
  std::thread taker([&] {
    long bad = 0;
    long pairs = 0;
    while (releasing.load() || pairs < 1000) {
      if (addRef(first) < 2) ++bad;
      if (release(first) < 1) ++bad;
      ++pairs;
    }
    wrong += bad;
  });
  releaser.join();
  taker.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(addRef(first), 2u);
  EXPECT_EQ(release(second), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, ReferenceStress,
    ::testing::Values(SharedObject{"Processor", processorCid, Steinberg_Vst_IComponent_iid,
                                   Steinberg_Vst_IAudioProcessor_iid},
                      SharedObject{"Controller", controllerCid, Steinberg_Vst_IEditController_iid,
                                   Steinberg_Vst_IMidiMapping_iid}),
    [](const ::testing::TestParamInfo<SharedObject>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vdtest

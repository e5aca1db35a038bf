#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "bits.h"
#include "reference_engine.h"

namespace {

using vdtest::bits;
using vdtest::bitsOf;
using vdtest::opaque;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float level = vd_float_from_bits(0x3F350481u);  // 0.7071

std::vector<float> noise(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> x(n);
  for (float& v : x) v = dist(gen);
  return x;
}

// An engine that went through initialisation with the default parameters and
// one activation, the way the processor drives it.  The delay buffer sits
// between two guard regions of NaN: a read outside the buffer would turn the
// output into NaN, a write outside it would overwrite a guard.
class EngineTest : public ::testing::Test {
 protected:
  static constexpr size_t guard = 64;

  void SetUp() override {
    engineInit(&e);
    engineSetParameter(&e, 0, 1.0f);
    engineSetParameter(&e, 1, 50.0f);
    engineSetParameter(&e, 2, 1.0f);
  }

  void activate(float sample_rate) {
    engineSetSampleRate(&e, opaque(sample_rate));
    const uint64_t bytes = engineMemReq(&e);
    memory.assign(guard + bytes / sizeof(float) + guard, nan);
    engineMemSet(&e, memory.data() + guard);
    engineReset(&e);
  }

  std::vector<float> process(const std::vector<float>& x, size_t block = 64) {
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); i += block) {
      const size_t n = std::min(block, x.size() - i);
      engineProcess(&e, x.data() + i, y.data() + i, n);
    }
    return y;
  }

  bool guardsIntact() const {
    const size_t len = memory.size() - 2 * guard;
    for (size_t i = 0; i < guard; ++i) {
      if (!std::isnan(memory[i]) || !std::isnan(memory[guard + len + i])) return false;
    }
    return true;
  }

  const vd_comb_coeffs& comb() const { return e.chorus.comb; }

  Engine e;
  std::vector<float> memory;
};

TEST_F(EngineTest, MemoryRequirement) {
  struct Case {
    float sample_rate;
    uint64_t bytes;
  };
  const Case cases[] = {{44100.0f, 1768u}, {48000.0f, 1924u}, {96000.0f, 3844u}};
  for (const Case& k : cases) {
    engineSetSampleRate(&e, opaque(k.sample_rate));
    EXPECT_EQ(engineMemReq(&e), k.bytes) << k.sample_rate;
  }
}

TEST_F(EngineTest, DefaultSettings) {
  const vd_chorus_coeffs& c = e.chorus;
  EXPECT_EQ(bitsOf(c.phasor.frequency), bitsOf(1.0f));
  EXPECT_EQ(bitsOf(c.delay), bits(0x3BA3D70Au));
  EXPECT_EQ(bitsOf(c.comb.delay_fb), bits(0x3BA3D70Au));
  EXPECT_EQ(bitsOf(c.amount), bits(0x3B03126Fu));  // 0.0020000001 s
  EXPECT_EQ(bitsOf(c.comb.blend.gain), bitsOf(1.0f));
  EXPECT_EQ(bitsOf(c.comb.feedforward.gain), bits(0x3F350481u));
  EXPECT_EQ(bitsOf(c.comb.feedback.gain), bits(0u));
}

TEST_F(EngineTest, DepthScale) {
  struct Case {
    float depth;
    uint32_t amount;
  };
  const Case cases[] = {{0.0f, 0u}, {50.0f, 0x3B03126Fu}, {1.0f, 0x3827C5ADu}};
  for (const Case& k : cases) {
    engineSetParameter(&e, 1, opaque(k.depth));
    EXPECT_EQ(bitsOf(e.chorus.amount), bits(k.amount)) << k.depth;
  }
  engineSetParameter(&e, 1, opaque(100.0f));
  EXPECT_EQ(bitsOf(e.chorus.amount), bitsOf(0.0040000002f));
}

TEST_F(EngineTest, TypeSelectsTheGainSet) {
  struct Case {
    float type;
    bool second;
  };
  const Case cases[] = {
      {1.0f, false}, {1.4999999f, false}, {-inf, false}, {1.5f, true}, {2.0f, true}, {nan, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    engineSetParameter(&e, 2, opaque(k.type));
    EXPECT_EQ(bitsOf(comb().blend.gain), bitsOf(k.second ? level : 1.0f));
    EXPECT_EQ(bitsOf(comb().feedforward.gain), bitsOf(k.second ? 1.0f : level));
    EXPECT_EQ(bitsOf(comb().feedback.gain), bitsOf(k.second ? -level : 0.0f));
  }
}

TEST_F(EngineTest, UnknownIndexChangesNothing) {
  activate(48000.0f);
  for (uint64_t index : {uint64_t{3}, uint64_t{4}, uint64_t{1000}, ~uint64_t{0}}) {
    unsigned char before[sizeof(Engine)];
    std::memcpy(before, &e, sizeof e);
    engineSetParameter(&e, index, 7.0f);
    EXPECT_EQ(std::memcmp(before, &e, sizeof e), 0) << index;
  }
}

TEST_F(EngineTest, FirstSamplesAtDefaultsEqualTheInput) {
  activate(44100.0f);
  const std::vector<float> x = noise(1000, 1);
  const std::vector<float> y = process(x);
  for (size_t i = 0; i < 220; ++i) ASSERT_EQ(bitsOf(y[i]), bitsOf(x[i])) << i;
  size_t first_change = 0;
  while (first_change < y.size() && bitsOf(y[first_change]) == bitsOf(x[first_change])) {
    ++first_change;
  }
  EXPECT_LT(first_change, 230u) << "the modulated tap arrives a few samples later";
}

// With Depth 0 and Type 1 the engine is a static comb: the input plus 0.7071
// times the input delayed by 220.5 samples.
TEST_F(EngineTest, ZeroDepthIsAStaticComb) {
  engineSetParameter(&e, 1, 0.0f);
  activate(44100.0f);
  const std::vector<float> x = noise(5000, 2);
  const std::vector<float> y = process(x, 100);
  for (size_t n = 0; n < x.size(); ++n) {
    const float a = n >= 220 ? x[n - 220] : 0.0f;
    const float b = n >= 221 ? x[n - 221] : 0.0f;
    const float expected = (a + (b - a) * 0.5f) * level + x[n];
    ASSERT_EQ(bitsOf(y[n]), bitsOf(expected)) << n;
  }
}

TEST_F(EngineTest, TypeSwitchGlidesWithoutAJump) {
  activate(44100.0f);
  std::vector<float> x(4410);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = 0.5f * std::sin(2.0f * 3.14159265f * 220.0f * static_cast<float>(i) / 44100.0f);
  }
  std::vector<float> y(x.size());
  engineProcess(&e, x.data(), y.data(), 2205);
  engineSetParameter(&e, 2, 2.0f);
  const float c = vd_float_from_bits(0x3F7FE24Au);  // 0.99954665
  float b = 1.0f;
  float f = level;
  float g = 0.0f;
  for (size_t i = 2205; i < x.size(); ++i) {
    engineProcess(&e, x.data() + i, y.data() + i, 1);
    b = (b - level) * c + level;
    f = (f - 1.0f) * c + 1.0f;
    g = (g - -level) * c + -level;
    ASSERT_EQ(bitsOf(comb().blend.smoother_state.y), bitsOf(b)) << i;
    ASSERT_EQ(bitsOf(comb().feedforward.smoother_state.y), bitsOf(f)) << i;
    ASSERT_EQ(bitsOf(comb().feedback.smoother_state.y), bitsOf(g)) << i;
  }
  // A 220 Hz tone of amplitude 0.5 through gains below 2.5 moves less than
  // 0.1 per sample; a switched gain would jump by about 0.3 x 0.5.
  float largest = 0.0f;
  for (size_t i = 1; i < y.size(); ++i) largest = std::fmax(largest, std::fabs(y[i] - y[i - 1]));
  EXPECT_LT(largest, 0.1f);
}

TEST_F(EngineTest, ResetAppliesEarlierParametersWithoutGlides) {
  activate(48000.0f);
  process(noise(500, 3));
  engineSetParameter(&e, 2, 2.0f);
  engineSetParameter(&e, 0, 5.0f);
  activate(44100.0f);
  EXPECT_EQ(bitsOf(comb().blend.smoother_state.y), bitsOf(level));
  EXPECT_EQ(bitsOf(comb().feedforward.smoother_state.y), bitsOf(1.0f));
  EXPECT_EQ(bitsOf(comb().feedback.smoother_state.y), bitsOf(-level));
  EXPECT_EQ(bitsOf(e.chorus.phasor_state.phase), bits(0u));
  EXPECT_EQ(bitsOf(e.chorus.phasor.inc_target), bitsOf(e.chorus.phasor.period * 5.0f));
  EXPECT_EQ(e.chorus_state.comb_state.delay_line_state.idx, 0u);
  EXPECT_EQ(memory.size() - 2 * guard, 442u);
  for (size_t i = guard; i < memory.size() - guard; ++i) ASSERT_EQ(bitsOf(memory[i]), bits(0u));
}

TEST_F(EngineTest, BlockSizeDoesNotChangeTheOutput) {
  engineSetParameter(&e, 0, 13.0f);
  engineSetParameter(&e, 2, 2.0f);
  activate(48000.0f);
  const std::vector<float> x = noise(9000, 4);
  const std::vector<float> reference = process(x, 1);
  // Blocks below 8 samples run one sample at a time, longer ones four lanes
  // at a time with a tail of up to three samples.
  for (size_t block : {size_t{7}, size_t{8}, size_t{9}, size_t{13}, size_t{64}, size_t{4096}}) {
    SCOPED_TRACE(block);
    activate(48000.0f);
    const std::vector<float> y = process(x, block);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(bitsOf(y[i]), bitsOf(reference[i])) << i;
  }
}

TEST_F(EngineTest, InPlaceEqualsSeparateBuffers) {
  engineSetParameter(&e, 2, 2.0f);
  activate(48000.0f);
  const std::vector<float> x = noise(3000, 5);
  const std::vector<float> y = process(x);
  activate(48000.0f);
  std::vector<float> buffer = x;
  for (size_t i = 0; i < buffer.size(); i += 64) {
    engineProcess(&e, buffer.data() + i, buffer.data() + i, std::min<size_t>(64, x.size() - i));
  }
  for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(bitsOf(buffer[i]), bitsOf(y[i])) << i;
}

// No parameter value, however wild, moves a read or a write outside the
// delay buffer: the output stays finite and the guards stay NaN.
TEST_F(EngineTest, WildParameterValuesStayInsideTheBuffer) {
  struct Case {
    uint64_t index;
    float value;
  };
  const Case cases[] = {
      {0, nan}, {0, inf},  {0, -inf},  {0, 1e30f},  {0, -20.0f},  {0, 0.0f}, {1, nan},
      {1, inf}, {1, -inf}, {1, 1e30f}, {1, -1e30f}, {1, 1000.0f}, {2, nan},  {2, inf},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "index " << k.index << " value " << k.value);
    SetUp();
    engineSetParameter(&e, 2, 2.0f);  // feedback on, so both taps are read
    engineSetParameter(&e, k.index, k.value);
    activate(48000.0f);
    const std::vector<float> x = noise(2000, 6);
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
      engineProcess(&e, x.data() + i, y.data() + i, 1);
      ASSERT_LE(comb().ff_int, comb().delay_line.len) << i;
      ASSERT_LE(comb().fb_int, comb().delay_line.len) << i;
      ASSERT_TRUE(std::isfinite(y[i])) << i;
    }
    EXPECT_TRUE(guardsIntact());
  }
}

TEST_F(EngineTest, NaNRateKeepsThePhaseNaNUntilTheNextReset) {
  activate(48000.0f);
  process(noise(256, 7));
  engineSetParameter(&e, 0, nan);
  process(noise(64, 8));
  EXPECT_TRUE(std::isnan(e.chorus.phasor_state.phase));
  EXPECT_EQ(comb().ff_int, 0u);
  engineSetParameter(&e, 0, 1.0f);
  process(noise(64, 9));
  EXPECT_TRUE(std::isnan(e.chorus.phasor_state.phase));
  activate(48000.0f);
  process(noise(64, 10));
  EXPECT_FALSE(std::isnan(e.chorus.phasor_state.phase));
  EXPECT_GT(comb().ff_int, 200u);
}

// The engine against the plain model, over long runs with parameter changes
// between blocks of varying size, at several sample rates.
// An engine and the plain model, set up alike: initialised with the three
// parameter values, then activated at the sample rate.  The engine's memory
// must be as long as the model's line.
struct EngineBesideModel {
  Engine e;
  vdtest::ReferenceEngine model;
  std::vector<float> memory;

  EngineBesideModel(float sample_rate, const float (&parameters)[3]) {
    engineInit(&e);
    for (uint64_t p = 0; p < 3; ++p) set(p, parameters[p]);
    engineSetSampleRate(&e, opaque(sample_rate));
    memory.assign(engineMemReq(&e) / sizeof(float), 0.0f);
    engineMemSet(&e, memory.data());
    engineReset(&e);
    model.activate(sample_rate);
  }

  void set(uint64_t index, float value) {
    engineSetParameter(&e, index, value);
    model.setParameter(index, value);
  }

  // n samples from x through both, into y and expected.
  void process(const float* x, float* y, float* expected, size_t n) {
    engineProcess(&e, x, y, n);
    model.process(x, expected, n);
  }
};

TEST(EngineReference, MatchesThePlainModelBitForBit) {
  struct Scenario {
    float sample_rate;
    uint32_t seed;
  };
  const Scenario scenarios[] = {
      {44100.0f, 11},
      {48000.0f, 12},
      {96000.0f, 13},
      {192000.0f, 14},
      {22050.0f, 15},
      // A short buffer of 81 samples: the read and write positions wrap often.
      {8000.0f, 16},
  };
  for (const Scenario& sc : scenarios) {
    SCOPED_TRACE(sc.sample_rate);
    std::mt19937 gen(sc.seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    EngineBesideModel m(sc.sample_rate, {1.0f, 50.0f, 1.0f});
    ASSERT_EQ(m.memory.size(), m.model.len());

    const std::vector<float> x = noise(200000, sc.seed);
    std::vector<float> y(x.size());
    std::vector<float> expected(x.size());
    size_t i = 0;
    while (i < x.size()) {
      if (unit(gen) < 0.3f) {
        // Rate 0.01 to 20 Hz on a log scale, Depth 0 to 100 %, Type 1 or 2;
        // sometimes repeated values and exact ends of the ranges.
        const uint64_t p = static_cast<uint64_t>(unit(gen) * 3.0f) % 3u;
        float v = 0.0f;
        const float u = unit(gen);
        if (p == 0) v = u < 0.1f ? 20.0f : 0.01f * std::pow(2000.0f, u);
        if (p == 1) v = u < 0.1f ? 0.0f : (u > 0.9f ? 100.0f : 100.0f * u);
        if (p == 2) v = u < 0.5f ? 1.0f : 2.0f;
        m.set(p, v);
      }
      if (unit(gen) < 0.02f) m.process(x.data() + i, y.data() + i, expected.data() + i, 0);
      const size_t block =
          std::min<size_t>(1u + static_cast<size_t>(unit(gen) * 700.0f), x.size() - i);
      m.process(x.data() + i, y.data() + i, expected.data() + i, block);
      i += block;
    }
    for (size_t k = 0; k < x.size(); ++k) ASSERT_EQ(bitsOf(y[k]), bitsOf(expected[k])) << k;
  }
}

// The engine against the plain model for one setting, over blocks of the
// given sizes in turn.
void expectMatchesTheModel(float sample_rate, float rate, float depth, float type,
                           const std::vector<size_t>& blocks) {
  EngineBesideModel m(sample_rate, {rate, depth, type});
  const std::vector<float> x = noise(6000, 17);
  std::vector<float> y(x.size());
  std::vector<float> expected(x.size());
  size_t i = 0;
  for (size_t b = 0; i < x.size(); ++b) {
    const size_t n = std::min(blocks[b % blocks.size()], x.size() - i);
    m.process(x.data() + i, y.data() + i, expected.data() + i, n);
    i += n;
  }
  for (size_t j = 0; j < x.size(); ++j) ASSERT_EQ(bitsOf(y[j]), bitsOf(expected[j])) << j;
}

// Increments outside [0, 1), which no block loop takes: a negative Rate
// handed to the engine directly, and a sample rate below the Rate (through
// the host, a very low sample rate with Rate 20 Hz).  The per-sample phase
// step must wrap with the floor, as the plain model does, for these too.
TEST(EngineReference, IncrementsOutsideTheUnitIntervalMatchThePlainModel) {
  struct Case {
    float sample_rate;
    float rate;
  };
  const Case cases[] = {
      {48000.0f, -1.0f}, {48000.0f, -20.0f}, {44100.0f, -0.01f}, {7.0f, 20.0f},
      {15.0f, 20.0f},    {3.0f, 20.0f},      {7.0f, -20.0f},
  };
  for (const Case& k : cases) {
    for (float type : {1.0f, 2.0f}) {
      SCOPED_TRACE(testing::Message()
                   << k.sample_rate << " Hz, Rate " << k.rate << ", Type " << type);
      expectMatchesTheModel(k.sample_rate, k.rate, 100.0f, type, {1, 64, 9, 512});
    }
  }
}

// Depths around the four-lane loop's limits on the swing of the feedforward
// delay, at a sample rate where the shortest delay is a few samples.
TEST(EngineReference, DepthsAtTheLimitsOfTheFourLaneLoopMatchThePlainModel) {
  for (float sample_rate : {48000.0f, 8000.0f}) {
    for (float depth : {0.0f, 62.5f, 63.0f, 99.0f, 100.0f}) {
      for (float rate : {1.0f, 20.0f}) {
        for (float type : {1.0f, 2.0f}) {
          SCOPED_TRACE(testing::Message() << sample_rate << " Hz, Depth " << depth << ", Rate "
                                          << rate << ", Type " << type);
          expectMatchesTheModel(sample_rate, rate, depth, type, {64, 8, 4096, 13});
        }
      }
    }
  }
}

// At 1 Hz blocks of 16 samples and more run on the eight-lane loop of the
// AVX2 build, which checks a block once and then leaves its checks out until
// the next change.  Each case makes one change after such blocks; the
// output must stay the plain model's, also where the change takes the
// delays outside the loop's range or the rate above what it takes.
TEST(EngineReference, ChangesAfterSlowRateBlocksMatchThePlainModel) {
  struct Change {
    const char* name;
    uint64_t index;
    float value;
  };
  const Change changes[] = {
      {"Depth 25", 1, 25.0f},   {"Depth 250, delays past the line", 1, 250.0f},
      {"Depth -50", 1, -50.0f}, {"Depth NaN", 1, nan},
      {"Rate 3", 0, 3.0f},      {"Rate 20", 0, 20.0f},
      {"Rate 0.01", 0, 0.01f},  {"Type 2", 2, 2.0f},
      {"Type NaN", 2, nan},     {"Depth 100 again and again", 1, 100.0f},
  };
  for (const size_t block : {size_t{16}, size_t{64}, size_t{100}}) {
    for (const Change& k : changes) {
      SCOPED_TRACE(testing::Message() << k.name << ", blocks of " << block);
      EngineBesideModel m(48000.0f, {1.0f, 100.0f, 1.0f});
      const std::vector<float> x = noise(12000, 23);
      std::vector<float> y(x.size());
      std::vector<float> expected(x.size());
      for (size_t i = 0, b = 0; i < x.size(); i += block, ++b) {
        if (b == 20 || (b > 20 && b % 7 == 0 && k.index == 1 && k.value == 100.0f)) {
          m.set(k.index, k.value);
        }
        m.process(x.data() + i, y.data() + i, expected.data() + i, std::min(block, x.size() - i));
      }
      for (size_t j = 0; j < x.size(); ++j) ASSERT_EQ(bitsOf(y[j]), bitsOf(expected[j])) << j;
    }
  }
}

}  // namespace

// Bad input through the engine: NaN, infinities and huge samples pass
// through and are gone.  The delay line never keeps a non-finite value, and
// from one delay-line length after the last bad sample on the output is
// finite again, on every path of the block loop and for both Types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/engine.h"

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The bad stretch of an input: `count` samples of `value`, with alternating
// signs when `alternate` is set (neighbouring samples of opposite sign make
// the interpolating reads and the feedback sum overflow).
struct BadValue {
  const char* name;
  float value;
  size_t count;
  bool alternate;
};

const BadValue badValues[] = {
    {"one NaN", nan, 1, false},
    {"one +inf", inf, 1, false},
    {"one -inf", -inf, 1, false},
    {"NaN longer than the delay line", nan, 700, false},
    {"overflowing burst", 3e38f, 200, true},
    {"huge constant burst", 3.4e38f, 200, false},
};

// Which loop runs the blocks: the four-lane loop (settled gains, blocks of
// 64), the one-sample block loop (blocks below 8), or the per-sample steps
// (a negative Rate, which no block loop takes).
struct Path {
  const char* name;
  float rate;
  size_t block;
};

const Path paths[] = {
    {"four lanes", 1.0f, 64},
    {"one sample at a time", 20.0f, 5},
    {"per-sample steps", -3.0f, 64},
};

TEST(EngineBadInput, IsGoneOneDelayLineLengthAfterTheLastBadSample) {
  constexpr size_t total = 12000;
  constexpr size_t first_bad = 3001;
  std::mt19937 gen(21);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> clean(total);
  for (float& v : clean) v = dist(gen);

  for (const Path& path : paths) {
    for (float type : {1.0f, 2.0f}) {
      for (const BadValue& bad : badValues) {
        SCOPED_TRACE(testing::Message() << path.name << ", Type " << type << ", " << bad.name);
        Engine e;
        engineInit(&e);
        engineSetParameter(&e, engineParamRate, path.rate);
        engineSetParameter(&e, engineParamDepth, 100.0f);
        engineSetParameter(&e, engineParamType, type);
        engineSetSampleRate(&e, 48000.0f);
        std::vector<float> memory(engineMemReq(&e) / sizeof(float));
        engineMemSet(&e, memory.data());
        engineReset(&e);

        std::vector<float> x = clean;
        for (size_t k = 0; k < bad.count; ++k) {
          x[first_bad + k] = bad.alternate && (k % 2u) ? -bad.value : bad.value;
        }
        const size_t last_bad = first_bad + bad.count - 1u;
        const size_t finite_from = last_bad + memory.size();

        std::vector<float> y(total);
        for (size_t i = 0; i < total; i += path.block) {
          const size_t n = std::min(path.block, total - i);
          engineProcess(&e, x.data() + i, y.data() + i, n);
          for (size_t k = 0; k < memory.size(); ++k) {
            ASSERT_TRUE(std::isfinite(memory[k])) << "slot " << k << " after sample " << i + n;
          }
        }
        for (size_t i = finite_from; i < total; ++i) ASSERT_TRUE(std::isfinite(y[i])) << i;
        // The chorus goes on: the output still follows the input.
        float energy = 0.0f;
        for (size_t i = total - 1000; i < total; ++i) energy += y[i] * y[i];
        EXPECT_GT(energy, 100.0f);
      }
    }
  }
}

}  // namespace

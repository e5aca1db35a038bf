/*
 * Checks the length of the delay line, its circular writes and its interpolated reads, comparing
 * floats by their bits so that a last-bit difference fails. The fixture's setup starts each of its
 * tests with write index 0 and every slot at 0.5. Tests then write samples or poke slots directly,
 * and read back by whole delay plus fraction.
 */
#include "dsp/delay_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bits.h"

namespace {

using vdtest::bitsOf;
using vdtest::opaque;

constexpr float maxDelay = vd_float_from_bits(0x3C23D70Au);  // 0.01 s

TEST(DelayLine, LengthFromSampleRate) {
  struct Case {
    float sample_rate;
    uint64_t len;
  };
  // At 44100 Hz the product 440.99999 rounds to exactly 441.0.
  const Case cases[] = {{44100.0f, 442u}, {48000.0f, 481u}, {96000.0f, 961u}, {192000.0f, 1921u}};
  // Each length is one more than the delay in samples: 0.01 s at 48000 Hz is 480, hence 481.
  for (const Case& k : cases) {
    vd_delay_line_coeffs c;
    vd_delay_line_init(&c, maxDelay);
    vd_delay_line_set_sample_rate(&c, opaque(k.sample_rate));
    EXPECT_EQ(c.len, k.len) << k.sample_rate;
    EXPECT_EQ(vd_delay_line_mem_req(&c), k.len * 4u) << k.sample_rate;
  }
}

// A line at 44.1 kHz over a buffer with a guard sample on each side, so that
// a stray write outside the line shows up.
class DelayLineTest : public ::testing::Test {
 protected:
  static constexpr float guard = -777.0f;

  void SetUp() override {
    vd_delay_line_init(&c, maxDelay);
    vd_delay_line_set_sample_rate(&c, 44100.0f);
    vd_delay_line_reset_coeffs(&c);
    // The length depends on the sample rate, so the buffer can only be sized here: 442 slots plus
    // two guards.
    memory.assign(c.len + 2, guard);
    vd_delay_line_mem_set(&s, memory.data() + 1);
    vd_delay_line_reset_state(&c, &s, 0.5f);
  }

  void TearDown() override {
    EXPECT_EQ(bitsOf(memory.front()), bitsOf(guard));
    EXPECT_EQ(bitsOf(memory.back()), bitsOf(guard));
  }

  float read(uint64_t d, float f) const { return vd_delay_line_read(&c, &s, d, opaque(f)); }

  vd_delay_line_coeffs c;
  vd_delay_line_state s;
  std::vector<float> memory;
};

TEST_F(DelayLineTest, ResetFillsEveryReadWithTheInitialValue) {
  EXPECT_EQ(s.idx, 0u);
  EXPECT_EQ(c.delay_int, 0u);
  EXPECT_EQ(bitsOf(c.delay_frac), bitsOf(0.0f));
  EXPECT_FALSE(c.delay_changed);
  // The bound includes c.len itself, a full turn back to the newest slot.
  for (uint64_t d = 0; d <= c.len; ++d) EXPECT_EQ(bitsOf(read(d, 0.5f)), bitsOf(0.5f)) << d;
}

TEST_F(DelayLineTest, OlderSlotsKeepTheInitialValueAfterSomeWrites) {
  const uint64_t k = 10;
  for (uint64_t i = 1; i <= k; ++i) vd_delay_line_write(&c, &s, static_cast<float>(i));
  for (uint64_t d = 0; d < k; ++d) {
    EXPECT_EQ(bitsOf(read(d, 0.0f)), bitsOf(static_cast<float>(k - d))) << d;
  }
  // Delay 10 steps back from index 10 to slot 0, which no write has reached yet.
  for (uint64_t d = k; d < c.len; ++d) EXPECT_EQ(bitsOf(read(d, 0.0f)), bitsOf(0.5f)) << d;
}

TEST_F(DelayLineTest, FirstWriteGoesToSlotOne) {
  // The index advances before the store, so slot 0 is filled last in the first pass.
  vd_delay_line_write(&c, &s, 3.0f);
  EXPECT_EQ(s.idx, 1u);
  EXPECT_EQ(bitsOf(s.buf[1]), bitsOf(3.0f));
}

TEST_F(DelayLineTest, ReadAtSlotZeroTakesItsNeighbourFromTheEnd) {
  s.buf[0] = 1.0f;
  s.buf[c.len - 1] = 3.0f;
  // Index 0 has its older neighbour in the last slot, giving 1 + 2 * 0.25 = 1.5.
  EXPECT_EQ(bitsOf(read(0, 0.25f)), bitsOf(1.0f + (3.0f - 1.0f) * 0.25f));
}

TEST_F(DelayLineTest, InterpolatesBetweenTwoNeighbours) {
  vd_delay_line_write(&c, &s, 1.0f);
  vd_delay_line_write(&c, &s, 2.0f);
  vd_delay_line_write(&c, &s, 4.0f);
  struct Case {
    uint64_t d;
    float f;
    float expected;
  };
  // Delay 2 with fraction 0.5 lies between the first write, 1, and the initial 0.5, giving 0.75.
  const Case cases[] = {
      {0, 0.0f, 4.0f}, {0, 0.5f, 3.0f}, {1, 0.25f, 1.75f}, {2, 0.5f, 0.75f}, {3, 0.0f, 0.5f},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(bitsOf(read(k.d, k.f)), bitsOf(k.expected)) << k.d << " " << k.f;
  }
}

TEST_F(DelayLineTest, WrapsAroundAndDelayOfLenIsTheLatestWrite) {
  // With 442 slots this makes 447 writes, so the last lands in slot 447 - 442 = 5.
  for (uint64_t i = 1; i <= c.len + 5; ++i) vd_delay_line_write(&c, &s, static_cast<float>(i));
  EXPECT_EQ(s.idx, 5u);
  const float latest = static_cast<float>(c.len + 5);
  EXPECT_EQ(bitsOf(read(0, 0.0f)), bitsOf(latest));
  EXPECT_EQ(bitsOf(read(c.len, 0.0f)), bitsOf(latest));
  // The oldest sample, the one the next write overwrites.
  EXPECT_EQ(bitsOf(read(c.len - 1, 0.0f)), bitsOf(6.0f));
}

}  // namespace

#include "dsp/comb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "bits.h"

namespace {

using vdtest::bits;
using vdtest::bitsOf;
using vdtest::opaque;

constexpr float maxDelay = vd_float_from_bits(0x3C23D70Au);  // 0.01 s
constexpr float delay5ms = vd_float_from_bits(0x3BA3D70Au);  // 0.005 s

// A comb filter with its own delay memory, set up in life-cycle order.
struct Comb {
  vd_comb_coeffs c;
  vd_comb_state s;
  std::vector<float> memory;

  explicit Comb(float sample_rate) {
    vd_comb_init(&c, maxDelay);
    vd_comb_set_sample_rate(&c, opaque(sample_rate));
    memory.assign(vd_comb_mem_req(&c) / sizeof(float), -1.0f);
  }

  void reset(float x0 = 0.0f) {
    vd_comb_mem_set(&s, memory.data());
    vd_comb_reset_coeffs(&c);
    vd_comb_reset_state(&c, &s, x0);
  }

  float step(float x) {
    vd_comb_update_coeffs_ctrl(&c);
    vd_comb_update_coeffs_audio(&c);
    return vd_comb_process_sample(&c, &s, x);
  }
};

TEST(Comb, InitIsAPassThroughWithZeroDelays) {
  Comb k(48000.0f);
  EXPECT_EQ(bitsOf(k.c.blend.gain), bitsOf(1.0f));
  EXPECT_EQ(bitsOf(k.c.feedforward.gain), bits(0u));
  EXPECT_EQ(bitsOf(k.c.feedback.gain), bits(0u));
  EXPECT_EQ(bitsOf(k.c.delay_ff), bits(0u));
  EXPECT_EQ(bitsOf(k.c.delay_fb), bits(0u));
  EXPECT_EQ(bitsOf(k.c.delay_smoother.cutoff_up), bits(0x404BB7DDu));
  EXPECT_EQ(bitsOf(k.c.delay_smoother.sticky_thresh), bitsOf(1e-6f));
  // The delay smoother's coefficients come with the sample rate.
  EXPECT_EQ(k.c.delay_smoother.changed, 0);
  EXPECT_EQ(bitsOf(k.c.delay_smoother.sticky_thresh_sq), bits(0x2B8CBCCCu));
  k.reset();
  // (-0 comes out as +0: v = 0 x 0 + x adds +0 to it.)
  for (float x : {0.25f, -1.0f, 0.125f, 3.0f, 0.0f})
    EXPECT_EQ(bitsOf(k.step(opaque(x))), bitsOf(x));
}

TEST(Comb, ForcedSplitOfTheDelays) {
  struct Case {
    float sample_rate;
    float delay_ff;
    float delay_fb;
    uint64_t ff_int;
    float ff_frac;
    uint64_t fb_int;
    float fb_frac;
  };
  const Case cases[] = {
      {44100.0f, delay5ms, delay5ms, 220u, 0.5f, 219u, 0.5f},  // 220.5 samples
      {48000.0f, delay5ms, delay5ms, 240u, 0.0f, 239u, 0.0f},
      // 65536 Hz makes k / 65536 s exactly k samples.
      {65536.0f, 0.0f, 1.0f / 65536.0f, 0u, 0.0f, 0u, 0.0f},  // fb of one sample
      {65536.0f, -0.001f, 0.5f / 65536.0f, 0u, 0.0f, 0u, 0.0f},
      {65536.0f, 2.25f / 65536.0f, 3.75f / 65536.0f, 2u, 0.25f, 2u, 0.75f},
      {48000.0f, 0.02f, 0.02f, 481u, 0.0f, 481u, 0.0f},  // clamped to len
      {48000.0f, 1e30f, 1e30f, 481u, 0.0f, 481u, 0.0f},
      // The smoother's first step from infinity to infinity is NaN, a delay of 0.
      {48000.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0u,
       0.0f, 0u, 0.0f},
      {48000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
       0u, 0.0f, 0u, 0.0f},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message()
                 << t.sample_rate << " ff " << t.delay_ff << " fb " << t.delay_fb);
    Comb k(t.sample_rate);
    vd_comb_set_delay_ff(&k.c, opaque(t.delay_ff));
    vd_comb_set_delay_fb(&k.c, opaque(t.delay_fb));
    k.reset();
    EXPECT_EQ(k.c.ff_int, t.ff_int);
    EXPECT_EQ(bitsOf(k.c.ff_frac), bitsOf(t.ff_frac));
    EXPECT_EQ(k.c.fb_int, t.fb_int);
    EXPECT_EQ(bitsOf(k.c.fb_frac), bitsOf(t.fb_frac));
  }
}

TEST(Comb, ResetStateFillsWithSteadyStateContent) {
  struct Case {
    float feedback;
    float x0;
    float fill;
  };
  const Case cases[] = {
      {0.5f, 1.0f, 2.0f}, {1.0f, 1.0f, 0.0f},     {-1.0f, 1.0f, 0.0f},
      {0.0f, 0.0f, 0.0f}, {-0.7071f, 0.0f, 0.0f},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.feedback);
    Comb k(48000.0f);
    vd_comb_set_feedback(&k.c, opaque(t.feedback));
    k.reset(t.x0);
    EXPECT_EQ(k.s.delay_line_state.idx, 0u);
    for (float v : k.memory) ASSERT_EQ(bitsOf(v), bitsOf(t.fill));
  }
}

TEST(Comb, DelayOnTargetLeavesTheSplitUntouched) {
  Comb k(48000.0f);
  vd_comb_set_delay_ff(&k.c, delay5ms);
  vd_comb_set_delay_fb(&k.c, delay5ms);
  k.reset();
  // Markers that only a new split would overwrite.
  k.c.ff_int = 7;
  k.c.ff_frac = 0.25f;
  k.c.fb_int = 9;
  k.c.fb_frac = 0.75f;
  for (int i = 0; i < 1000; ++i) k.step(0.0f);
  EXPECT_EQ(k.c.ff_int, 7u);
  EXPECT_EQ(bitsOf(k.c.ff_frac), bitsOf(0.25f));
  EXPECT_EQ(k.c.fb_int, 9u);
  EXPECT_EQ(bitsOf(k.c.fb_frac), bitsOf(0.75f));
}

TEST(Comb, DelayGlidesAndSnapsOntoItsTarget) {
  Comb k(48000.0f);
  vd_comb_set_delay_ff(&k.c, delay5ms);
  k.reset();
  vd_comb_set_delay_ff(&k.c, opaque(0.006f));
  const float c = k.c.delay_smoother.coeff_up;
  float expected = delay5ms;
  int steps = 0;
  while (!(k.c.delay_ff_state.y == 0.006f) && steps < 100000) {
    k.step(0.0f);
    expected = (expected - 0.006f) * c + 0.006f;
    const float d = expected - 0.006f;
    if (d * d <= k.c.delay_smoother.sticky_thresh_sq) expected = 0.006f;
    ASSERT_EQ(bitsOf(k.c.delay_ff_state.y), bitsOf(expected)) << steps;
    ++steps;
  }
  EXPECT_EQ(k.c.ff_int, 288u);
  EXPECT_EQ(bitsOf(k.c.ff_frac), bitsOf(0.006f * 48000.0f - 288.0f));
  // 1 ms down to 1 us at 0.05 s: ln(1000) x 0.05 s x 48000 Hz, about 16600.
  EXPECT_GT(steps, 16000);
  EXPECT_LT(steps, 17000);
}

// v = x + g x v[n - D_fb], y = b x v + f x v[n - D_ff], with whole-sample
// delays so that the expected values are exact.
TEST(Comb, FeedbackAndFeedforwardTapsOfAnImpulse) {
  Comb k(65536.0f);
  vd_comb_set_delay_ff(&k.c, 3.0f / 65536.0f);
  vd_comb_set_delay_fb(&k.c, 5.0f / 65536.0f);
  vd_comb_set_blend(&k.c, 0.5f);
  vd_comb_set_feedforward(&k.c, 0.25f);
  vd_comb_set_feedback(&k.c, -0.5f);
  k.reset();
  ASSERT_EQ(k.c.ff_int, 3u);
  ASSERT_EQ(k.c.fb_int, 4u);
  std::vector<float> v(40, 0.0f);
  for (size_t n = 0; n < v.size(); ++n) {
    const float x = n == 0 ? 1.0f : 0.0f;
    v[n] = x + (n >= 5 ? -0.5f * v[n - 5] : 0.0f);
    const float expected = (n >= 3 ? v[n - 3] : 0.0f) * 0.25f + 0.5f * v[n];
    ASSERT_EQ(bitsOf(k.step(x)), bitsOf(expected)) << n;
  }
}

TEST(Comb, GainsGlideFromTheirResetValues) {
  Comb k(44100.0f);
  k.reset();
  vd_comb_set_blend(&k.c, opaque(0.0f));
  const float y = k.step(1.0f);
  EXPECT_EQ(bitsOf(y), bits(0x3F7FE24Au)) << "blend moved one step from 1 toward 0";
}

TEST(Comb, DelayAtLenReadsTheMostRecentWrite) {
  Comb k(48000.0f);
  vd_comb_set_delay_ff(&k.c, 1.0f);  // far beyond the buffer
  vd_comb_set_delay_fb(&k.c, 1.0f);
  vd_comb_set_blend(&k.c, 0.0f);
  vd_comb_set_feedforward(&k.c, 1.0f);
  vd_comb_set_feedback(&k.c, 0.5f);
  k.reset();
  ASSERT_EQ(k.c.ff_int, 481u);
  ASSERT_EQ(k.c.fb_int, 481u);
  // The feedback read sees the previous v, the feedforward read the current.
  float v_prev = 0.0f;
  for (float x : {1.0f, 0.0f, 0.0f, 2.0f}) {
    const float v = v_prev * 0.5f + x;
    EXPECT_EQ(bitsOf(k.step(x)), bitsOf(v));
    v_prev = v;
  }
}

}  // namespace

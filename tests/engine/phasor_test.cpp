#include "dsp/phasor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "bits.h"

namespace {

using vdtest::bits;
using vdtest::bitsOf;
using vdtest::opaque;

struct Phasor {
  vd_phasor_coeffs c;
  vd_phasor_state s;

  Phasor(float sample_rate, float frequency) {
    vd_phasor_init(&c);
    vd_phasor_set_frequency(&c, opaque(frequency));
    vd_phasor_set_sample_rate(&c, opaque(sample_rate));
    vd_phasor_reset_coeffs(&c);
    vd_phasor_reset_state(&c, &s, 0.0f);
  }

  float run(int samples) {
    vd_phasor_update_coeffs_ctrl(&c);
    for (int i = 0; i < samples; ++i) vd_phasor_process_sample(&c, &s);
    return s.phase;
  }
};

TEST(Phasor, InitValues) {
  vd_phasor_coeffs c;
  vd_phasor_init(&c);
  EXPECT_EQ(bitsOf(c.frequency), bitsOf(1.0f));
  EXPECT_EQ(bitsOf(c.inc_min), bitsOf(-std::numeric_limits<float>::infinity()));
  EXPECT_EQ(bitsOf(c.inc_max), bitsOf(std::numeric_limits<float>::infinity()));
  EXPECT_EQ(bitsOf(c.inc_smoother.cutoff_up), bitsOf(std::numeric_limits<float>::infinity()));
}

TEST(Phasor, IncrementAndFirstPhase) {
  Phasor p(44100.0f, 1.0f);
  EXPECT_EQ(bitsOf(p.c.inc_target), bits(0x37BE37C6u));  // 2.2675737e-05
  EXPECT_EQ(bitsOf(p.c.inc_smoother_state.y), bits(0x37BE37C6u));
  EXPECT_EQ(bitsOf(p.c.inc_smoother.coeff_up), bits(0u));
  vd_phasor_update_coeffs_ctrl(&p.c);
  EXPECT_EQ(bitsOf(vd_phasor_process_sample(&p.c, &p.s)), bits(0x37BE37C6u))
      << "the first sample after a reset to phase 0 returns the increment";
}

TEST(Phasor, OneSecondAccumulatesRoundingLoss) {
  Phasor p(44100.0f, 1.0f);
  const float phase = p.run(44100);
  EXPECT_EQ(bitsOf(phase), bitsOf(0.9994809f));
}

TEST(Phasor, WrapsIntoUnitInterval) {
  Phasor p(48000.0f, 20.0f);
  vd_phasor_update_coeffs_ctrl(&p.c);
  float prev = 0.0f;
  int wraps = 0;
  for (int i = 0; i < 48000; ++i) {
    const float phase = vd_phasor_process_sample(&p.c, &p.s);
    ASSERT_GE(phase, 0.0f);
    ASSERT_LT(phase, 1.0f);
    if (phase < prev) ++wraps;
    prev = phase;
  }
  EXPECT_GE(wraps, 19);
  EXPECT_LE(wraps, 20);
}

TEST(Phasor, TinyIncrementsStandStill) {
  struct Case {
    float sample_rate;
    float frequency;
    bool moves;
  };
  const Case cases[] = {
      {192000.0f, 0.01f, false},  // 5.2e-8 per sample
      {166667.0f, 0.01f, false},
      {166000.0f, 0.01f, true},
      {48000.0f, 0.01f, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sample_rate);
    Phasor p(k.sample_rate, k.frequency);
    const float phase = p.run(1000);
    if (k.moves) {
      EXPECT_GT(phase, 0.0f);
    } else {
      EXPECT_EQ(bitsOf(phase), bits(0u));
    }
  }
}

TEST(Phasor, NewFrequencyReachesTargetAtControlUpdateOnly) {
  Phasor p(48000.0f, 1.0f);
  const float inc_1hz = p.c.inc_target;
  p.run(100);
  vd_phasor_set_frequency(&p.c, opaque(2.0f));
  EXPECT_EQ(bitsOf(p.c.inc_target), bitsOf(inc_1hz));
  const float before = p.s.phase;
  vd_phasor_update_coeffs_ctrl(&p.c);
  EXPECT_EQ(bitsOf(p.c.inc_target), bitsOf(p.c.period * 2.0f));
  EXPECT_EQ(bitsOf(p.c.frequency_prev), bitsOf(2.0f));
  // No glide: the very next sample uses the new increment.
  const float q = before + p.c.inc_target;
  EXPECT_EQ(bitsOf(vd_phasor_process_sample(&p.c, &p.s)), bitsOf(q - vd_floor(q)));
}

TEST(Phasor, SameFrequencyAgainLeavesTargetAlone) {
  Phasor p(48000.0f, 1.0f);
  p.c.inc_target = 0.125f;  // marker: only a recomputation would overwrite it
  vd_phasor_set_frequency(&p.c, opaque(1.0f));
  vd_phasor_update_coeffs_ctrl(&p.c);
  EXPECT_EQ(bitsOf(p.c.inc_target), bitsOf(0.125f));
}

TEST(Phasor, NaNFrequencyCountsAsChangeAndKeepsPhaseNaN) {
  Phasor p(48000.0f, 1.0f);
  vd_phasor_set_frequency(&p.c, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(p.run(1)));
  vd_phasor_set_frequency(&p.c, opaque(1.0f));
  EXPECT_TRUE(std::isnan(p.run(10))) << "the phase stays NaN until the next reset";
  vd_phasor_reset_coeffs(&p.c);
  vd_phasor_reset_state(&p.c, &p.s, 0.0f);
  EXPECT_FALSE(std::isnan(p.run(10)));
}

TEST(Phasor, LimitsApplyBeforeTheSmallIncrementTest) {
  Phasor p(48000.0f, 1.0f);
  p.c.inc_max = 0.25f;
  p.c.inc_min = -0.25f;
  struct Case {
    float inc;
    uint32_t expected;
  };
  const Case cases[] = {
      {0.5f, bitsOf(0.25f).value},
      {-0.5f, bitsOf(-0.25f).value},
      {5.9e-8f, 0u},
      {-5.9e-8f, 0u},
      {6.1e-8f, bitsOf(6.1e-8f).value},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(bitsOf(vd_phasor_limit_inc(&p.c, opaque(k.inc))), bits(k.expected)) << k.inc;
  }
}

}  // namespace

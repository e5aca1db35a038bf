/*
 * Checks the phase accumulator and, on x86-64, the eight-lane loop that must reproduce it bit for
 * bit. A phasor turns a frequency into an increment at the control update and adds it once per
 * sample, keeping the fractional part as the phase. The tests follow that path through rounding
 * loss, wrapping, tiny or limited increments and NaN. The lane test then runs the block loop
 * beside the scalar step from the same starting phase.
 */
#include "dsp/phasor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "bits.h"
#if defined(__x86_64__) && !defined(VD_CHORUS_PER_SAMPLE_ONLY)
#include "dsp/chorus_block_x8.h"
#endif

namespace {

using vdtest::bits;
using vdtest::bitsOf;
using vdtest::opaque;

// Bundles coefficients and state, already reset to phase 0. The increment's smoother starts on its
// target, so no glide precedes the first sample.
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

  // Runs one block: a single control update, then the samples. A frequency set beforehand
  // therefore counts from the first sample; the result is the last phase.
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
  // Infinite limits clamp nothing until a test narrows them.
  EXPECT_EQ(bitsOf(c.inc_min), bitsOf(-std::numeric_limits<float>::infinity()));
  EXPECT_EQ(bitsOf(c.inc_max), bitsOf(std::numeric_limits<float>::infinity()));
  // An infinite cutoff gives the increment's smoother a coefficient of 0, so a new increment is
  // reached in one step.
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
  // Exact arithmetic would come to a full cycle after 44100 steps. Each sum is rounded to a float,
  // and the losses add up to about 0.00052.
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
    // The increment is positive, so a phase below the previous one can only come from a wrap.
    if (phase < prev) ++wraps;
    prev = phase;
  }
  // 48000 samples at 20 Hz make 20 cycles, but rounding can push the last wrap just past the end,
  // so 19 is accepted as well.
  EXPECT_GE(wraps, 19);
  EXPECT_LE(wraps, 20);
}

TEST(Phasor, TinyIncrementsStandStill) {
  struct Case {
    float sample_rate;
    float frequency;
    bool moves;
  };
  // The limit lies near 6e-8 per sample: 0.01 / 166667 falls just under it and stands still, while
  // 0.01 / 166000 is about 6.02e-8 and moves.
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
  // The setter stores the frequency alone; the increment waits for the control update.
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
  // The update compares with the frequency it last used, so setting 1 Hz over 1 Hz triggers no
  // recomputation.
  vd_phasor_update_coeffs_ctrl(&p.c);
  EXPECT_EQ(bitsOf(p.c.inc_target), bitsOf(0.125f));
}

TEST(Phasor, NaNFrequencyCountsAsChangeAndKeepsPhaseNaN) {
  Phasor p(48000.0f, 1.0f);
  vd_phasor_set_frequency(&p.c, std::numeric_limits<float>::quiet_NaN());
  // NaN equals nothing, itself included, so the update sees a change and derives a NaN increment,
  // which the sum carries into the phase.
  EXPECT_TRUE(std::isnan(p.run(1)));
  vd_phasor_set_frequency(&p.c, opaque(1.0f));
  // Each phase is computed from the one before, so a good frequency cannot drive the NaN out.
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
  // 0.5 is cut to 0.25, while 5.9e-8 lies inside the limits but is too small and becomes 0. The
  // negative tiny case must give +0 as well, since the bits are compared.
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

#if defined(__x86_64__) && !defined(VD_CHORUS_PER_SAMPLE_ONLY)
// The eight-lane loop guesses a group's phases as multiples of one step and
// checks the guess; the guess can be wrong at a binade change, at a wrap
// and for an increment that lies half-way between two spaced values, where
// the rounding of each step depends on the phase.  Over whole cycles the
// phases must be the steps one after the other.
struct LanePhaseRun {
  uint64_t groups;
  // Counts lanes, not groups, so one bad group can add up to eight.
  uint64_t mismatches;
};

// The attribute enables AVX2 for this function alone, so a caller must first make sure the
// processor has it.
__attribute__((target("avx2"))) LanePhaseRun lanePhasesAgainstSteps(float phase0, float inc,
                                                                    uint64_t max_groups) {
  vd_chorus_block blk{};
  blk.phase = phase0;
  blk.inc = inc;
  vd_chorus_x8_loop l = vd_chorus_x8_begin(&blk);
  // The scalar phase is never corrected from the lanes, so an error the loop carries forward keeps
  // showing up.
  float phase = phase0;
  LanePhaseRun run{0, 0};
  // Two cycles, so that the binades after a wrap are crossed once more (an
  // increment of 0 takes max_groups).
  const double cycles = 2.0 + static_cast<double>(phase0);
  // 1 Hz at 48 kHz needs 96000 steps, or about 12002 groups with the two spare ones. An increment
  // of 0 gives infinity here, which the comparison below keeps away from the integer conversion.
  const double whole = cycles / static_cast<double>(inc) / 8.0 + 2.0;
  const uint64_t groups =
      whole < static_cast<double>(max_groups) ? static_cast<uint64_t>(whole) : max_groups;
  for (; run.groups < groups; ++run.groups) {
    const vd_float8 lanes = vd_chorus_x8_phases(&l);
    for (int k = 0; k < 8; ++k) {
      phase = vd_chorus_block_phase(phase, inc);
      if (bitsOf(lanes[k]) != bitsOf(phase)) ++run.mismatches;
    }
  }
  return run;
}

TEST(Phasor, EightLanePhasesAreTheStepsOneAfterTheOther) {
  // This has to come before the first call, because AVX2 instructions on a processor without them
  // end the process.
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  struct LaneCase {
    const char* what;
    float phase0;
    float inc;
  };
  const LaneCase cases[] = {
      {"1 Hz at 48 kHz", 0.0f, 1.0f / 48000.0f},
      {"0.01 Hz at 192 kHz", 0.0f, 0.01f / 192000.0f},
      {"20 Hz at 8 kHz", 0.0f, 20.0f / 8000.0f},
      {"7.3 Hz at 44.1 kHz, from near 1", 0.9999f, 7.3f / 44100.0f},
      // 1.5 spacings of [0.5, 1) and 2.5 spacings of [0.25, 0.5): each step
      // there rounds up or down by the phase's last bit.
      {"half-way in [0.5, 1)", 0.5f, 0x1.8p-24f},
      {"half-way in [0.25, 0.5)", 0.25f, 0x1.4p-24f},
      {"the smallest increment that moves", 0.999f, 6.0e-8f},
      {"a quarter", 0.0f, 0.25f},
      {"just below 1", 0.0f, 0x1.fffffep-1f},
      {"zero", 0.3f, 0.0f},
  };
  for (const LaneCase& c : cases) {
    const LanePhaseRun run = lanePhasesAgainstSteps(c.phase0, c.inc, 1000000);
    EXPECT_EQ(run.mismatches, 0u) << c.what << " over " << run.groups << " groups";
  }
}
#endif

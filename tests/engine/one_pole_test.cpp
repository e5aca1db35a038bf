/*
 * Pins the one-pole smoother and the smoothed gain built on it to exact float bit patterns, so a
 * result one unit in the last place off already fails. A test usually gets coefficients from
 * makeSmoother, resets a state against them and takes one plain or sticky step. The tests of the
 * control-rate update instead change a field or call a setter and then look at the changed mask
 * and the derived coefficients. Order matters throughout: setters only mark work, and a reset or a
 * control update has to follow before the coefficients reflect them.
 */
#include "dsp/one_pole.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "bits.h"

namespace {

using vdtest::bits;
using vdtest::bitsOf;
using vdtest::opaque;

constexpr float inf = std::numeric_limits<float>::infinity();

// A smoother set up the way its owners set it up: init, time constant,
// sticky threshold, sample rate, reset of coefficients and state.
vd_one_pole_coeffs makeSmoother(float tau, float thresh, float sample_rate) {
  vd_one_pole_coeffs c;
  vd_one_pole_init(&c);
  vd_one_pole_set_tau(&c, opaque(tau));
  vd_one_pole_set_sticky_thresh(&c, opaque(thresh));
  vd_one_pole_set_sample_rate(&c, opaque(sample_rate));
  // The reset comes last because the coefficients combine the time constant with the sample rate.
  // It also leaves changed at 0, which the update tests below start from.
  vd_one_pole_reset_coeffs(&c);
  return c;
}

TEST(OnePole, InitMarksEverythingChanged) {
  vd_one_pole_coeffs c;
  vd_one_pole_init(&c);
  // -1 has all bits set, so whichever bit an update tests counts as changed.
  EXPECT_EQ(c.changed, -1);
  EXPECT_EQ(c.sticky_mode, 0);
  EXPECT_EQ(bitsOf(c.cutoff_up), bitsOf(inf));
  EXPECT_EQ(bitsOf(c.cutoff_down), bitsOf(inf));
  EXPECT_EQ(bitsOf(c.sticky_thresh), bits(0u));
}

// For 0.05 s the cutoff is 0.159155 / 0.05, about 3.1831, and the coefficient is 7018.73 /
// (7018.73 + 3.18), about 0.99955. A time constant of 0 gives an infinite cutoff and a coefficient
// of 0.
TEST(OnePole, CoefficientsOfTheSystemsInstances) {
  struct Case {
    const char* name;
    float tau;
    float thresh;
    float sample_rate;
    uint32_t cutoff;
    uint32_t coeff;
    uint32_t thresh_sq;
  };
  const Case cases[] = {
      {"0.05 s smoother at 44.1 kHz", 0.05f, 0.0f, 44100.0f, 0x404BB7DDu, 0x3F7FE24Au, 0u},
      {"sticky delay smoother", 0.05f, 1e-6f, 44100.0f, 0x404BB7DDu, 0x3F7FE24Au, 0x2B8CBCCCu},
      {"time constant 0", 0.0f, 0.0f, 44100.0f, 0x7F800000u, 0u, 0u},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const vd_one_pole_coeffs c = makeSmoother(k.tau, k.thresh, k.sample_rate);
    // One time constant sets both directions, so rising and falling share a cutoff and a
    // coefficient.
    EXPECT_EQ(bitsOf(c.cutoff_up), bits(k.cutoff));
    EXPECT_EQ(bitsOf(c.cutoff_down), bits(k.cutoff));
    EXPECT_EQ(bitsOf(c.coeff_up), bits(k.coeff));
    EXPECT_EQ(bitsOf(c.coeff_down), bits(k.coeff));
    EXPECT_EQ(bitsOf(c.sticky_thresh_sq), bits(k.thresh_sq));
    EXPECT_EQ(c.changed, 0);
  }
}

// The cutoff limit is strict: exactly 1e9 / (2 pi) still goes through the
// reciprocal, anything above gives 0.
TEST(OnePole, CutoffLimitIsStrict) {
  const float fs_over_2pi = opaque(vd_inv_2pi * 44100.0f);
  // The two patterns are neighbouring floats, 16 apart at about 1.59e8, so the pair leaves no
  // value between them where the comparison could switch.
  const float limit = vd_float_from_bits(0x4D17C830u);
  const float above = vd_float_from_bits(0x4D17C831u);
  EXPECT_EQ(bitsOf(vd_one_pole_coeff(fs_over_2pi, opaque(limit))),
            bitsOf(vd_rcp(fs_over_2pi + limit) * fs_over_2pi));
  // The equality above would also hold if both sides were 0; this rules that out.
  EXPECT_NE(bitsOf(vd_one_pole_coeff(fs_over_2pi, opaque(limit))), bits(0u));
  EXPECT_EQ(bitsOf(vd_one_pole_coeff(fs_over_2pi, opaque(above))), bits(0u));
  EXPECT_EQ(bitsOf(vd_one_pole_coeff(fs_over_2pi, opaque(inf))), bits(0u));
}

TEST(OnePole, FirstStepFromZeroTowardOne) {
  const vd_one_pole_coeffs c = makeSmoother(0.05f, 0.0f, 44100.0f);
  vd_one_pole_state s;
  vd_one_pole_reset_state(&c, &s, 0.0f);
  const float y = vd_one_pole_process_sample(&c, &s, opaque(1.0f));
  // The step is (y - x) * coeff + x, so from 0 toward 1 it gives 1 - coeff. Written-out
  // coefficient bits keep the expectation independent of the coefficient code.
  EXPECT_EQ(bitsOf(y), bitsOf(1.0f - vd_float_from_bits(0x3F7FE24Au)));  // 0.00045335
  EXPECT_EQ(bitsOf(s.y), bitsOf(y));
}

TEST(OnePole, InfiniteCutoffFollowsInputAndForgetsResetState) {
  const vd_one_pole_coeffs c = makeSmoother(0.0f, 0.0f, 48000.0f);
  vd_one_pole_state s;
  // With a coefficient of 0 the old state is multiplied away, so 123 must leave no trace even in
  // the first output.
  vd_one_pole_reset_state(&c, &s, 123.0f);
  for (float x : {0.25f, -3.5f, 1e-3f, 7.0f}) {
    EXPECT_EQ(bitsOf(vd_one_pole_process_sample(&c, &s, opaque(x))), bitsOf(x));
  }
}

TEST(OnePole, StickySnapsWithinThreshold) {
  const vd_one_pole_coeffs c = makeSmoother(0.05f, 1e-6f, 44100.0f);
  struct Case {
    const char* name;
    float from;
    float target;
    bool snaps;
  };
  // One step moves the distance d to d x 0.99954665.
  const Case cases[] = {
      {"far away", 0.0f, 0.005f, false},
      {"just inside after the step", 0.005f + 1.0004e-6f, 0.005f, true},
      {"just outside after the step", 0.005f + 1.01e-6f, 0.005f, false},
      {"on target", 0.005f, 0.005f, true},
  };
  // The snap looks at the distance after the step. 1.0004e-6 shrinks to about 0.99995e-6 and is
  // inside 1e-6; 1.01e-6 shrinks to about 1.0095e-6 and stays outside.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    vd_one_pole_state s;
    vd_one_pole_reset_state(&c, &s, opaque(k.from));
    // coeff_up serves the falling cases too, since the single time constant made both coefficients
    // equal.
    const float plain = vd_one_pole_step(c.coeff_up, k.from, k.target);
    const float y = vd_one_pole_process_sample_sticky(&c, &s, opaque(k.target));
    EXPECT_EQ(bitsOf(y), bitsOf(k.snaps ? k.target : plain));
    EXPECT_EQ(bitsOf(s.y), bitsOf(y));
  }
}

TEST(OnePole, StickyWithZeroThresholdSnapsOnlyOnExactEquality) {
  const vd_one_pole_coeffs c = makeSmoother(0.05f, 0.0f, 44100.0f);
  vd_one_pole_state s;
  // Stays one unit in the last place off target for ever: the plain step
  // rounds back to the same value, and a threshold of 0 never snaps it.
  const float target = 0.5f;
  // Floats just above 0.5 lie 2^-24 apart. 0.99955 of that distance is well over half a spacing,
  // so the sum rounds back to near.
  const float near = vd_float_from_bits(vd_float_bits(target) + 1u);
  vd_one_pole_reset_state(&c, &s, near);
  EXPECT_EQ(bitsOf(vd_one_pole_process_sample_sticky(&c, &s, opaque(target))), bitsOf(near));
  vd_one_pole_reset_state(&c, &s, target);
  EXPECT_EQ(bitsOf(vd_one_pole_process_sample_sticky(&c, &s, opaque(target))), bitsOf(target));
}

TEST(OnePole, ControlUpdateWithNothingChangedLeavesCoefficients) {
  vd_one_pole_coeffs c = makeSmoother(0.05f, 1e-6f, 44100.0f);
  const vd_one_pole_coeffs before = c;
  // Writing the fields directly bypasses the setters, so changed stays 0. Values this far off
  // would show in the derived fields if the update recomputed them.
  c.cutoff_up = 1000.0f;
  c.cutoff_down = 1000.0f;
  c.sticky_thresh = 1.0f;
  vd_one_pole_update_coeffs_ctrl(&c);
  EXPECT_EQ(bitsOf(c.coeff_up), bitsOf(before.coeff_up));
  EXPECT_EQ(bitsOf(c.coeff_down), bitsOf(before.coeff_down));
  EXPECT_EQ(bitsOf(c.sticky_thresh_sq), bitsOf(before.sticky_thresh_sq));
}

// Setters used after the reset mark what they change, and the next
// control-rate update recomputes exactly that.
TEST(OnePole, SettersMarkWhatTheNextControlUpdateRecomputes) {
  vd_one_pole_coeffs c = makeSmoother(0.05f, 1e-6f, 44100.0f);
  const float coeff_005 = c.coeff_up;

  vd_one_pole_set_sticky_thresh(&c, opaque(0.5f));
  EXPECT_EQ(c.changed, vd_one_pole_changed_sticky_thresh);
  vd_one_pole_update_coeffs_ctrl(&c);
  EXPECT_EQ(bitsOf(c.sticky_thresh_sq), bitsOf(0.25f));
  EXPECT_EQ(bitsOf(c.coeff_up), bitsOf(coeff_005));
  // The update must clear the mask, or the exact comparison after set_tau would still see the
  // threshold bit.
  EXPECT_EQ(c.changed, 0);

  vd_one_pole_set_tau(&c, opaque(0.0f));
  EXPECT_EQ(c.changed, vd_one_pole_changed_cutoff_up | vd_one_pole_changed_cutoff_down);
  vd_one_pole_update_coeffs_ctrl(&c);
  EXPECT_EQ(bitsOf(c.coeff_up), bits(0u));
  EXPECT_EQ(bitsOf(c.coeff_down), bits(0u));
  // The squared threshold survives a cutoff change, which shows that the two kinds of work stay
  // separate.
  EXPECT_EQ(bitsOf(c.sticky_thresh_sq), bitsOf(0.25f));
  EXPECT_EQ(c.changed, 0);
}

TEST(SmoothGain, ResetJumpsToTargetThenGlides) {
  vd_smooth_gain_coeffs g;
  vd_smooth_gain_init(&g);
  vd_smooth_gain_set_gain(&g, 0.0f);
  vd_smooth_gain_set_sample_rate(&g, opaque(44100.0f));
  vd_smooth_gain_reset(&g);
  EXPECT_EQ(bitsOf(vd_smooth_gain_get(&g)), bits(0u));
  // No time constant is set in this test, so this pins the one init provides: the bits are those
  // of 0.05 s at 44.1 kHz.
  EXPECT_EQ(bitsOf(g.smoother.coeff_up), bits(0x3F7FE24Au));

  vd_smooth_gain_set_gain(&g, opaque(1.0f));
  EXPECT_EQ(bitsOf(vd_smooth_gain_get(&g)), bits(0u)) << "a new target alone changes nothing";
  // The control update takes over the new target and the audio update then makes one step, so the
  // gain moves from 0 to about 0.00045.
  vd_smooth_gain_update_coeffs_ctrl(&g);
  vd_smooth_gain_update_coeffs_audio(&g);
  EXPECT_EQ(bitsOf(vd_smooth_gain_get(&g)), bitsOf(1.0f - vd_float_from_bits(0x3F7FE24Au)));
}

}  // namespace

/*
 * Checks the chorus coefficients and per-sample processing against exact bit patterns, and block
 * processing against single steps. A small fixture performs the life-cycle calls in their required
 * order, so the tests start from a reset chorus, apart from the one that looks at the values right
 * after init. The per-sample reference runs one control-rate update per block, then one audio-rate
 * update before each sample is processed. Block processing must give the same bits from the same
 * starting state, so those tests drive two identical instances in parallel.
 */
#include "dsp/chorus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bits.h"

namespace {

using vdtest::bits;
using vdtest::bitsOf;
using vdtest::opaque;

constexpr float maxDelay = vd_float_from_bits(0x3C23D70Au);  // 0.01 s
// Depth 100 % in seconds: 100 x 4.0000003e-5 = 0.0040000002.
constexpr float maxAmount = 100.0f * vd_float_from_bits(0x3827C5ADu);

// A chorus together with the delay memory its state works on. The vector must not be resized or
// freed while the state is in use, because the state is handed the address of its data.
struct Chorus {
  vd_chorus_coeffs c;
  vd_chorus_state s;
  std::vector<float> memory;

  Chorus(float sample_rate, float rate, float amount) {
    vd_chorus_init(&c, maxDelay);
    vd_chorus_set_rate(&c, opaque(rate));
    vd_chorus_set_amount(&c, opaque(amount));
    vd_chorus_set_sample_rate(&c, opaque(sample_rate));
    // The memory request comes after the sample rate is set, since the buffer length depends on
    // it: 0.01 s at 48000 Hz needs at least 480 samples.
    memory.assign(vd_chorus_mem_req(&c) / sizeof(float), 0.0f);
    vd_chorus_mem_set(&s, memory.data());
    // Coefficients are reset before the state, which is filled from them.
    vd_chorus_reset_coeffs(&c);
    vd_chorus_reset_state(&c, &s, 0.0f);
  }
};

TEST(Chorus, InitValues) {
  vd_chorus_coeffs c;
  vd_chorus_init(&c, maxDelay);
  EXPECT_EQ(bitsOf(c.phasor.frequency), bitsOf(1.0f));
  EXPECT_EQ(bitsOf(c.comb.delay_line.max_delay), bits(0x3C23D70Au));
  EXPECT_EQ(bitsOf(c.delay), bits(0x3BA3D70Au));
  EXPECT_EQ(bitsOf(c.comb.delay_fb), bits(0x3BA3D70Au));
  // The centre delay already stands at half the maximum, but the feedforward target stays 0 until
  // a reset computes it.
  EXPECT_EQ(bitsOf(c.comb.delay_ff), bits(0u));
  EXPECT_EQ(bitsOf(c.amount), bits(0u));
  EXPECT_EQ(bitsOf(c.comb.blend.gain), bitsOf(1.0f));
  EXPECT_EQ(bitsOf(c.comb.feedforward.gain), bits(0u));
  EXPECT_EQ(bitsOf(c.comb.feedback.gain), bits(0u));
  EXPECT_EQ(bitsOf(c.comb.blend.smoother.cutoff_up), bits(0x404BB7DDu));
  EXPECT_EQ(bitsOf(c.comb.delay_smoother.sticky_thresh), bitsOf(1e-6f));
}

TEST(Chorus, ResetPutsBothDelaysOnTheCentre) {
  Chorus k(44100.0f, 1.0f, maxAmount);
  EXPECT_EQ(bitsOf(k.c.phasor_state.phase), bits(0u));
  EXPECT_EQ(bitsOf(k.c.comb.delay_ff), bits(0x3BA3D70Au));
  // 0.005 s x 44100 Hz = 220.5 samples, split into 220 and 0.5. The feedback tap reads before the
  // current sample is written, so its whole part is one less, 219.
  EXPECT_EQ(k.c.comb.ff_int, 220u);
  EXPECT_EQ(bitsOf(k.c.comb.ff_frac), bitsOf(0.5f));
  EXPECT_EQ(k.c.comb.fb_int, 219u);
  EXPECT_EQ(bitsOf(k.c.comb.fb_frac), bitsOf(0.5f));
}

// At Depth 100 % the feedforward target swings between 1 ms and 9 ms, well
// inside the 10 ms buffer, so the clamp never acts.
TEST(Chorus, LargestAmountStaysInsideTheBuffer) {
  for (float sample_rate : {44100.0f, 48000.0f, 96000.0f}) {
    SCOPED_TRACE(sample_rate);
    Chorus k(sample_rate, 20.0f, maxAmount);
    // A tenth of a second at 20 Hz is two full modulation cycles, whatever the sample rate.
    std::vector<float> x(static_cast<size_t>(sample_rate / 10.0f), 0.25f);
    // The extremes start beyond the opposite ends of the range, so the first target replaces both.
    float lo = 1.0f;
    float hi = 0.0f;
    vd_chorus_update_coeffs_ctrl(&k.c);
    for (float xi : x) {
      vd_chorus_update_coeffs_audio(&k.c);
      vd_chorus_process_sample(&k.c, &k.s, xi);
      lo = k.c.comb.delay_ff < lo ? k.c.comb.delay_ff : lo;
      hi = k.c.comb.delay_ff > hi ? k.c.comb.delay_ff : hi;
      // The interpolating read also needs the sample after the whole part, hence the bound of len
      // - 1.
      ASSERT_LT(k.c.comb.ff_int, k.c.comb.delay_line.len - 1u);
    }
    EXPECT_GE(lo, 0.0009999997f);
    EXPECT_LE(hi, 0.0089999996f);
    EXPECT_LT(lo, 0.00101f) << "two cycles reach the trough";
    EXPECT_GT(hi, 0.00899f) << "two cycles reach the peak";
  }
}

// With no modulation the target stays bit-equal to the centre delay, so the smoother sits on its
// target and the split is never recomputed.
TEST(Chorus, ZeroAmountKeepsTheDelaySmootherIdle) {
  Chorus k(44100.0f, 5.0f, 0.0f);
  // Markers that a new split would overwrite.
  k.c.comb.ff_int = 100;
  // The markers are also real read positions during processing, so they must lie inside the buffer
  // of about 441 samples.
  k.c.comb.fb_int = 101;
  vd_chorus_update_coeffs_ctrl(&k.c);
  for (int i = 0; i < 20000; ++i) {
    vd_chorus_update_coeffs_audio(&k.c);
    ASSERT_EQ(bitsOf(k.c.comb.delay_ff), bits(0x3BA3D70Au));
    vd_chorus_process_sample(&k.c, &k.s, 1.0f);
  }
  EXPECT_EQ(k.c.comb.ff_int, 100u);
  EXPECT_EQ(k.c.comb.fb_int, 101u);
  EXPECT_EQ(bitsOf(k.c.comb.delay_ff_state.y), bits(0x3BA3D70Au));
}

TEST(Chorus, EmptyBlockRunsOnlyTheControlUpdate) {
  Chorus k(48000.0f, 1.0f, maxAmount);
  std::vector<float> x(64, 0.5f);
  std::vector<float> y(64);
  // A first block moves the phase, smoothers and write index away from their reset values, so a
  // stray reset would show up below.
  vd_chorus_process(&k.c, &k.s, x.data(), y.data(), x.size());
  const vd_chorus_coeffs before = k.c;
  const std::vector<float> buffer = k.memory;
  const uint64_t idx = k.s.comb_state.delay_line_state.idx;
  vd_chorus_set_rate(&k.c, opaque(3.0f));
  vd_chorus_process(&k.c, &k.s, nullptr, nullptr, 0);
  // The new target shows that the control update ran; the unchanged phase, smoothers, index and
  // memory show that no sample was processed.
  EXPECT_EQ(bitsOf(k.c.phasor.inc_target), bitsOf(before.phasor.period * 3.0f));
  EXPECT_EQ(bitsOf(k.c.phasor_state.phase), bitsOf(before.phasor_state.phase));
  EXPECT_EQ(bitsOf(k.c.phasor.inc_smoother_state.y), bitsOf(before.phasor.inc_smoother_state.y));
  EXPECT_EQ(bitsOf(k.c.comb.delay_ff_state.y), bitsOf(before.comb.delay_ff_state.y));
  EXPECT_EQ(bitsOf(k.c.comb.blend.smoother_state.y), bitsOf(before.comb.blend.smoother_state.y));
  EXPECT_EQ(k.s.comb_state.delay_line_state.idx, idx);
  EXPECT_EQ(k.memory, buffer);
}

TEST(Chorus, ProcessMatchesTheSampleSteps) {
  Chorus a(44100.0f, 7.0f, maxAmount);
  Chorus b(44100.0f, 7.0f, maxAmount);
  // Set after the reset, so the feedback gain glides from 0 toward -0.5 within the block and the
  // comparison covers moving gains as well.
  vd_chorus_set_feedback(&a.c, -0.5f);
  vd_chorus_set_feedback(&b.c, -0.5f);
  std::vector<float> x(3000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
  std::vector<float> y(x.size());
  vd_chorus_process(&a.c, &a.s, x.data(), y.data(), x.size());
  vd_chorus_update_coeffs_ctrl(&b.c);
  for (size_t i = 0; i < x.size(); ++i) {
    vd_chorus_update_coeffs_audio(&b.c);
    ASSERT_EQ(bitsOf(y[i]), bitsOf(vd_chorus_process_sample(&b.c, &b.s, x[i]))) << i;
  }
}

// A chorus that has settled over some blocks takes a shorter path that
// leaves out the control-rate update and the checks of a block; every setter
// must send it back through them.  Each case changes one setting between
// blocks of a settled chorus; the output must stay that of the per-sample
// steps, for blocks of one sample, of the scalar loop and of the four-lane
// loop.
TEST(Chorus, ChangesAfterASettledBlockTakeEffect) {
  struct Case {
    const char* name;
    void (*change)(vd_chorus_coeffs*);
  };
  // An amount of 0.006 s around the 0.005 s centre asks for delays from -1 ms to 11 ms, past both
  // ends of the 10 ms buffer.
  const Case cases[] = {
      {"rate", [](vd_chorus_coeffs* c) { vd_chorus_set_rate(c, opaque(3.0f)); }},
      {"amount", [](vd_chorus_coeffs* c) { vd_chorus_set_amount(c, opaque(maxAmount * 0.25f)); }},
      // Delays outside the range of the four-lane loop.
      {"wide amount", [](vd_chorus_coeffs* c) { vd_chorus_set_amount(c, opaque(0.006f)); }},
      {"blend", [](vd_chorus_coeffs* c) { vd_chorus_set_blend(c, opaque(0.25f)); }},
      {"feedforward", [](vd_chorus_coeffs* c) { vd_chorus_set_feedforward(c, opaque(0.5f)); }},
      {"feedback", [](vd_chorus_coeffs* c) { vd_chorus_set_feedback(c, opaque(-0.5f)); }},
      {"delay", [](vd_chorus_coeffs* c) { vd_chorus_set_delay(c, opaque(0.004f)); }},
      {"reset", [](vd_chorus_coeffs* c) { vd_chorus_reset_coeffs(c); }},
  };
  for (const uint64_t block : {uint64_t{1}, uint64_t{5}, uint64_t{64}}) {
    for (const Case& k : cases) {
      Chorus a(48000.0f, 1.0f, maxAmount);
      Chorus b(48000.0f, 1.0f, maxAmount);
      vd_chorus_set_feedforward(&a.c, 0.7f);
      vd_chorus_set_feedforward(&b.c, 0.7f);
      // Resetting again puts the smoothed gain straight on 0.7; otherwise it would still be
      // gliding when the change arrives.
      vd_chorus_reset_coeffs(&a.c);
      vd_chorus_reset_coeffs(&b.c);
      std::vector<float> x(16000);
      for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % 89) / 89.0f - 0.5f;
      std::vector<float> y(x.size());
      // Must be a multiple of every block size, or the change would never be applied: 640 is 640 x
      // 1, 128 x 5 and 10 x 64. The 15360 samples after it last 0.32 s, over six times the 0.05 s
      // smoothing time, so the run also covers settling again.
      const size_t change_at = 640;
      for (size_t i = 0; i < x.size(); i += block) {
        if (i == change_at) {
          k.change(&a.c);
          k.change(&b.c);
        }
        const uint64_t n = i + block <= x.size() ? block : x.size() - i;
        vd_chorus_process(&a.c, &a.s, x.data() + i, y.data() + i, n);
        // The reference takes the control update at every block start, even where the block
        // version may leave it out.
        vd_chorus_update_coeffs_ctrl(&b.c);
        for (uint64_t j = 0; j < n; ++j) {
          vd_chorus_update_coeffs_audio(&b.c);
          ASSERT_EQ(bitsOf(y[i + j]), bitsOf(vd_chorus_process_sample(&b.c, &b.s, x[i + j])))
              << k.name << ", block " << block << ", sample " << i + j;
        }
      }
    }
  }
}

}  // namespace

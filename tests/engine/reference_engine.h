// An independent, deliberately plain model of the chorus effect engine: every
// step written out in the order of the design, one float operation at a time,
// with no shortcut of any kind.  The engine under test may be organised for
// speed; its output must still equal this model's output bit for bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vdtest {

// Set parameters, call activate, then process. activate sizes the buffer and derives the
// coefficients from the sample rate, and process indexes the buffer without checking for an empty
// one. Parameters set later are picked up by the next process call.
class ReferenceEngine {
 public:
  ReferenceEngine() {
    // Oscillator.
    frequency_ = 1.0f;
    // Centre delay, gains of Type 1 are set by the parameters.
    delay_ = f32(0x3BA3D70Au);
    amount_ = 0.0f;
    gain_target_[0] = 1.0f;
    gain_target_[1] = 0.0f;
    gain_target_[2] = 0.0f;
    const float cutoff = f32(0x3E22F983u) * rcp(0.05f);
    gain_cutoff_ = cutoff;
    delay_cutoff_ = cutoff;
    delay_thresh_ = 1e-6f;
  }

  // Frequency, depth and type have indices 0 to 2; others are ignored. Types below 1.5 have no
  // feedback, gain_target_[2] being 0; the rest, NaN included, feed back with a negative gain.
  void setParameter(uint64_t index, float value) {
    if (index == 0) {
      frequency_ = value;
    } else if (index == 1) {
      amount_ = value * f32(0x3827C5ADu);
    } else if (index == 2) {
      const float level = f32(0x3F350481u);
      if (value < 1.5f) {
        gain_target_[0] = 1.0f;
        gain_target_[1] = level;
        gain_target_[2] = 0.0f;
      } else {
        gain_target_[0] = level;
        gain_target_[1] = 1.0f;
        gain_target_[2] = -level;
      }
    }
  }

  void activate(float fs) {
    fs_ = fs;
    const float fs_over_2pi = f32(0x3E22F983u) * fs;
    // The extra slot leaves room for the newest sample, so delays from 0 to len_ - 1 address
    // distinct slots.
    len_ = static_cast<uint64_t>(ceil(fs * f32(0x3C23D70Au))) + 1u;
    buf_.assign(len_, 0.0f);
    period_ = 1.0f / fs;
    gain_coeff_ = coeff(fs_over_2pi, gain_cutoff_);
    delay_coeff_ = coeff(fs_over_2pi, delay_cutoff_);
    delay_thresh_sq_ = delay_thresh_ * delay_thresh_;
    // The infinite cutoff makes this coefficient 0, so the increment jumps to its target.
    inc_coeff_ = coeff(fs_over_2pi, inf());
    // Reset.
    frequency_prev_ = frequency_;
    inc_target_ = period_ * frequency_;
    inc_y_ = inc_target_;
    phase_ = 0.0f;
    // The order of the reset matters: this needs the phase, and ff_y_ then copies the result.
    delay_ff_ = sin2pi(phase_) * amount_ + delay_;
    for (int i = 0; i < 3; ++i) gain_y_[i] = gain_target_[i];
    ff_y_ = delay_ff_;
    fb_y_ = delay_;
    // The smoother already equals its target here, so without force the early return would leave
    // the whole and fractional delays unset.
    splitFf(true);
    splitFb(true);
    const float g = gain_y_[2];
    // A comb fed with silence settles at v = g * v + 0, hence 0 / (1 - g). The gains of magnitude
    // 1 are split off, which avoids 0 / 0.
    const float fill = (g == 1.0f || g == -1.0f) ? 0.0f : 0.0f / (1.0f - g);
    for (float& v : buf_) v = fill;
    idx_ = 0;
  }

  uint64_t len() const { return len_; }

  void process(const float* x, float* y, uint64_t n) {
    // NaN never equals itself, so a NaN frequency is recomputed at each call.
    if (!(frequency_ == frequency_prev_)) {
      frequency_prev_ = frequency_;
      inc_target_ = period_ * frequency_;
    }
    for (uint64_t i = 0; i < n; ++i) {
      // Oscillator.
      inc_y_ = (inc_y_ - inc_target_) * inc_coeff_ + inc_target_;
      float inc = inc_y_;
      if (inc < -inf()) inc = -inf();
      if (inc > inf()) inc = inf();
      if (fabs(inc) < f32(0x3380D959u)) inc = 0.0f;
      const float q = phase_ + inc;
      phase_ = q - floor(q);
      const float m = sin2pi(phase_);
      delay_ff_ = m * amount_ + delay_;
      // Gains.
      for (int k = 0; k < 3; ++k) {
        gain_y_[k] = (gain_y_[k] - gain_target_[k]) * gain_coeff_ + gain_target_[k];
      }
      // Delays.
      splitFf(false);
      splitFb(false);
      // Comb.
      const float r = read(fb_int_, fb_frac_);
      const float v = r * gain_y_[2] + x[i];
      idx_ = idx_ + 1u;
      if (idx_ == len_) idx_ = 0;
      buf_[idx_] = v;
      // This read follows the write, so a delay of 0 returns v itself.
      const float w = read(ff_int_, ff_frac_);
      y[i] = w * gain_y_[1] + gain_y_[0] * v;
    }
  }

 private:
  static float f32(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  static uint32_t u32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  }
  static float inf() { return f32(0x7F800000u); }
  static float fabs(float x) { return f32(u32(x) & 0x7FFFFFFFu); }
  // A first guess from the bit pattern, then two Newton steps. For x = 1 the values are about
  // 0.9410, 0.9965 and 0.99999, so 1.0f / x would not match. The steps group their products
  // differently, which affects rounding.
  static float rcp(float x) {
    const float r0 = f32(0x7EF0E840u - u32(x));
    const float r1 = (r0 + r0) - r0 * (x * r0);
    return (r1 + r1) - (x * r1) * r1;
  }
  static float trunc(float x) {
    const uint32_t u = u32(x);
    const int e = static_cast<int>((u >> 23) & 0xFFu);
    // sh is the number of mantissa bits below the binary point: 5.5 has exponent field 129, so 21
    // bits are cleared and 5 remains. Magnitudes below 1 keep just their sign.
    int sh = 150 - e;
    if (sh < 0) sh = 0;
    if (sh > 23) sh = 23;
    uint32_t mask = 0xFFFFFFFFu << sh;
    if (e < 127) mask = 0x80000000u;
    return f32(u & mask);
  }
  static float floor(float x) {
    const float t = trunc(x);
    // Truncation rounds toward zero, so a negative value with a fraction needs one less: -2.5
    // truncates to -2 and gives -3, while -2 stays.
    if ((u32(t) & 0x80000000u) && (u32(x - t) & 0x80000000u)) return t - 1.0f;
    return t;
  }
  static float ceil(float x) {
    const float t = trunc(x);
    if (!(u32(t) & 0x80000000u) && (u32(t - x) & 0x80000000u)) return t + 1.0f;
    return t;
  }
  static float sin2pi(float x) {
    x = x - floor(x);
    const float h = (x + x) - 1.0f;
    const float s = (u32(h) & 0x80000000u) ? -1.0f : 1.0f;
    // Folds the cycle so that one polynomial serves all quarters. 0.25 gives h = -0.5 and a = 0,
    // the positive peak; 0.75 gives h = 0.5 and the same magnitude negated.
    const float a = fabs((fabs(h) + fabs(h)) - 1.0f);
    const float t = f32(0x3FC90FDBu) - a * f32(0x3FC90FDBu);
    const float p = (f32(0xBD6B0CE4u) - t * f32(0x3DE2CB8Fu)) * (t * t) + t;
    return p * (-s);
  }
  static float coeff(float fs_over_2pi, float cutoff) {
    if (cutoff > f32(0x4D17C830u)) return 0.0f;
    return rcp(fs_over_2pi + cutoff) * fs_over_2pi;
  }
  float sticky(float y, float x) const {
    y = (y - x) * delay_coeff_ + x;
    if ((y - x) * (y - x) <= delay_thresh_sq_) y = x;
    return y;
  }
  // The model only sees delays inside the buffer or NaN ones, so the
  // conversions below stay defined.
  void clamp(float t, uint64_t* whole, float* frac) const {
    *whole = static_cast<uint64_t>(floor(t));
    *frac = t - floor(t);
    if (*whole >= len_) {
      *whole = len_;
      *frac = 0.0f;
    }
  }
  void splitFf(bool force) {
    if (!force && ff_y_ == delay_ff_) return;
    ff_y_ = sticky(ff_y_, delay_ff_);
    float t = ff_y_ * fs_;
    // Written as a negation so that NaN becomes 0 too.
    if (!(t > 0.0f)) t = 0.0f;
    clamp(t, &ff_int_, &ff_frac_);
  }
  void splitFb(bool force) {
    if (!force && fb_y_ == delay_) return;
    fb_y_ = sticky(fb_y_, delay_);
    float t = fb_y_ * fs_;
    if (t > 1.0f) {
      t = t - 1.0f;
    } else {
      t = 0.0f;
    }
    clamp(t, &fb_int_, &fb_frac_);
  }
  float read(uint64_t d, float f) const {
    uint64_t i0 = idx_ - d;
    // The unsigned difference wraps when d exceeds idx_, and adding len_ brings it back: idx_ 3, d
    // 5 and len_ 10 give slot 8, with slot 7 as the older neighbour.
    if (idx_ < d) i0 += len_;
    const uint64_t i1 = i0 == 0 ? len_ - 1u : i0 - 1u;
    return buf_[i0] + (buf_[i1] - buf_[i0]) * f;
  }

  float fs_ = 0.0f;
  uint64_t len_ = 0;
  std::vector<float> buf_;
  uint64_t idx_ = 0;
  float period_ = 0.0f;
  float frequency_, frequency_prev_ = 0.0f, inc_target_ = 0.0f, inc_y_ = 0.0f, inc_coeff_ = 0.0f;
  float phase_ = 0.0f;
  float delay_, amount_, delay_ff_ = 0.0f;
  float gain_target_[3], gain_y_[3] = {0.0f, 0.0f, 0.0f}, gain_cutoff_, gain_coeff_ = 0.0f;
  float delay_cutoff_, delay_coeff_ = 0.0f, delay_thresh_, delay_thresh_sq_ = 0.0f;
  float ff_y_ = 0.0f, fb_y_ = 0.0f;
  uint64_t ff_int_ = 0, fb_int_ = 0;
  float ff_frac_ = 0.0f, fb_frac_ = 0.0f;
};

}  // namespace vdtest

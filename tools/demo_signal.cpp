#include "tools/demo_signal.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>

namespace vdrender {

namespace {

// A small deterministic noise source in -1..1.
class Noise {
 public:
  float next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(state_)) / 2147483648.0f;
  }

 private:
  uint32_t state_ = 0x2545F491u;
};

// A plucked string: a burst of noise circulating through a delay of one
// period with a gentle low-pass in the loop.
void pluck(std::vector<float>& out, size_t start, size_t length, double frequency, int sampleRate,
           Noise& noise) {
  const auto period = static_cast<size_t>(sampleRate / frequency);
  std::vector<float> loop(period);
  for (float& s : loop) s = noise.next();
  const size_t fade =
      static_cast<size_t>(sampleRate / 50);  // 20 ms, so the note ends without a click
  size_t at = 0;
  for (size_t i = 0; i < length && start + i < out.size(); ++i) {
    const size_t nextAt = (at + 1) % period;
    const float y = loop[at];
    loop[at] = 0.4985f * (loop[at] + loop[nextAt]);
    at = nextAt;
    const float gain =
        length - i < fade ? static_cast<float>(length - i) / static_cast<float>(fade) : 1.0f;
    out[start + i] += 0.45f * gain * y;
  }
}

}  // namespace

std::vector<float> demoSignal(int sampleRate) {
  const auto seconds = [sampleRate](double s) { return static_cast<size_t>(s * sampleRate); };
  std::vector<float> out(seconds(5.0), 0.0f);
  Noise noise;
  pluck(out, 0, seconds(1.6), 110.0, sampleRate, noise);
  pluck(out, seconds(1.6), seconds(1.6), 164.81, sampleRate, noise);
  // Noise burst: 5 ms rise, then an exponential fall over about 0.3 s.
  const size_t burst = seconds(3.4);
  const size_t burstLength = seconds(0.9);
  for (size_t i = 0; i < burstLength; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const double fadeOut =
        std::min(1.0, static_cast<double>(burstLength - i) / (0.05 * sampleRate));
    const double envelope = std::min(1.0, t / 0.005) * exp(-t / 0.3) * fadeOut;
    out[burst + i] += static_cast<float>(0.35 * envelope) * noise.next();
  }
  return out;
}

}  // namespace vdrender

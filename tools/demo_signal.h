// The built-in test signal of --demo: two plucked-string notes, then a
// burst of noise, then a little silence, so the chorus is heard on a tone
// and on a broad spectrum.  Mono, the same samples on every run.
#pragma once

#include <vector>

namespace vdrender {

inline constexpr int kDemoSampleRate = 48000;

std::vector<float> demoSignal(int sampleRate = kDemoSampleRate);

}  // namespace vdrender

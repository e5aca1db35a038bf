// Test signal and parameter settings shared by the engine benchmarks.
#pragma once

#include <cstdint>
#include <vector>

namespace vdbench {

constexpr float benchSampleRate = 48000.0f;
constexpr float benchDepth = 50.0f;  // %, the default
constexpr uint64_t signalLength = 1u << 16;

// Deterministic white noise in [-1, 1) from a linear congruential generator,
// long enough that block sizes up to 4096 walk through fresh samples.
inline std::vector<float> benchSignal() {
  std::vector<float> x(signalLength);
  uint32_t r = 22222u;
  for (float& v : x) {
    r = r * 1664525u + 1013904223u;
    v = static_cast<float>(r >> 8) * (2.0f / 16777216.0f) - 1.0f;
  }
  return x;
}

}  // namespace vdbench

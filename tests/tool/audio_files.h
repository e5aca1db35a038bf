// Small audio files for the tool's tests, written and read with libsndfile.
#pragma once

#include <string>
#include <vector>

namespace vdtest {

struct Audio {
  int format = 0;  // libsndfile container | encoding
  int channels = 1;
  int sampleRate = 48000;
  std::vector<float> samples;  // interleaved

  size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
  std::vector<float> channel(int c) const;
};

void writeAudio(const std::string& path, const Audio& audio);
// Fails the test (and returns an empty Audio) when the file does not open.
Audio readAudio(const std::string& path);

// A deterministic signal in -0.5..0.5: two sines and a little noise, a
// different mix per seed.
std::vector<float> testTone(size_t frames, int sampleRate, unsigned seed);
// Interleaves equal-length channels.
std::vector<float> interleave(const std::vector<std::vector<float>>& channels);

}  // namespace vdtest

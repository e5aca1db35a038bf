/*
 * Moves interleaved float samples between Audio and disk through libsndfile, and builds signals to
 * fill them. readAudio sets the same format, channel and rate fields that writeAudio passes on, so
 * a test can compare them directly.
 */
#include "tests/tool/audio_files.h"

#include <gtest/gtest.h>
#include <math.h>
#include <sndfile.h>

namespace vdtest {

// Starts at sample c and steps one frame at a time: channel 1 of a stereo file takes samples 1, 3,
// 5.
std::vector<float> Audio::channel(int c) const {
  std::vector<float> out;
  for (size_t i = static_cast<size_t>(c); i < samples.size(); i += static_cast<size_t>(channels)) {
    out.push_back(samples[i]);
  }
  return out;
}

void writeAudio(const std::string& path, const Audio& audio) {
  SF_INFO info{};
  info.format = audio.format;
  info.channels = audio.channels;
  info.samplerate = audio.sampleRate;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  EXPECT_EQ(sf_writef_float(f, audio.samples.data(), static_cast<sf_count_t>(audio.frames())),
            static_cast<sf_count_t>(audio.frames()));
  sf_close(f);
}

Audio readAudio(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  Audio audio;
  // ASSERT_NE needs a function returning void, so this records the failure and the next line
  // returns early.
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (!f) return audio;
  audio.format = info.format;
  audio.channels = info.channels;
  audio.sampleRate = info.samplerate;
  audio.samples.resize(static_cast<size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_float(f, audio.samples.data(), info.frames), info.frames);
  sf_close(f);
  return audio;
}

std::vector<float> testTone(size_t frames, int sampleRate, unsigned seed) {
  std::vector<float> out(frames);
  // Unsigned arithmetic wraps by definition, so a seed gives the same noise on every run. The
  // amplitudes 0.3, 0.15 and 0.05 add up to the 0.5 bound.
  uint32_t noise = 0x9E3779B9u * (seed + 1);
  const double f1 = 220.0 * (1 + seed), f2 = 1234.5 + 100.0 * seed;
  for (size_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / sampleRate;
    out[i] = static_cast<float>(0.3 * sin(2 * M_PI * f1 * t) + 0.15 * sin(2 * M_PI * f2 * t) +
                                0.05 * (static_cast<int32_t>(noise) / 2147483648.0));
  }
  return out;
}

// Channels {1, 2} and {3, 4} become 1, 3, 2, 4. The first channel's length sets the frame count,
// so no other may be shorter.
std::vector<float> interleave(const std::vector<std::vector<float>>& channels) {
  std::vector<float> out;
  if (channels.empty()) return out;
  for (size_t i = 0; i < channels[0].size(); ++i) {
    for (const std::vector<float>& c : channels) out.push_back(c[i]);
  }
  return out;
}

}  // namespace vdtest

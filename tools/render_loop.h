// The render: blocks of the source through one plug-in instance per
// channel, with the block's parameter points, into the writer.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <vector>

#include "host/plugin_instance.h"
#include "tools/audio_file.h"
#include "tools/automation.h"

namespace vdrender {

// Where the frames come from: a file or a generated signal.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual AudioFormat format() const = 0;  // frames -1 when unknown
  // The frames the source claims to hold (a truncated file claims more).
  virtual int64_t declaredFrames() const { return format().frames; }
  virtual int64_t read(float* interleaved, int64_t frames) = 0;
};

class FileSource : public AudioSource {
 public:
  explicit FileSource(const std::string& path) : reader_(path) {}
  AudioFormat format() const override { return reader_.format(); }
  int64_t declaredFrames() const override { return reader_.declaredFrames(); }
  int64_t read(float* interleaved, int64_t frames) override {
    return reader_.read(interleaved, frames);
  }

 private:
  AudioReader reader_;
};

// Mono samples held in memory.
class SignalSource : public AudioSource {
 public:
  SignalSource(std::vector<float> samples, int sampleRate)
      : samples_(std::move(samples)), sampleRate_(sampleRate) {}
  AudioFormat format() const override;
  int64_t read(float* interleaved, int64_t frames) override;

 private:
  std::vector<float> samples_;
  int sampleRate_;
  size_t position_ = 0;
};

struct RenderResult {
  int64_t frames = 0;
  float peak = 0;         // largest magnitude of the finite output samples, before any clipping
  int64_t clipped = 0;    // finite samples beyond full scale (all but float outputs clip them)
  int64_t nonFinite = 0;  // NaN or infinite output samples
  int64_t firstNonFinite = -1;  // the frame of the first of them
};

// Called after each chunk with the frames done and the frames expected
// (-1 when unknown).
using ProgressReport = std::function<void(int64_t done, int64_t total)>;

// The instances are active, one per channel of the source.  Into an output
// that stores floats every sample is written as it is; into any other
// (integers, FLAC, the lossy codecs) a NaN or infinite sample is written as
// 0, since it has no value there.  Throws ToolError when the processor
// fails or the render is interrupted.
RenderResult render(std::vector<std::unique_ptr<vdhost::PluginInstance>>& instances,
                    AudioSource& source, AudioWriter& writer, const Automation& automation,
                    int32_t blockSize, bool floatOutput, const ProgressReport& progress);

}  // namespace vdrender

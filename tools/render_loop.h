// The render: blocks of the source through one plug-in instance per
// channel, with the block's parameter points, into the writer.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "host/plugin_instance.h"
#include "tools/audio_file.h"
#include "tools/automation.h"
#include "tools/progress_bar.h"

namespace vdrender {

// Where the frames come from: a file or a generated signal.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  virtual AudioFormat format() const = 0;  // frames -1 when unknown
  virtual int64_t read(float* interleaved, int64_t frames) = 0;
};

class FileSource : public AudioSource {
 public:
  explicit FileSource(const std::string& path) : reader_(path) {}
  AudioFormat format() const override { return reader_.format(); }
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
  float peak = 0;       // largest magnitude of the output, before any clipping
  int64_t clipped = 0;  // samples beyond full scale (integer outputs clip them)
};

// The instances are active, one per channel of the source.  Throws
// ToolError when the processor fails or the render is interrupted.
RenderResult render(std::vector<std::unique_ptr<vdhost::PluginInstance>>& instances,
                    AudioSource& source, AudioWriter& writer, const Automation& automation,
                    int32_t blockSize, bool integerOutput, ProgressBar& progress);

}  // namespace vdrender

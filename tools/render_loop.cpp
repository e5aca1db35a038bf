/*
 * Pulls interleaved audio from a source in chunks, splits it into one buffer per channel, runs
 * those through the plug-in instances block by block and hands the interleaved result to the
 * writer. The render ends when the source returns no frames, and the counts gathered on the way go
 * back in a RenderResult. An interruption or a failed process call leaves by exception, so closing
 * and publishing the output is the caller's part.
 */
#include "tools/render_loop.h"

#include <math.h>

#include <algorithm>

#include "host/result_text.h"
#include "tools/interruption.h"
#include "tools/tool_error.h"

namespace vdrender {

namespace {
// Target size, rounded down to whole blocks: blocks of 5000 give a chunk of 3 blocks, 15000
// frames, while a block of 65536 is a chunk by itself.
constexpr size_t kChunkFrames = 16384;
}  // namespace

AudioFormat SignalSource::format() const {
  return {0, 1, sampleRate_, static_cast<int64_t>(samples_.size())};
}

int64_t SignalSource::read(float* interleaved, int64_t frames) {
  // position_ moves by no more than what is left, so the subtraction cannot wrap. At the end it
  // gives 0, which render() takes as the end of the signal.
  const size_t n = std::min(samples_.size() - position_, static_cast<size_t>(frames));
  std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), n, interleaved);
  position_ += n;
  return static_cast<int64_t>(n);
}

RenderResult render(std::vector<std::unique_ptr<vdhost::PluginInstance>>& instances,
                    AudioSource& source, AudioWriter& writer, const Automation& automation,
                    int32_t blockSize, bool floatOutput, const ProgressReport& progress) {
  const AudioFormat format = source.format();
  const auto channels = static_cast<size_t>(format.channels);
  const auto block = static_cast<size_t>(blockSize);
  // Files are read and written a whole number of blocks at a time, some
  // 16384 frames or more, so that system calls stay few whatever the block.
  const size_t chunk = block * std::max<size_t>(1, kChunkFrames / block);
  std::vector<float> interleaved(chunk * channels);
  std::vector<std::vector<float>> in(channels, std::vector<float>(chunk));
  std::vector<std::vector<float>> out(channels, std::vector<float>(chunk));

  RenderResult result;
  int64_t index = 0;  // of the next block
  for (;;) {
    if (interrupted()) throw ToolError(kExitInterrupted, "interrupted; nothing was written");
    const int64_t n = source.read(interleaved.data(), static_cast<int64_t>(chunk));
    if (n <= 0) break;
    const auto frames = static_cast<size_t>(n);
    for (size_t c = 0; c < channels; ++c) {
      for (size_t i = 0; i < frames; ++i) in[c][i] = interleaved[i * channels + c];
    }
    // `index` runs on across chunks to stay in step with the automation's block grid. A read of
    // 1000 frames in blocks of 512 makes process calls of 512 and 488.
    for (size_t start = 0; start < frames; start += block, ++index) {
      if (interrupted()) throw ToolError(kExitInterrupted, "interrupted; nothing was written");
      const auto length = static_cast<int32_t>(std::min(block, frames - start));
      const std::vector<vdhost::Point>& points = automation.pointsOfBlock(index);
      for (size_t c = 0; c < channels; ++c) {
        const float* inputs[1] = {in[c].data() + start};
        float* outputs[1] = {out[c].data() + start};
        const vst3::tresult r = instances[c]->process(inputs, outputs, length, points);
        if (r != vst3::kResultOk)
          failure("the plug-in's process call answered " + vdhost::resultText(r));
      }
    }
    for (size_t c = 0; c < channels; ++c) {
      for (size_t i = 0; i < frames; ++i) {
        float s = out[c][i];
        // Non-finite samples stay out of the peak, which an infinity would otherwise fix for the
        // rest of the render.
        if (!isfinite(s)) {
          if (result.nonFinite++ == 0)
            result.firstNonFinite = result.frames + static_cast<int64_t>(i);
          if (!floatOutput) s = 0;
        } else {
          const float magnitude = fabsf(s);
          if (magnitude > result.peak) result.peak = magnitude;
          // A magnitude of exactly 1.0 is full scale and does not count as clipped.
          if (!floatOutput && magnitude > 1.0f) ++result.clipped;
        }
        interleaved[i * channels + c] = s;
      }
    }
    writer.write(interleaved.data(), n);
    result.frames += n;
    if (progress) progress(result.frames, format.frames);
  }
  return result;
}

}  // namespace vdrender

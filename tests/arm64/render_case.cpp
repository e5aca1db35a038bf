/*
 * Turns a case from the table into audio that can be compared bit for bit. render derives the
 * input signal, the block sizes and the parameter points from the case and one seeded generator,
 * then hands them to renderBlocks, which creates and activates a plug-in instance, feeds it block
 * by block and joins the output. hashSamples reduces a run of samples to one number. The
 * generator's draws are consumed in a fixed order, input noise first and parameter points after
 * it, so an added, dropped or moved draw changes what follows.
 */
#include "tests/arm64/render_case.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "host/plugin_instance.h"
#include "vst3/parameters.h"

namespace vdcross {

using vdchorus::kDepthId;
using vdchorus::kRateId;
using vdchorus::kTypeId;

// With 257-sample blocks the 8192 samples of a case make 31 full blocks and a last one of 225, so
// the odd sizes also cover a short final block.
const RenderCase kRenderCases[] = {
    {"r44100_b64_t1", 44100.0, 64, 1.0, false},
    {"r44100_b1_t2", 44100.0, 1, 2.0, false},
    {"r48000_b128_t2", 48000.0, 128, 2.0, false},
    {"r48000_b257_t1to2", 48000.0, 257, 1.0, true},
    {"r96000_b512_t2to1", 96000.0, 512, 2.0, true},
    {"r22050_b37_t1", 22050.0, 37, 1.0, false},
    {"r192000_b1024_t2", 192000.0, 1024, 2.0, false},
    {"r8000_b33_t2to1", 8000.0, 33, 2.0, true},
};
// The header declares the array without a size, so sizeof works here but not for its users; they
// need this count.
const size_t kRenderCaseCount = sizeof kRenderCases / sizeof kRenderCases[0];

namespace {

// A small linear congruential generator: the same numbers on every
// architecture, unlike the standard library's distributions.
struct Lcg {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s;
  }
  // The top 24 bits over 2^24, which a double holds exactly; the largest result is
  // 16777215/16777216.
  double unit() { return static_cast<double>(next() >> 8) / 16777216.0; }  // [0, 1)
};

}  // namespace

bool renderBlocks(vst3::IPluginFactory* factory, double sampleRate, const std::vector<float>& input,
                  const std::vector<int32_t>& blocks,
                  const std::vector<std::vector<vdhost::Point>>& points, std::vector<float>* out,
                  std::string* error) {
  vst3::Uid cid{};
  if (!vdhost::findProcessorClass(factory, &cid)) {
    *error = "no processor class";
    return false;
  }
  std::unique_ptr<vdhost::PluginInstance> plugin =
      vdhost::PluginInstance::create(factory, cid, error);
  if (!plugin) return false;
  // max_element returns end() for an empty list, and that must not be dereferenced.
  const int32_t longest = blocks.empty() ? 1 : *std::max_element(blocks.begin(), blocks.end());
  vdhost::ProcessSettings settings;
  settings.sampleRate = sampleRate;
  settings.maxBlockSize = std::max(longest, int32_t{1});
  settings.processMode = vst3::kRealtime;
  if (!plugin->activate(settings, error)) return false;

  // Samples that no block reaches stay zero, also when a later block fails.
  out->assign(input.size(), 0.0f);
  std::vector<float> in, result;
  size_t at = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const size_t n = static_cast<size_t>(blocks[b]);
    if (at + n > input.size()) {
      *error = "blocks longer than the input";
      return false;
    }
    in.assign(input.begin() + static_cast<ptrdiff_t>(at),
              input.begin() + static_cast<ptrdiff_t>(at + n));
    result.assign(n, 0.0f);
    const float* inputs[1] = {in.data()};
    float* outputs[1] = {result.data()};
    // A block past the end of points runs without parameter changes.
    const vst3::tresult r =
        plugin->process(inputs, outputs, static_cast<int32_t>(n),
                        b < points.size() ? points[b] : std::vector<vdhost::Point>{});
    if (r != vst3::kResultOk) {
      *error = "process answered " + std::to_string(r) + " at block " + std::to_string(b);
      return false;
    }
    std::copy(result.begin(), result.end(), out->begin() + static_cast<ptrdiff_t>(at));
    at += n;
  }
  return true;
}

bool render(vst3::IPluginFactory* factory, const RenderCase& c, std::vector<float>* out,
            std::string* error) {
  Lcg rng{static_cast<uint32_t>(c.sampleRate) ^ static_cast<uint32_t>(c.block * 7919)};

  // Noise with a slow sine under it, then silence from about two thirds on,
  // so that the tails (Type 2 feedback decaying towards the denormal range)
  // are part of the comparison.
  std::vector<float> input(kRenderLength, 0.0f);
  // 8192 * 2 / 3 = 5461 is the index where the silence starts, not its length.
  const size_t tail = kRenderLength * 2 / 3;
  for (size_t i = 0; i < tail; ++i) {
    const double noise = rng.unit() - 0.5;
    input[i] = static_cast<float>(0.6 * noise + 0.3 * sin(static_cast<double>(i) * 0.0123));
  }

  std::vector<int32_t> blocks;
  std::vector<std::vector<vdhost::Point>> points;
  bool typeSwitched = false;
  for (size_t at = 0; at < kRenderLength;) {
    const int32_t n =
        static_cast<int32_t>(std::min(static_cast<size_t>(c.block), kRenderLength - at));
    std::vector<vdhost::Point> p;
    // Points carry normalized values: Type 1 is 0.0 and Type 2 is 1.0.
    if (at == 0) p.push_back({kTypeId, 0, c.type - 1.0});
    // Falls on the first block that starts at or past sample 4096; with 257-sample blocks that is
    // 16 * 257 = 4112. 2.0 - type then gives the other Type in normalized form.
    if (c.switchesType && !typeSwitched && at >= kRenderLength / 2) {
      p.push_back({kTypeId, 0, 2.0 - c.type});
      typeSwitched = true;
    }
    // Rate: sometimes a point at the block start, sometimes also a last
    // point later in the block; Depth: sometimes one point anywhere.
    const uint32_t dice = rng.next() >> 24;
    // dice is 0 to 255: 6 gives two Rate points, 3 just one, 9 one Rate and one Depth point.
    if (dice % 3 == 0) {
      p.push_back({kRateId, 0, rng.unit()});
      // Braces evaluate left to right, which fixes the order of the two draws: offset first, then
      // value.
      if (n > 1 && dice % 2 == 0)
        p.push_back(
            {kRateId, static_cast<int32_t>(rng.next() % static_cast<uint32_t>(n)), rng.unit()});
    }
    if (dice % 4 == 1) {
      // A one-sample block takes offset 0 without using up a draw.
      const int32_t offset =
          n > 1 ? static_cast<int32_t>(rng.next() % static_cast<uint32_t>(n)) : 0;
      p.push_back({kDepthId, offset, rng.unit()});
    }
    blocks.push_back(n);
    points.push_back(std::move(p));
    at += static_cast<size_t>(n);
  }
  return renderBlocks(factory, c.sampleRate, input, blocks, points, out, error);
}

uint64_t hashSamples(const float* x, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i) {
    uint32_t u;
    memcpy(&u, &x[i], 4);
    if (isnan(x[i])) u = 0x7FC00000u;
    // Shifting takes the low byte first whatever the machine's byte order, so the hash does not
    // depend on it.
    for (int k = 0; k < 4; ++k) {
      h ^= (u >> (8 * k)) & 0xFFu;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

}  // namespace vdcross

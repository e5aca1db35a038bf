/*
 * Drives both plug-ins through one list of blocks and collects the output in a buffer as long as
 * the input. A caller makes a signal with testSignal and a schedule with steadyBlocks, passes both
 * to renderLv2 and renderVst3, and gives the two results to firstDifference. Each render creates
 * its own instance, so no plug-in state passes from one call to the next. Setup errors are
 * reported as non-fatal test failures, and the output so far is returned, zeros where nothing was
 * rendered.
 */
#include "tests/lv2/renders.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "host/module.h"
#include "host/plugin_instance.h"
#include "lv2/lv2_names.h"
#include "tests/support/loaded_module.h"
#include "vst3/parameters.h"

namespace vdlv2test {

using vdchorus::kParameterCount;

std::vector<float> testSignal(size_t n, uint32_t seed) {
  std::vector<float> x(n);
  uint32_t state = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly, and scaling by 2^-24 puts the noise in [-0.5, 0.5).
    // With the factors below, a sample stays within 0.125 + 0.2 + 0.05 = 0.375 in magnitude.
    const float noise = static_cast<float>(state >> 8) * (1.0f / 16777216.0f) - 0.5f;
    const double t = static_cast<double>(i);
    x[i] = 0.25f * noise + static_cast<float>(0.2 * sin(t * 0.031) + 0.05 * sin(t * 0.29));
  }
  return x;
}

std::string builtLv2Bundle() { return VDCHORUS_TEST_LV2_BUNDLE; }

Lv2World::Lv2World() {
  world_ = lilv_world_new();
  // lilv expects a bundle URI to end in a slash, hence the "/" added to the path.
  LilvNode* bundle = lilv_new_file_uri(world_, nullptr, (builtLv2Bundle() + "/").c_str());
  lilv_world_load_bundle(world_, bundle);
  lilv_node_free(bundle);
  const LilvPlugins* plugins = lilv_world_get_all_plugins(world_);
  plugin_ = lilv_plugins_get_by_uri(plugins, uri(vdchorus::kLv2Uri));
}

Lv2World::~Lv2World() {
  // The nodes belong to this world, so they must be freed before it. plugin_ is owned by the world
  // and needs no free of its own.
  for (LilvNode* n : nodes_) lilv_node_free(n);
  lilv_world_free(world_);
}

LilvNode* Lv2World::uri(const char* text) {
  // Each call adds a node, even for a text seen before, and the pointer stays valid until the
  // Lv2World is destroyed.
  nodes_.push_back(lilv_new_uri(world_, text));
  return nodes_.back();
}

std::vector<float> renderLv2(const Lv2World& world, double sampleRate,
                             const std::vector<float>& input, const std::vector<Block>& blocks,
                             bool inPlace) {
  std::vector<float> out(input.size(), 0.0f);
  if (!world.plugin()) {
    ADD_FAILURE() << "the LV2 plug-in is not in " << builtLv2Bundle();
    return out;
  }
  LilvInstance* instance = lilv_plugin_instantiate(world.plugin(), sampleRate, nullptr);
  if (!instance) {
    ADD_FAILURE() << "instantiate failed at " << sampleRate << " Hz";
    return out;
  }
  // The copy keeps the caller's input intact, since an in-place run overwrites the buffer it
  // reads.
  std::vector<float> buffer = input;
  float controls[kParameterCount] = {};
  for (uint32_t p = 0; p < kParameterCount; ++p) {
    controls[p] = static_cast<float>(vdchorus::parameterInData[p].def);
    // The control ports stay connected to these addresses for the whole render, so a later copy
    // into controls is enough to change the values.
    lilv_instance_connect_port(instance, vdchorus::kLv2FirstControlPort + p, &controls[p]);
  }
  lilv_instance_activate(instance);
  size_t at = 0;
  for (const Block& b : blocks) {
    if (b.reactivate) {
      lilv_instance_deactivate(instance);
      lilv_instance_activate(instance);
    }
    memcpy(controls, b.values, sizeof controls);
    float* in = buffer.data() + at;
    float* o = inPlace ? in : out.data() + at;
    // The audio ports are connected again for each block because the read and write positions move
    // on by its length.
    lilv_instance_connect_port(instance, vdchorus::kLv2PortIn, in);
    lilv_instance_connect_port(instance, vdchorus::kLv2PortOut, o);
    lilv_instance_run(instance, b.samples);
    at += b.samples;
  }
  lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
  if (inPlace) out = buffer;
  EXPECT_EQ(at, input.size()) << "the schedule does not cover the input";
  return out;
}

std::vector<float> renderVst3(double sampleRate, const std::vector<float>& input,
                              const std::vector<Block>& blocks, const std::vector<uint8_t>& state) {
  std::vector<float> out(input.size(), 0.0f);
  std::string error;
  auto module = vdhost::Module::open(vdtest::builtBundle(), &error);
  if (!module) {
    ADD_FAILURE() << error;
    return out;
  }
  vst3::Uid cid{};
  if (!vdhost::findProcessorClass(module->factory(), &cid)) {
    ADD_FAILURE() << "no processor class";
    return out;
  }
  auto instance = vdhost::PluginInstance::create(module->factory(), cid, &error);
  if (!instance) {
    ADD_FAILURE() << error;
    return out;
  }
  // The maximum block size has to be known before activation, so the whole schedule is scanned
  // first. Starting at 1 keeps it positive for an empty schedule.
  uint32_t longest = 1;
  for (const Block& b : blocks) longest = b.samples > longest ? b.samples : longest;
  vdhost::ProcessSettings settings;
  settings.sampleRate = sampleRate;
  settings.maxBlockSize = static_cast<int32_t>(longest);
  if (!instance->activate(settings, &error)) {
    ADD_FAILURE() << error;
    return out;
  }
  if (!state.empty() && !instance->setProcessorState(state, &error)) {
    ADD_FAILURE() << error;
    return out;
  }
  // The order must match parameterInData and Block::values, as one index p is used for all three.
  const vst3::ParamID ids[kParameterCount] = {vdchorus::kRateId, vdchorus::kDepthId,
                                              vdchorus::kTypeId};
  size_t at = 0;
  for (const Block& b : blocks) {
    if (b.reactivate) {
      instance->deactivate();
      if (!instance->activate(settings, &error)) {
        ADD_FAILURE() << error;
        return out;
      }
    }
    std::vector<vdhost::Point> points;
    for (int p = 0; p < kParameterCount; ++p) {
      const double normalized =
          vdchorus::parameterToNormalized(vdchorus::parameterInData[p], b.values[p]);
      points.push_back({ids[p], 0, normalized});
    }
    const float* in = input.data() + at;
    float* o = out.data() + at;
    instance->process(&in, &o, static_cast<int32_t>(b.samples), points);
    at += b.samples;
  }
  return out;
}

std::vector<Block> steadyBlocks(size_t n, const std::vector<uint32_t>& lengths,
                                const float (&values)[kParameterCount]) {
  std::vector<Block> blocks;
  size_t at = 0;
  for (size_t i = 0; at < n; ++i) {
    // The lengths need at least one entry above zero, or the loop cannot advance. With n = 300 and
    // lengths {256, 1} the blocks are 256, 1 and 43, the last one cut to fit.
    uint32_t len = lengths[i % lengths.size()];
    if (len > n - at) len = static_cast<uint32_t>(n - at);
    Block b{len, {}};
    memcpy(b.values, values, sizeof b.values);
    blocks.push_back(b);
    at += len;
  }
  return blocks;
}

long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Comparing bits makes 0.0 and -0.0 differ, while two NaNs with the same bits count as equal.
    if (memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

}  // namespace vdlv2test

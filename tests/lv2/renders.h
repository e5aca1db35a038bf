// Renders of one mono signal through the two plug-ins as their hosts drive
// them: the LV2 bundle through lilv, the VST 3 bundle through the host layer.
// Both take the same schedule of blocks, each with the plain values in
// effect from its first sample, so their outputs can be compared bit for bit.
#pragma once

#include <lilv/lilv.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "params/parameters.h"

namespace vdlv2test {

// One block: its length and the plain values (Rate Hz, Depth %, Type) given
// at its start.  For the LV2 plug-in they are the control ports' values; for
// the VST 3 module they become points at offset 0 with the normalized form
// of the same plain values (a NaN as a NaN point).
struct Block {
  uint32_t samples;
  float values[vdchorus::kParameterCount];
  bool reactivate = false;  // deactivate and activate again before the block
};

// A deterministic test signal: noise and two tones, roughly -6 dBFS.
std::vector<float> testSignal(size_t n, uint32_t seed = 1);

// The LV2 bundle this build tree produced, and the bundle folder's URI.
std::string builtLv2Bundle();

// A lilv world that knows only the built bundle (never the user's ~/.lv2).
class Lv2World {
 public:
  Lv2World();
  ~Lv2World();
  Lv2World(const Lv2World&) = delete;
  Lv2World& operator=(const Lv2World&) = delete;

  LilvWorld* world() const { return world_; }
  const LilvPlugin* plugin() const { return plugin_; }  // null when not found
  LilvNode* uri(const char* text);                      // owned by the world wrapper

 private:
  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  std::vector<LilvNode*> nodes_;
};

// Renders `input` through a new instance at `sampleRate`, block by block as
// the schedule says (the blocks' lengths must add up to the input's).  With
// `inPlace` the output port is connected to the input buffer.  Fails the
// current test (and returns what it has) when the plug-in cannot be created.
std::vector<float> renderLv2(const Lv2World& world, double sampleRate,
                             const std::vector<float>& input, const std::vector<Block>& blocks,
                             bool inPlace = false);

// The same through the VST 3 module.  `state` (when not empty) is loaded
// with setState after activation, before the first block, as hosts load a
// preset.
std::vector<float> renderVst3(double sampleRate, const std::vector<float>& input,
                              const std::vector<Block>& blocks,
                              const std::vector<uint8_t>& state = {});

// Blocks of the given lengths (cycled) covering n samples, all with `values`.
std::vector<Block> steadyBlocks(size_t n, const std::vector<uint32_t>& lengths,
                                const float (&values)[vdchorus::kParameterCount]);

// Index of the first sample whose bits differ, or -1 when equal (different
// lengths differ at the shorter length).
long firstDifference(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace vdlv2test

// Renders through the loaded module as a host does, for the tests that
// compare output across processor architectures: a fixed input and a fixed
// sequence of parameter points per case, so that every build of the module
// on every architecture renders the very same thing.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "host/parameter_changes.h"
#include "vst3/iplugin_factory.h"

namespace vdcross {

struct RenderCase {
  const char* name;
  double sampleRate;
  int32_t block;      // samples per process call
  double type;        // Type from the first sample on
  bool switchesType;  // Type changes to the other one half-way
};

// The cases of the golden file: several rates and block sizes, both Types,
// with points for Rate and Depth throughout.
extern const RenderCase kRenderCases[];
extern const size_t kRenderCaseCount;

inline constexpr size_t kRenderLength = 8192;  // samples per case
inline constexpr size_t kHashChunk = 1024;     // samples per hash

// Every block of the case through a fresh processor of the factory; false
// and a reason in *error when the plug-in refuses a step.
bool render(vst3::IPluginFactory* factory, const RenderCase& c, std::vector<float>* out,
            std::string* error);

// Renders one block list with explicit points (block sizes in `blocks`, the
// points of block i in points[i]) at `sampleRate`, input given.
bool renderBlocks(vst3::IPluginFactory* factory, double sampleRate, const std::vector<float>& input,
                  const std::vector<int32_t>& blocks,
                  const std::vector<std::vector<vdhost::Point>>& points, std::vector<float>* out,
                  std::string* error);

// FNV-1a (64 bits) of the samples' bits, every NaN counted as the one quiet
// NaN 0x7FC00000: architectures differ in the sign of the NaN they produce.
uint64_t hashSamples(const float* x, size_t n);

}  // namespace vdcross

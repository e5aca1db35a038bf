// What a rendered channel must equal: the same samples through a processor
// of the built bundle, driven call by call through its interface tables,
// with the given values at the start of the given blocks.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace vdtest {

// NAME=TEXT at the start of block `block`, the text parsed by the controller.
struct BlockValue {
  int64_t block;
  std::string name;
  std::string text;
};

std::vector<float> renderDirectly(const std::vector<float>& input, int sampleRate, int blockSize,
                                  const std::vector<BlockValue>& values);

}  // namespace vdtest

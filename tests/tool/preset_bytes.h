// .vstpreset files built byte by byte for the tests, independently of the
// host layer's writer: chunks in any order, then the list.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace vdtest {

struct Chunk {
  std::string id;  // 4 characters
  std::vector<uint8_t> data;
};

std::vector<uint8_t> presetBytes(const std::string& classId, const std::vector<Chunk>& chunks);

// The 12 state bytes of three plain values.
std::vector<uint8_t> stateBytes(float rate, float depth, float type);

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);

// The processor class as it appears in a preset.
inline constexpr char kOurClass[] = "BB03F4B16EAF3C95DC6B6346C4BAF134";

}  // namespace vdtest

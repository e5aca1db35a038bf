/*
 * Builds preset files in memory and moves raw bytes to and from disk, so tests can compare or vary
 * exact layouts. The header reserves room for the chunk list's position, which is filled in once
 * the chunk data is placed. The list then records each chunk's id, offset and size in the order
 * given.
 */
#include "tests/tool/preset_bytes.h"

#include <string.h>

#include <fstream>
#include <iterator>

namespace vdtest {

namespace {
// Appends the low bytes of v, least significant first: 300 in 4 bytes gives 2C 01 00 00.
void le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

// classId must have 32 characters: the list position is patched at byte 40, which is 4 + 4 + 32.
std::vector<uint8_t> presetBytes(const std::string& classId, const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> out = {'V', 'S', 'T', '3'};
  le(out, 1, 4);
  out.insert(out.end(), classId.begin(), classId.end());
  le(out, 0, 8);
  std::vector<uint64_t> offsets;
  for (const Chunk& c : chunks) {
    offsets.push_back(out.size());
    out.insert(out.end(), c.data.begin(), c.data.end());
  }
  // With one 12-byte chunk the data fills bytes 48 to 59, so the list starts at 60.
  const uint64_t list = out.size();
  for (int i = 0; i < 8; ++i)
    out[static_cast<size_t>(40 + i)] = static_cast<uint8_t>(list >> (8 * i));
  out.insert(out.end(), {'L', 'i', 's', 't'});
  le(out, chunks.size(), 4);
  for (size_t i = 0; i < chunks.size(); ++i) {
    out.insert(out.end(), chunks[i].id.begin(), chunks[i].id.end());
    le(out, offsets[i], 8);
    le(out, chunks[i].data.size(), 8);
  }
  return out;
}

std::vector<uint8_t> stateBytes(float rate, float depth, float type) {
  std::vector<uint8_t> out(12);
  memcpy(out.data(), &rate, 4);
  memcpy(out.data() + 4, &depth, 4);
  memcpy(out.data() + 8, &type, 4);
  return out;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vdtest

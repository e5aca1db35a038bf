// The VST 3 preset file: a header with the processor's class identifier, a
// data area of chunks and a chunk list.  "Comp" holds the processor's state,
// "Cont" the controller's own state, "Info" meta information (XML).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace vdhost {

struct Preset {
  std::string classId;  // 32 upper-case hex digits, the four words in order
  std::vector<uint8_t> component;
  bool hasController = false;
  std::vector<uint8_t> controller;
  std::string info;  // empty: no Info chunk
};

// The file bytes: Comp at offset 48, then Cont (always written, possibly
// empty, as hosts do), then Info when there is one, then the list.
std::vector<uint8_t> writePreset(const Preset& preset);

// Reads the file bytes; false and a reason in *error for anything that is
// not a well-formed preset: wrong header, a class identifier that is not 32
// hex digits, a list outside the file, a chunk reaching past the end, no
// Comp chunk.  The class identifier is not compared here.  Of several
// chunks of one kind (two Comp, say), the first in the chunk list is read
// and the others are ignored, as are chunks of unknown kinds; a later entry
// never overrides an earlier one.
bool readPreset(const std::vector<uint8_t>& bytes, Preset* preset, std::string* error);

}  // namespace vdhost

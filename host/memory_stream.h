// A memory IBStream with injectable faults: short reads, failing seek or
// tell, a limit on the bytes a write accepts.
#pragma once

#include <stdint.h>

#include <vector>

#include "vst3/ibstream.h"

namespace vdhost {

struct MemoryStream {
  const vst3::IBStreamVtbl* vtbl;  // must stay first: the object's address is its IBStream pointer
  uint32_t refs = 1;
  std::vector<uint8_t> bytes;
  int64_t position = 0;

  // Faults.
  int32_t readPiece = 0;    // above 0: each read hands out at most this many bytes
  bool failSeek = false;    // seek answers kResultFalse and moves nothing
  bool failTell = false;    // tell answers kResultFalse
  int64_t writeLimit = -1;  // 0 or above: total size the stream can grow to

  // Counters for tests.
  int readCalls = 0;
  int writeCalls = 0;

  MemoryStream();
  explicit MemoryStream(std::vector<uint8_t> content);

  vst3::IBStream* stream() { return reinterpret_cast<vst3::IBStream*>(this); }
};

}  // namespace vdhost

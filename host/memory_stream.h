// A memory IBStream with injectable faults: failing or ignored seeks, a
// failing tell or one that lies about the position, short reads, reads that
// report a wrong count or answer kResultFalse, a limit on the bytes a write
// accepts.  A faulty stream still never reads or writes outside its own
// bytes and the caller's buffer.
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
  int32_t readPiece = 0;          // above 0: each read hands out at most this many bytes
  bool failSeek = false;          // every seek answers kResultFalse and moves nothing
  bool failSeekEnd = false;       // seek(..., kIBSeekEnd) answers kResultFalse
  bool failSeekSet = false;       // seek(..., kIBSeekSet) answers kResultFalse
  bool ignoreSeekSet = false;     // seek(..., kIBSeekSet) answers kResultOk but moves nothing
  bool failTell = false;          // tell answers kResultFalse
  bool readAnswersFalse = false;  // read answers kResultFalse whatever it delivered
  int32_t tellBias = 0;           // added to every position tell reports
  int32_t countBias = 0;          // added to the count a read reports
  int64_t writeLimit = -1;        // 0 or above: total size the stream can grow to

  // Counters for tests.
  int readCalls = 0;
  int writeCalls = 0;

  MemoryStream();
  explicit MemoryStream(std::vector<uint8_t> content);

  vst3::IBStream* stream() { return reinterpret_cast<vst3::IBStream*>(this); }
};

}  // namespace vdhost

// The faults a fuzzer gives the host layer's memory stream: failing or
// ignored seeks, a failing tell, a tell that lies about the size, reads that
// deliver short pieces, report a wrong count or answer kResultFalse, and
// writes that stop at a limit; and what stateRead must make of such a
// stream.
#pragma once

#include <stdint.h>

#include <vector>

#include "host/memory_stream.h"
#include "tests/fuzz/fuzz_reader.h"

namespace vdfuzz {

struct StreamFaults {
  bool failSeekEnd = false;       // seek(…, kIBSeekEnd) answers kResultFalse
  bool failSeekSet = false;       // seek(…, kIBSeekSet) answers kResultFalse
  bool ignoreSeekSet = false;     // seek(…, kIBSeekSet) answers kResultOk but moves nothing
  bool failTell = false;          // tell answers kResultFalse
  bool readAnswersFalse = false;  // read answers kResultFalse whatever it delivered
  int32_t readPiece = 0;          // above 0: a read delivers at most this many bytes
  int32_t tellBias = 0;           // added to every position tell reports
  int32_t countBias = 0;          // added to the count a read reports
  int64_t writeLimit = -1;        // 0 or above: the stream cannot grow past this size
  int64_t startPosition = 0;  // where the stream stands when handed over (taken modulo size + 1)

  // Five bytes: flags, read piece, tell bias, count bias, start position.
  static StreamFaults read(FuzzReader& in);
};

// A stream over `content` with the faults, standing at the start position.
vdhost::MemoryStream scriptedStream(std::vector<uint8_t> content, const StreamFaults& f);

// What stateRead must hand over for this stream, judged from the host's
// side: the bytes from offset 0 up to the size the stream reports, or
// nothing (the read fails) when a seek or tell fails or a read comes short.
// `ok` is false for a failing read; `data` holds the block otherwise,
// unless a read reported more bytes than it delivered (`dataKnown` false:
// the reader trusts the count, so the tail of its block is whatever the heap
// held).
struct ExpectedRead {
  bool ok = false;
  bool dataKnown = true;
  int64_t length = 0;
  std::vector<uint8_t> data;
};
ExpectedRead expectedStateRead(const std::vector<uint8_t>& content, const StreamFaults& f);

}  // namespace vdfuzz

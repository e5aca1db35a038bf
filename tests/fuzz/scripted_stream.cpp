#include "tests/fuzz/scripted_stream.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

namespace vdfuzz {

using namespace vst3;

namespace {

// How many bytes one read delivers from `position` of a stream of `size`,
// as the memory stream hands them out.
int64_t deliverable(int64_t size, int64_t position, int32_t numBytes, int32_t piece) {
  int64_t n = std::min<int64_t>(numBytes, std::max<int64_t>(0, size - position));
  if (piece > 0) n = std::min<int64_t>(n, piece);
  return n < 0 ? 0 : n;
}

}  // namespace

StreamFaults StreamFaults::read(FuzzReader& in) {
  StreamFaults f;
  const uint8_t flags = in.byte();
  f.failSeekEnd = flags & 1;
  f.failSeekSet = flags & 2;
  f.ignoreSeekSet = flags & 4;
  f.failTell = flags & 8;
  f.readAnswersFalse = flags & 16;
  f.readPiece = in.byte();
  // Small lies only: a stream that reports a size far beyond its content
  // would only make the reader ask the heap for that much.
  f.tellBias = static_cast<int8_t>(in.byte()) / 8;
  const int8_t countBias = static_cast<int8_t>(in.byte());
  f.countBias = (flags & 32) ? countBias : 0;
  f.writeLimit = (flags & 64) ? f.readPiece % 16 : -1;
  f.startPosition = in.byte();
  return f;
}

vdhost::MemoryStream scriptedStream(std::vector<uint8_t> content, const StreamFaults& f) {
  vdhost::MemoryStream s(std::move(content));
  s.failSeekEnd = f.failSeekEnd;
  s.failSeekSet = f.failSeekSet;
  s.ignoreSeekSet = f.ignoreSeekSet;
  s.failTell = f.failTell;
  s.readAnswersFalse = f.readAnswersFalse;
  s.readPiece = f.readPiece;
  s.tellBias = f.tellBias;
  s.countBias = f.countBias;
  s.writeLimit = f.writeLimit;
  s.position = f.startPosition % (static_cast<int64_t>(s.bytes.size()) + 1);
  return s;
}

ExpectedRead expectedStateRead(const std::vector<uint8_t>& content, const StreamFaults& f) {
  ExpectedRead e;
  if (f.failSeekEnd || f.failTell || f.failSeekSet) return e;
  const int64_t size = static_cast<int64_t>(content.size());
  e.length = size + f.tellBias;  // tell right after seeking to the end
  if (e.length < 1) {
    e.ok = true;
    return e;
  }
  // The seek back to 0 may have been ignored: reading starts at the end then.
  int64_t position = f.ignoreSeekSet ? size : 0;
  int64_t done = 0;
  while (done < e.length) {
    const int64_t left = e.length - done;
    const int32_t ask = left < 2147483647 ? static_cast<int32_t>(left) : 2147483647;
    const int64_t n = deliverable(size, position, ask, f.readPiece);
    if (n + f.countBias != ask) return e;
    if (f.countBias != 0) e.dataKnown = false;
    e.data.insert(e.data.end(), content.begin() + position, content.begin() + position + n);
    position += n;
    done += n + f.countBias;
  }
  e.ok = true;
  return e;
}

}  // namespace vdfuzz

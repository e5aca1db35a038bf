/*
 * Implements a byte stream over a vector, with one position shared by reads, writes, seeks and
 * tells. The fault fields are looked at on every call, so a test can switch them between calls.
 * Reads and writes first cut the request to what can be moved, copy that much, then advance the
 * position by the true amount.
 */
#include "host/memory_stream.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "host/host_object.h"

namespace vdhost {

using namespace vst3;

namespace {

MemoryStream* self_(void* self) { return static_cast<MemoryStream*>(self); }

tresult streamQueryInterface(void* self, const char* iid, void** obj) {
  return answerQuery(self_(self), Steinberg_IBStream_iid, iid, obj);
}
uint32_t streamAddRef(void* self) { return ++self_(self)->refs; }
uint32_t streamRelease(void* self) { return --self_(self)->refs; }

// How many bytes one read of `numBytes` delivers from the current position.
int64_t deliverable(const MemoryStream* s, int32_t numBytes) {
  const int64_t size = static_cast<int64_t>(s->bytes.size());
  // A position past the end gives 0 here instead of a negative count. With 10 bytes, position 8
  // and a request for 4, the result is 2; a readPiece of 1 lowers it to 1.
  int64_t n = std::min<int64_t>(numBytes, std::max<int64_t>(0, size - s->position));
  if (s->readPiece > 0) n = std::min<int64_t>(n, s->readPiece);
  return n < 0 ? 0 : n;
}

tresult streamRead(void* self, void* buffer, int32_t numBytes, int32_t* numBytesRead) {
  MemoryStream* s = self_(self);
  ++s->readCalls;
  // Set before the argument check, so a refused call reports 0 bytes.
  if (numBytesRead) *numBytesRead = 0;
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  const int64_t n = deliverable(s, numBytes);
  if (n > 0) memcpy(buffer, s->bytes.data() + s->position, static_cast<size_t>(n));
  s->position += n;
  if (numBytesRead) {
    // The bias changes only the reported number: 8 bytes delivered with a bias of 3 report 11, yet
    // the position moved by 8. The clamp keeps the sum within the 32-bit result.
    const int64_t reported = std::clamp<int64_t>(n + s->countBias, INT32_MIN, INT32_MAX);
    *numBytesRead = static_cast<int32_t>(reported);
  }
  if (s->readAnswersFalse) return kResultFalse;
  // A short read still delivers its bytes and moves the position, so a caller has to look at the
  // count as well as the result.
  return n == numBytes ? kResultOk : kResultFalse;
}

tresult streamWrite(void* self, void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
  MemoryStream* s = self_(self);
  ++s->writeCalls;
  if (numBytesWritten) *numBytesWritten = 0;
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  int64_t n = numBytes;
  // The limit is on the stream's size, not on one write: with a limit of 10 and the position at 8,
  // a write of 4 stores 2 bytes.
  if (s->writeLimit >= 0)
    n = std::min<int64_t>(n, std::max<int64_t>(0, s->writeLimit - s->position));
  if (n > 0) {
    const size_t end = static_cast<size_t>(s->position + n);
    // Grows only, so overwriting in the middle keeps the bytes behind it. After a seek past the
    // end, resize fills the gap with zeros.
    if (s->bytes.size() < end) s->bytes.resize(end);
    memcpy(s->bytes.data() + s->position, buffer, static_cast<size_t>(n));
    s->position += n;
  }
  if (numBytesWritten) *numBytesWritten = static_cast<int32_t>(n);
  return n == numBytes ? kResultOk : kResultFalse;
}

tresult streamSeek(void* self, int64_t pos, int32_t mode, int64_t* result) {
  MemoryStream* s = self_(self);
  if (s->failSeek) return kResultFalse;
  int64_t base = 0;
  switch (mode) {
    case kIBSeekSet:
      if (s->failSeekSet) return kResultFalse;
      if (s->ignoreSeekSet) {
        if (result) *result = s->position;
        return kResultOk;
      }
      base = 0;
      break;
    case kIBSeekCur: base = s->position; break;
    case kIBSeekEnd:
      if (s->failSeekEnd) return kResultFalse;
      base = static_cast<int64_t>(s->bytes.size());
      break;
    default: return kInvalidArgument;
  }
  const int64_t target = base + pos;
  // Refused before the position changes. There is no upper bound: a target past the end is
  // accepted, and reads there deliver nothing.
  if (target < 0) return kInvalidArgument;
  s->position = target;
  if (result) *result = target;
  return kResultOk;
}

tresult streamTell(void* self, int64_t* pos) {
  MemoryStream* s = self_(self);
  if (s->failTell) return kResultFalse;
  if (!pos) return kInvalidArgument;
  *pos = s->position + s->tellBias;
  return kResultOk;
}

const IBStreamVtbl kMemoryStreamVtbl = {
    .queryInterface = streamQueryInterface,
    .addRef = streamAddRef,
    .release = streamRelease,
    .read = streamRead,
    .write = streamWrite,
    .seek = streamSeek,
    .tell = streamTell,
};

}  // namespace

MemoryStream::MemoryStream() : vtbl(&kMemoryStreamVtbl) {}
MemoryStream::MemoryStream(std::vector<uint8_t> content)
    : vtbl(&kMemoryStreamVtbl), bytes(std::move(content)) {}

}  // namespace vdhost

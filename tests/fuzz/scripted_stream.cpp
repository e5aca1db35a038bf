#include "tests/fuzz/scripted_stream.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "vst3/uid.h"

namespace vdfuzz {

using namespace vst3;

namespace {

ScriptedStream* of(void* self) { return static_cast<ScriptedStream*>(self); }

tresult streamQuery(void* self, const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (iid && (uidEquals(iid, Steinberg_FUnknown_iid) || uidEquals(iid, Steinberg_IBStream_iid))) {
    *obj = self;
    ++of(self)->refs;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}
uint32_t streamAddRef(void* self) { return ++of(self)->refs; }
uint32_t streamRelease(void* self) { return --of(self)->refs; }

// How many bytes one read delivers from `position` of a stream of `size`.
int64_t deliverable(int64_t size, int64_t position, int32_t numBytes, int32_t piece) {
  int64_t n = std::min<int64_t>(numBytes, std::max<int64_t>(0, size - position));
  if (piece > 0) n = std::min<int64_t>(n, piece);
  return n < 0 ? 0 : n;
}

tresult streamRead(void* self, void* buffer, int32_t numBytes, int32_t* numBytesRead) {
  ScriptedStream* s = of(self);
  ++s->reads;
  if (numBytesRead) *numBytesRead = 0;
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  const int64_t n = deliverable(static_cast<int64_t>(s->bytes.size()), s->position, numBytes,
                                s->faults.readPiece);
  if (n > 0) memcpy(buffer, s->bytes.data() + s->position, static_cast<size_t>(n));
  s->position += n;
  if (numBytesRead) {
    const int64_t reported = std::clamp<int64_t>(n + s->faults.countBias, INT32_MIN, INT32_MAX);
    *numBytesRead = static_cast<int32_t>(reported);
  }
  if (s->faults.readAnswersFalse) return kResultFalse;
  return n == numBytes ? kResultOk : kResultFalse;
}

tresult streamWrite(void* self, void* buffer, int32_t numBytes, int32_t* numBytesWritten) {
  ScriptedStream* s = of(self);
  ++s->writes;
  if (numBytesWritten) *numBytesWritten = 0;
  if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
  int64_t n = numBytes;
  if (s->faults.writeLimit >= 0)
    n = std::min<int64_t>(n, std::max<int64_t>(0, s->faults.writeLimit - s->position));
  if (n > 0) {
    const size_t end = static_cast<size_t>(s->position + n);
    if (s->bytes.size() < end) s->bytes.resize(end);
    memcpy(s->bytes.data() + s->position, buffer, static_cast<size_t>(n));
    s->position += n;
  }
  if (numBytesWritten) *numBytesWritten = static_cast<int32_t>(n);
  return n == numBytes ? kResultOk : kResultFalse;
}

tresult streamSeek(void* self, int64_t pos, int32_t mode, int64_t* result) {
  ScriptedStream* s = of(self);
  int64_t base = 0;
  switch (mode) {
    case kIBSeekSet:
      if (s->faults.failSeekSet) return kResultFalse;
      if (s->faults.ignoreSeekSet) {
        if (result) *result = s->position;
        return kResultOk;
      }
      base = 0;
      break;
    case kIBSeekCur: base = s->position; break;
    case kIBSeekEnd:
      if (s->faults.failSeekEnd) return kResultFalse;
      base = static_cast<int64_t>(s->bytes.size());
      break;
    default: return kInvalidArgument;
  }
  const int64_t target = base + pos;
  if (target < 0) return kInvalidArgument;
  s->position = target;
  if (result) *result = target;
  return kResultOk;
}

tresult streamTell(void* self, int64_t* pos) {
  ScriptedStream* s = of(self);
  if (s->faults.failTell) return kResultFalse;
  if (!pos) return kInvalidArgument;
  *pos = s->position + s->faults.tellBias;
  return kResultOk;
}

const IBStreamVtbl kScriptedStreamVtbl = {
    .queryInterface = streamQuery,
    .addRef = streamAddRef,
    .release = streamRelease,
    .read = streamRead,
    .write = streamWrite,
    .seek = streamSeek,
    .tell = streamTell,
};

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

ScriptedStream::ScriptedStream(std::vector<uint8_t> content, const StreamFaults& f)
    : vtbl(&kScriptedStreamVtbl), bytes(std::move(content)), faults(f) {
  position = f.startPosition % (static_cast<int64_t>(bytes.size()) + 1);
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

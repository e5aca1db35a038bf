/*
 * Measures a stream by seeking to its end, rewinds it, then reads that many bytes into one block,
 * writing the caller's outputs only on success.
 */
#include "vst3/state_stream.h"

#include <stdlib.h>

namespace vdchorus {

using namespace vst3;

int stateRead(IBStream* stream, uint8_t** data, int64_t* length) {
  if (stream->vtbl->seek(stream, 0, kIBSeekEnd, nullptr) != kResultOk) return -1;
  int64_t size = 0;
  if (stream->vtbl->tell(stream, &size) != kResultOk) return -1;
  if (stream->vtbl->seek(stream, 0, kIBSeekSet, nullptr) != kResultOk) return -1;
  // Handled before malloc, which may return null for zero bytes and would make an empty stream
  // look like a failure.
  if (size < 1) {
    *data = nullptr;
    *length = size;
    return 0;
  }
  auto* block = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  if (!block) return -1;
  int64_t done = 0;
  while (done < size) {
    const int64_t left = size - done;
    // A read takes a 32-bit count, so 3000000000 bytes need two: 2147483647, then 852516353.
    const int32_t ask = left < 2147483647 ? static_cast<int32_t>(left) : 2147483647;
    int32_t count = 0;
    stream->vtbl->read(stream, block + done, ask, &count);  // only the count matters
    if (count != ask) {
      free(block);
      return -1;
    }
    done += count;
  }
  *data = block;
  *length = size;
  return 0;
}

}  // namespace vdchorus

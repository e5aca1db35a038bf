// The component state stream: 12 bytes, the plain values of Rate, Depth and
// Type as little-endian 32-bit floats, with no header.  stateRead is shared
// by the processor and the controller.
#pragma once

#include <stdint.h>

#include "params/parameters.h"
#include "vst3/ibstream.h"

namespace vdchorus {

// Four bytes per parameter, from the one parameter count.
inline constexpr int64_t kStateSize = kStateBytes;

// Reads the whole stream, from its start, into a new heap block.  On success
// returns 0, stores the stream's size in *length and the block in *data
// (null for an empty stream); the caller frees the block.  Returns -1 when a
// seek or tell fails, the heap is exhausted, or a read delivers fewer bytes
// than asked; nothing is handed over then.
int stateRead(vst3::IBStream* stream, uint8_t** data, int64_t* length);

}  // namespace vdchorus

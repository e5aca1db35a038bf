// IBStream: a host byte stream, used to save and load state.
#pragma once

#include "vst3/funknown.h"

namespace vst3 {

struct IBStreamVtbl {
  tresult (*queryInterface)(void* self, const char* iid, void** obj);  // caller's thread
  uint32_t (*addRef)(void* self);                                      // caller's thread
  uint32_t (*release)(void* self);                                     // caller's thread
  tresult (*read)(void* self, void* buffer, int32_t numBytes,
                  int32_t* numBytesRead);  // caller's thread
  tresult (*write)(void* self, void* buffer, int32_t numBytes,
                   int32_t* numBytesWritten);                               // caller's thread
  tresult (*seek)(void* self, int64_t pos, int32_t mode, int64_t* result);  // caller's thread
  tresult (*tell)(void* self, int64_t* pos);                                // caller's thread
};
static_assert(offsetof(IBStreamVtbl, read) == 3 * 8 && offsetof(IBStreamVtbl, tell) == 6 * 8);

struct IBStream {
  const IBStreamVtbl* vtbl;
};

}  // namespace vst3

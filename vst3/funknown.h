// FUnknown: the three slots every interface table starts with.
#pragma once

#include <stddef.h>

#include "vst3/types.h"

namespace vst3 {

struct FUnknownVtbl {
  // Any thread.  Stores the interface for `iid` (16 bytes) in *obj and adds a
  // reference, or stores null and answers kNoInterface.
  tresult (*queryInterface)(void* self, const char* iid, void** obj);
  // Any thread (one at a time per object).  Returns the new count.
  uint32_t (*addRef)(void* self);
  // Any thread (one at a time per object).  Returns the new count; 0 ends the object.
  uint32_t (*release)(void* self);
};
static_assert(sizeof(FUnknownVtbl) == 3 * 8);

// An interface pointer: the address of a field that points to the table.
struct FUnknown {
  const FUnknownVtbl* vtbl;
};

}  // namespace vst3

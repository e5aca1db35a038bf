// Helpers of the object model: an interface pointer is the address of one of
// the table-pointer fields at the start of an object record; a method steps
// back by that field's offset to reach the record.  The record's one
// reference count is shared by its interfaces and changed atomically, since
// hosts hand an object's interfaces between their UI, audio and worker
// threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vdchorus {

template <class Record, size_t FieldOffset>
inline Record* recordFromInterface(void* self) {
  return reinterpret_cast<Record*>(static_cast<char*>(self) - FieldOffset);
}

// addRef: the count after the increment.  A new reference is always made
// from one the caller already holds, so no ordering is needed.
inline uint32_t refCountIncrement(uint32_t* count) {
  return __atomic_add_fetch(count, 1u, __ATOMIC_RELAXED);
}

// release: the count after the decrement.  Release-acquire, so that the
// thread that reaches 0 and ends the object sees every write made through
// the references given back before it.
inline uint32_t refCountDecrement(uint32_t* count) {
  return __atomic_sub_fetch(count, 1u, __ATOMIC_ACQ_REL);
}

}  // namespace vdchorus

// Helpers of the object model: an interface pointer is the address of one of
// the table-pointer fields at the start of an object record; a method steps
// back by that field's offset to reach the record.
#pragma once

#include <stddef.h>

namespace vdchorus {

template <class Record, size_t FieldOffset>
inline Record* recordFromInterface(void* self) {
  return reinterpret_cast<Record*>(static_cast<char*>(self) - FieldOffset);
}

}  // namespace vdchorus

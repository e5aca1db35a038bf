// Shared shape of the host objects handed to a plug-in: the first member is
// the interface-table pointer, so the object's address is its interface
// pointer; each object counts its references but is owned by the host code
// that made it (a count that reaches 0 does not free it).
#pragma once

#include <stdint.h>

#include "vst3/funknown.h"
#include "vst3/uid.h"

namespace vdhost {

// queryInterface of a host object that answers only FUnknown and `own`.
template <class Object>
vst3::tresult answerQuery(Object* object, const vst3::Uid& own, const char* iid, void** obj) {
  if (!obj) return vst3::kInvalidArgument;
  if (iid && (vst3::uidEquals(iid, vst3::Steinberg_FUnknown_iid) || vst3::uidEquals(iid, own))) {
    *obj = object;
    ++object->refs;
    return vst3::kResultOk;
  }
  *obj = nullptr;
  return vst3::kNoInterface;
}

}  // namespace vdhost

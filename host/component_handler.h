// An IComponentHandler that counts its references and records the edits a
// controller reports.
#pragma once

#include <stdint.h>

#include <vector>

#include "vst3/icomponent_handler.h"

namespace vdhost {

struct ComponentHandler {
  const vst3::IComponentHandlerVtbl* vtbl;  // must stay first
  uint32_t refs = 1;                        // the host's own reference
  int beginEdits = 0;
  int endEdits = 0;
  std::vector<int32_t> restarts;
  struct Edit {
    vst3::ParamID id;
    double value;
  };
  std::vector<Edit> edits;

  ComponentHandler();
  vst3::IComponentHandler* handler() { return reinterpret_cast<vst3::IComponentHandler*>(this); }
};

}  // namespace vdhost

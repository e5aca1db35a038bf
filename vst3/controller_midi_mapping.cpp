// IMidiMapping of the controller: no MIDI controller drives any parameter.
#include "vst3/controller.h"

namespace vdchorus {

vst3::tresult controllerGetMidiControllerAssignment(void*, int32_t, int16_t, vst3::CtrlNumber,
                                                    vst3::ParamID*) {
  return vst3::kInvalidArgument;
}

}  // namespace vdchorus

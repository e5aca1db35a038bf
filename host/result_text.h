// The name of a VST 3 result code, for messages.
#pragma once

#include <string>

#include "vst3/types.h"

namespace vdhost {

// "kResultOk", "kNotImplemented", ...; an unknown code as "result 1234".
std::string resultText(vst3::tresult result);

}  // namespace vdhost

/*
 * Turns a result code into the name of its constant through a switch, and falls back to the bare
 * number so that an unfamiliar code still shows up in a message.
 */
#include "host/result_text.h"

namespace vdhost {

using namespace vst3;

std::string resultText(tresult result) {
  switch (result) {
    case kResultOk: return "kResultOk";
    case kResultFalse: return "kResultFalse";
    case kInvalidArgument: return "kInvalidArgument";
    case kNotImplemented: return "kNotImplemented";
    case kInternalError: return "kInternalError";
    case kNotInitialized: return "kNotInitialized";
    case kOutOfMemory: return "kOutOfMemory";
    case kNoInterface: return "kNoInterface";
    default: return "result " + std::to_string(result);
  }
}

}  // namespace vdhost

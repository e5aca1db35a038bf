// Parameter values typed as text: the module's own decimal reader, exported
// as TCharToD.  The writer lives in value_format.h.
#pragma once

#include "vst3/types.h"

namespace vdchorus {

// Reads an optional "-", decimal digits and an optional point followed by
// digits from zero-terminated UTF-16 text; anything else ends the number.
// Text without a number reads as 0.
double textToDouble(const vst3::TChar* text);

}  // namespace vdchorus

// Exported text-to-number routine (Linux and macOS modules).
extern "C" void TCharToD(const vst3::TChar* text, double* value);

// Parameter values as display text: the module's own decimal writer.
#pragma once

#include "vst3/types.h"

namespace vdchorus {

// Room of the host's text buffer, terminating zero unit included.
inline constexpr int kValueTextCapacity = 128;

// Writes a plain value into `out` (room for kValueTextCapacity units) as an
// optional "-", the integer digits, "." and two decimals cut, not rounded,
// followed by a zero unit.  Infinities and NaN read "inf", "-inf" and "nan";
// a value whose integer digits would not fit reads as one digit, two cut
// decimals and a decimal exponent ("1.79e308").  Only the text and its
// terminator are written.  Returns the number of units before the terminator.
int formatPlainValue(double value, vst3::TChar* out);

}  // namespace vdchorus

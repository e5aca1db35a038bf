// UTF-16 text of the plug-in interfaces, to and from UTF-8.
#pragma once

#include <string>

#include "vst3/types.h"

namespace vdhost {

// Up to the first zero unit, or `capacity` units.
std::string toUtf8(const vst3::TChar* text, size_t capacity = 128);
std::u16string toUtf16(const std::string& text);

}  // namespace vdhost

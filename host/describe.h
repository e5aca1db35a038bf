// Prints what a host's scanner sees of a factory: the factory information
// and every class description.
#pragma once

#include <stdio.h>

#include <string>

#include "vst3/iplugin_factory.h"
#include "vst3/uid.h"

namespace vdhost {

// The text form of a class identifier as it lies in memory on this platform:
// 32 upper-case hex digits, the four words in order.
std::string uidText(const char* bytes16);

void describeFactory(vst3::IPluginFactory* factory, FILE* out);

}  // namespace vdhost

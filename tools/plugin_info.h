// --info: what a host's scanner sees of the plug-in — the factory and its
// classes, the processor's buses, latency and tail, the controller's
// parameters with ranges, defaults and units, and the default state.
#pragma once

#include <stdio.h>

#include "host/module.h"
#include "host/plugin_instance.h"

namespace vdrender {

void printInfo(const vdhost::Module& module, vdhost::PluginInstance& instance, FILE* out);

}  // namespace vdrender

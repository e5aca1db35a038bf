// NAME=VALUE assignments turned into normalized parameter values, through
// the plug-in's controller: its parameter names, its own text parser and
// its ranges.
#pragma once

#include "host/parameter_changes.h"
#include "host/plugin_instance.h"
#include "tools/render_options.h"

namespace vdrender {

// The parameter and its normalized value.  Throws ToolError (usage) for an
// unknown name, a value that is not a number (optionally followed by the
// parameter's unit), a value outside the parameter's range, or a value
// between the steps of a stepped parameter.
vdhost::Point resolveAssignment(vdhost::PluginInstance& instance, const Assignment& assignment);

// "Rate, Depth, Type".
std::string parameterNames(const vdhost::PluginInstance& instance);

// A plain value for messages: up to six significant digits, no trailing zeros.
std::string plainText(double value);

}  // namespace vdrender

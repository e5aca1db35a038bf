// .vstpreset files of the plug-in: read and checked against the processor
// class, applied to an instance as a host applies a preset, and written
// from an instance's state.
#pragma once

#include <string>

#include "host/plugin_instance.h"
#include "host/vstpreset.h"

namespace vdrender {

// Throws ToolError for an unreadable or damaged file and for a preset of
// another plug-in class.
vdhost::Preset readPresetFile(const std::string& path, const vdhost::PluginInstance& instance);

// The processor's state to the processor and the controller, then the
// controller's own state.  Throws ToolError when the plug-in refuses it.
void applyPreset(vdhost::PluginInstance& instance, const vdhost::Preset& preset,
                 const std::string& path);

// The instance's current state, written beside `path` and renamed into place.
void writePresetFile(const std::string& path, vdhost::PluginInstance& instance);

}  // namespace vdrender

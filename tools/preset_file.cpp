/*
 * Moves presets between disk and plug-in instances. Loading is split in two: readPresetFile parses
 * the file and checks its class against an instance without changing that instance, and
 * applyPreset later pushes the parsed states into one, so a single read can serve many instances.
 * writePresetFile goes the other way and gathers both states from an instance before it opens the
 * output.
 */
#include "tools/preset_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "host/describe.h"
#include "tools/pending_file.h"
#include "tools/tool_error.h"

namespace vdrender {

namespace {

constexpr long kLargestPreset = 64L << 20;

std::vector<uint8_t> readWholeFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) failure("cannot read preset " + path + ": " + strerror(errno));
  if (S_ISDIR(st.st_mode)) failure("cannot read preset " + path + ": it is a folder");
  // Checked before the buffer is allocated, so an oversized file costs no memory. A file of
  // exactly 64 MiB still passes.
  if (st.st_size > kLargestPreset)
    failure("preset " + path + " is too large to be a preset of this plug-in");
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) failure("cannot read preset " + path + ": " + strerror(errno));
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  const size_t n = fread(bytes.data(), 1, bytes.size(), f);
  const bool bad = ferror(f) != 0;
  fclose(f);
  // A short read is refused as well: a file that shrank after the stat must not reach the parser
  // with zeros for a tail.
  if (bad || n != bytes.size()) failure("cannot read preset " + path);
  return bytes;
}

}  // namespace

vdhost::Preset readPresetFile(const std::string& path, const vdhost::PluginInstance& instance) {
  vdhost::Preset preset;
  std::string error;
  if (!vdhost::readPreset(readWholeFile(path), &preset, &error))
    failure("preset " + path + ": " + error);
  const std::string ours =
      vdhost::uidText(reinterpret_cast<const char*>(instance.processorCid().bytes));
  if (preset.classId != ours) {
    failure("preset " + path + " is for another plug-in (class " + preset.classId +
            "), not for this one (class " + ours + ")");
  }
  return preset;
}

void applyPreset(vdhost::PluginInstance& instance, const vdhost::Preset& preset,
                 const std::string& path) {
  std::string error;
  if (!instance.setProcessorState(preset.component, &error)) {
    failure("preset " + path + " is damaged: the plug-in refused its state (" + error + ")");
  }
  // Runs after the processor accepted its state. A preset without a controller part is complete
  // and skips this.
  if (preset.hasController && !instance.setControllerState(preset.controller, &error)) {
    failure("preset " + path + " is damaged: the plug-in refused its controller state (" + error +
            ")");
  }
}

void writePresetFile(const std::string& path, vdhost::PluginInstance& instance) {
  vdhost::Preset preset;
  preset.classId = vdhost::uidText(reinterpret_cast<const char*>(instance.processorCid().bytes));
  std::string error;
  if (!instance.processorState(&preset.component, &error))
    failure("cannot save the preset: " + error);
  if (!instance.controllerState(&preset.controller, &error))
    failure("cannot save the preset: " + error);
  preset.hasController = true;
  const std::vector<uint8_t> bytes = vdhost::writePreset(preset);
  // The output is opened once both states are in memory, so a plug-in that fails to give one
  // leaves `path` untouched.
  PendingFile file(path);
  file.write(bytes.data(), bytes.size());
  file.commit();
}

}  // namespace vdrender

/*
 * Prints a readable report on a loaded plug-in: factory, class IDs, buses, latency, parameters and
 * saved states, in that order. printInfo queries the module and instance as it goes and writes
 * straight to the given stream, which it leaves open. The helpers turn state bytes and flag bits
 * into text, and plain values are formatted by plainText, as in the messages about assignments.
 */
#include "tools/plugin_info.h"

#include <string>
#include <vector>

#include "host/describe.h"
#include "tools/parameter_values.h"

namespace vdrender {

namespace {

// Bytes 0x0A and 0xFF give "0a ff"; no bytes give an empty text. The buffer holds two digits and
// the terminator.
std::string hexBytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  char buf[4];
  for (uint8_t b : bytes) {
    snprintf(buf, sizeof buf, "%02x", b);
    if (!text.empty()) text += ' ';
    text += buf;
  }
  return text;
}

// Names follow the order of the table: 5 is 1 + 4 and gives "automatable, wrap-around". A bit
// without an entry is not shown, so a value made only of such bits also reads "none".
std::string parameterFlags(int32_t flags) {
  static const struct {
    int32_t bit;
    const char* name;
  } kFlags[] = {{1, "automatable"}, {2, "read-only"},           {4, "wrap-around"}, {8, "list"},
                {16, "hidden"},     {0x8000, "program change"}, {0x10000, "bypass"}};
  std::string text;
  for (const auto& f : kFlags) {
    if (flags & f.bit) text += text.empty() ? f.name : std::string(", ") + f.name;
  }
  return text.empty() ? "none" : text;
}

}  // namespace

void printInfo(const vdhost::Module& module, vdhost::PluginInstance& instance, FILE* out) {
  fprintf(out, "Module: %s\n", module.path().c_str());
  vdhost::describeFactory(module.factory(), out);

  fprintf(out, "Processor %s, controller %s\n",
          vdhost::uidText(reinterpret_cast<const char*>(instance.processorCid().bytes)).c_str(),
          vdhost::uidText(reinterpret_cast<const char*>(instance.controllerCid().bytes)).c_str());
  fprintf(out, "Buses:\n");
  for (const vdhost::BusDescription& b : instance.buses()) {
    fprintf(out, "  audio %-6s \"%s\": %d channel%s, %s%s\n",
            b.direction == vst3::kInput ? "input" : "output", b.name.c_str(), b.channelCount,
            b.channelCount == 1 ? "" : "s", b.busType == vst3::kMain ? "main" : "aux",
            (b.flags & vst3::kDefaultActive) ? ", active by default" : "");
  }
  fprintf(out, "Latency: %u samples; tail: %u samples\n", instance.latencySamples(),
          instance.tailSamples());

  fprintf(out, "Parameters: %zu\n", instance.parameters().size());
  for (const vdhost::ParameterDescription& p : instance.parameters()) {
    // The leading space belongs to the unit, so a parameter without one leaves no stray blank
    // after its number.
    const std::string unit = p.units.empty() ? "" : " " + p.units;
    fprintf(out, "  %s (id %u = 0x%08X)\n", p.title.c_str(), p.id, p.id);
    if (p.shortTitle != p.title) fprintf(out, "      short title: %s\n", p.shortTitle.c_str());
    // stepCount counts the intervals, so 3 steps are shown as 4 values. The temporary strings
    // behind the c_str() calls live until the whole fprintf call ends; moving such a pointer into
    // a variable first would leave it dangling.
    fprintf(
        out, "      range:   %s to %s%s, %s\n", plainText(p.minPlain).c_str(),
        plainText(p.maxPlain).c_str(), unit.c_str(),
        p.stepCount == 0 ? "continuous" : (std::to_string(p.stepCount + 1) + " values").c_str());
    // 17 significant digits are enough to read back exactly the same double, unlike the rounded
    // plain value beside it.
    fprintf(out, "      default: %s%s (normalized %.17g, shown as \"%s\")\n",
            plainText(p.defaultPlain).c_str(), unit.c_str(), p.defaultNormalized,
            p.defaultText.c_str());
    fprintf(out, "      units:   %s\n", p.units.empty() ? "(none)" : p.units.c_str());
    fprintf(out, "      flags:   %s\n", parameterFlags(p.flags).c_str());
  }

  std::vector<uint8_t> state;
  std::string error;
  // A state that cannot be read is reported with its reason and the report goes on.
  if (instance.processorState(&state, &error)) {
    fprintf(out, "Default state (%zu bytes): %s\n", state.size(), hexBytes(state).c_str());
  } else {
    fprintf(out, "Default state: unavailable (%s)\n", error.c_str());
  }
  std::vector<uint8_t> controllerState;
  // Success with no bytes prints "none", which keeps a controller without state of its own apart
  // from one whose state could not be read.
  if (instance.controllerState(&controllerState, &error)) {
    fprintf(out, "Controller state: %s\n",
            controllerState.empty()
                ? "none"
                : (std::to_string(controllerState.size()) + " bytes: " + hexBytes(controllerState))
                      .c_str());
  } else {
    fprintf(out, "Controller state: unavailable (%s)\n", error.c_str());
  }
}

}  // namespace vdrender

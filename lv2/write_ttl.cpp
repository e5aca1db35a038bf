// Writes the bundle's data files into the bundle folder given as the only
// argument: manifest.ttl (the plug-in and every factory preset),
// vdchorus.ttl (the plug-in and its ports) and presets.ttl (the presets'
// port values).  Names, ranges, defaults and presets come from the same
// constants the plug-in and the VST 3 module are built from.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "host/write_file.h"
#include "lv2/lv2_names.h"
#include "params/parameters.h"
#include "presets/factory_presets.h"
#include "vst3/product.h"

namespace {

using namespace vdchorus;

const char kPrefixes[] =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// The shortest fixed-point decimal that reads back as the same 32-bit float,
// always with a point and never with an exponent, so that Turtle and lilv
// take it as an xsd:decimal, which hosts read as a float.
std::string number(double value) {
  const float f = static_cast<float>(value);
  char text[64];
  for (int decimals = 1; decimals <= 12; ++decimals) {
    snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(f));
    if (strtof(text, nullptr) == f) break;
  }
  return text;
}

std::string uri(const char* u) { return std::string("<") + u + ">"; }

std::string presetUri(const FactoryPreset& preset) {
  return uri((std::string(kLv2PresetUriPrefix) + preset.slug).c_str());
}

std::string manifest() {
  std::string t = kPrefixes;
  t += uri(kLv2Uri) + "\n    a lv2:Plugin ;\n    lv2:binary <" + kLv2Binary +
       "> ;\n    rdfs:seeAlso <vdchorus.ttl> .\n";
  for (const FactoryPreset& preset : kFactoryPresets) {
    // Appended piece by piece: g++ 12 at -O3 warns (falsely) about a
    // literal prepended to a temporary string.
    t += "\n";
    t += presetUri(preset);
    t += "\n    a pset:Preset ;\n    lv2:appliesTo " + uri(kLv2Uri) +
         " ;\n    rdfs:seeAlso <presets.ttl> .\n";
  }
  return t;
}

// Port fields are indented by eight spaces, nested scale points by twelve.
std::string controlPort(uint32_t index, const char* name, const char* unitsAndProperties) {
  const ParameterData& entry = parameterInData[index - kLv2FirstControlPort];
  std::string t = "        a lv2:InputPort , lv2:ControlPort ;\n";
  t += "        lv2:index " + std::to_string(index) + " ;\n";
  t += std::string("        lv2:symbol \"") + kLv2PortSymbols[index] + "\" ;\n";
  t += std::string("        lv2:name \"") + name + "\" ;\n";
  t += "        lv2:default " + number(entry.def) + " ;\n";
  t += "        lv2:minimum " + number(entry.min) + " ;\n";
  t += "        lv2:maximum " + number(entry.max) + " ;\n";
  t += unitsAndProperties;
  return t;
}

std::string audioPort(uint32_t index, const char* direction, const char* name) {
  return std::string("        a lv2:") + direction + " , lv2:AudioPort ;\n        lv2:index " +
         std::to_string(index) + " ;\n        lv2:symbol \"" + kLv2PortSymbols[index] +
         "\" ;\n        lv2:name \"" + name + "\"\n";
}

std::string description() {
  std::string t = kPrefixes;
  t += uri(kLv2Uri) + "\n    a lv2:Plugin , lv2:ChorusPlugin ;\n";
  t += std::string("    doap:name \"") + kProcessorName + "\" ;\n";
  t += "    doap:license <http://opensource.org/licenses/MIT> ;\n";
  t += std::string("    doap:maintainer [\n        foaf:name \"") + kVendor +
       "\" ;\n        foaf:homepage <" + kVendorUrl + "> ;\n        foaf:mbox <" + kVendorEmail +
       ">\n    ] ;\n";
  t += "    lv2:optionalFeature lv2:hardRTCapable ;\n";
  t += "    lv2:port [\n";
  t += audioPort(kLv2PortIn, "InputPort", "Input");
  t += "    ] , [\n";
  t += audioPort(kLv2PortOut, "OutputPort", "Output");
  t += "    ] , [\n";
  t += controlPort(kLv2PortRate, "Rate",
                   "        units:unit units:hz ;\n        lv2:portProperty pprops:logarithmic\n");
  t += "    ] , [\n";
  t += controlPort(kLv2PortDepth, "Depth", "        units:unit units:pc\n");
  t += "    ] , [\n";
  t += controlPort(kLv2PortType, "Type",
                   "        lv2:portProperty lv2:integer , lv2:enumeration ;\n"
                   "        lv2:scalePoint [\n"
                   "            rdfs:label \"Type 1 (no feedback)\" ;\n"
                   "            rdf:value 1.0\n"
                   "        ] , [\n"
                   "            rdfs:label \"Type 2 (feedback)\" ;\n"
                   "            rdf:value 2.0\n"
                   "        ]\n");
  t += "    ] .\n";
  return t;
}

std::string presets() {
  std::string t = kPrefixes;
  for (const FactoryPreset& preset : kFactoryPresets) {
    t += presetUri(preset) + "\n    a pset:Preset ;\n    lv2:appliesTo " + uri(kLv2Uri) + " ;\n";
    t += std::string("    rdfs:label \"") + preset.name + "\" ;\n    lv2:port ";
    for (int p = 0; p < kParameterCount; ++p) {
      t += std::string(p ? " , " : "") + "[\n        lv2:symbol \"" +
           kLv2PortSymbols[kLv2FirstControlPort + p] + "\" ;\n        pset:value " +
           number(preset.values[p]) + "\n    ]";
    }
    t += " .\n\n";
  }
  return t;
}

bool writeFile(const std::string& folder, const char* name, const std::string& text) {
  return vdhost::writeFile(folder + "/" + name, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s BUNDLE_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const bool ok = writeFile(folder, "manifest.ttl", manifest()) &&
                  writeFile(folder, "vdchorus.ttl", description()) &&
                  writeFile(folder, "presets.ttl", presets());
  return ok ? 0 : 1;
}

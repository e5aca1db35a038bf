// Renders mono samples through the built VST 3 bundle, loaded and driven as a
// host drives it (host/), by a schedule the Python tests write, so that the
// Python module's output can be compared with the plug-in's bit for bit.
//
//   vdchorus_vst3_reference BUNDLE SAMPLE_RATE SCHEDULE INPUT OUTPUT
//
// INPUT and OUTPUT hold raw 32-bit floats of this machine.  SCHEDULE has one
// command a line:
//   block N RATE DEPTH TYPE   a block of N samples whose parameter points (at
//                             offset 0) make the processor apply exactly the
//                             32-bit floats RATE DEPTH TYPE (any form strtod
//                             reads, hexadecimal floats among them)
//   plain N                   a block of N samples without parameter points
//   state HEX                 the processor state (setState), hex bytes
//   preset PATH               a .vstpreset file's states, as a host loads it
//   reactivate                setActive(false), then setActive(true)
//   getstate                  prints the processor state (getState) as hex
// Exit status 0 when every command worked; else 1 and the reason on stderr.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/module.h"
#include "host/plugin_instance.h"
#include "host/vstpreset.h"
#include "params/parameters.h"
#include "vst3/parameters.h"

namespace {

using vdchorus::kParameterCount;
using vdchorus::parameterInData;

[[noreturn]] void fail(const std::string& why) {
  fprintf(stderr, "vdchorus_vst3_reference: %s\n", why.c_str());
  exit(1);
}

// What the processor holds after a point of value `normalized`.
float appliedOf(int p, double normalized) {
  const vdchorus::ParameterData& entry = parameterInData[p];
  return static_cast<float>(
      vdchorus::parameterAdjust(entry, vdchorus::parameterToPlain(entry, normalized)));
}

// A normalized value the processor turns into exactly `plain`: the mapped
// value, or one of its neighbours when the mapping's rounding lands beside it.
double normalizedFor(int p, float plain) {
  const double first = vdchorus::parameterToNormalized(parameterInData[p], plain);
  double up = first, down = first;
  for (int step = 0; step < 256; ++step) {
    if (appliedOf(p, up) == plain) return up;
    if (appliedOf(p, down) == plain) return down;
    up = nextafter(up, 2.0);
    down = nextafter(down, -1.0);
  }
  fail("no normalized value gives plain value " + std::to_string(plain));
}

std::vector<uint8_t> bytesOfHex(const std::string& hex) {
  if (hex.size() % 2) fail("odd hex text " + hex);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) fail("usage: BUNDLE SAMPLE_RATE SCHEDULE INPUT OUTPUT");
  const double sampleRate = strtod(argv[2], nullptr);
  const std::vector<uint8_t> inputBytes = readFile(argv[4]);
  std::vector<float> input(inputBytes.size() / sizeof(float));
  memcpy(input.data(), inputBytes.data(), input.size() * sizeof(float));
  std::vector<float> output(input.size(), 0.0f);

  std::string error;
  auto module = vdhost::Module::open(argv[1], &error);
  if (!module) fail(error);
  vst3::Uid cid{};
  if (!vdhost::findProcessorClass(module->factory(), &cid)) fail("no processor class");
  auto instance = vdhost::PluginInstance::create(module->factory(), cid, &error);
  if (!instance) fail(error);
  vdhost::ProcessSettings settings;
  settings.sampleRate = sampleRate;
  settings.maxBlockSize = 65536;
  if (!instance->activate(settings, &error)) fail(error);

  const vst3::ParamID ids[kParameterCount] = {vdchorus::kRateId, vdchorus::kDepthId,
                                              vdchorus::kTypeId};
  std::ifstream schedule(argv[3]);
  if (!schedule) fail(std::string("cannot read ") + argv[3]);
  size_t at = 0;
  std::string line;
  while (std::getline(schedule, line)) {
    std::istringstream words(line);
    std::string command;
    if (!(words >> command)) continue;
    if (command == "block" || command == "plain") {
      size_t n = 0;
      words >> n;
      std::vector<vdhost::Point> points;
      if (command == "block") {
        for (int p = 0; p < kParameterCount; ++p) {
          std::string text;
          words >> text;
          const float plain = strtof(text.c_str(), nullptr);
          points.push_back({ids[p], 0, normalizedFor(p, plain)});
        }
      }
      if (at + n > input.size()) fail("the schedule runs past the input");
      const float* in = input.data() + at;
      float* out = output.data() + at;
      const vst3::tresult r = instance->process(&in, &out, static_cast<int32_t>(n), points);
      if (r != vst3::kResultOk) fail("process answered " + std::to_string(r));
      at += n;
    } else if (command == "state") {
      std::string hex;
      words >> hex;
      if (!instance->setProcessorState(bytesOfHex(hex), &error)) fail(error);
    } else if (command == "preset") {
      std::string path;
      std::getline(words >> std::ws, path);
      vdhost::Preset preset;
      if (!vdhost::readPreset(readFile(path), &preset, &error)) fail(path + ": " + error);
      if (!instance->setProcessorState(preset.component, &error)) fail(error);
      if (preset.hasController && !instance->setControllerState(preset.controller, &error))
        fail(error);
    } else if (command == "reactivate") {
      instance->deactivate();
      if (!instance->activate(settings, &error)) fail(error);
    } else if (command == "getstate") {
      std::vector<uint8_t> bytes;
      if (!instance->processorState(&bytes, &error)) fail(error);
      for (uint8_t b : bytes) printf("%02x", b);
      printf("\n");
    } else {
      fail("unknown command " + command);
    }
  }
  if (at != input.size()) fail("the schedule does not cover the input");
  std::ofstream out(argv[5], std::ios::binary);
  out.write(reinterpret_cast<const char*>(output.data()),
            static_cast<std::streamsize>(output.size() * sizeof(float)));
  if (!out) fail(std::string("cannot write ") + argv[5]);
  return 0;
}

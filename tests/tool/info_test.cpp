// --info shows what a host's scanner sees, read from the loaded module.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/describe.h"
#include "host/plugin_instance.h"
#include "tests/support/loaded_module.h"
#include "tests/support/temp_folder.h"
#include "tests/tool/run_tool.h"

namespace vdtest {
namespace {

using InfoTest = LoadedModule;

// Compares the output of a separate tool process with values from two sources: class ids and
// default state are read from the module loaded in this process, while bus and parameter texts are
// spelled out.
TEST_F(InfoTest, ShowsFactoryBusesParametersAndDefaultState) {
  const ToolRun run = runTool({"--info", "--bundle", builtBundle()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& out = run.out;

  std::string error;
  auto instance = vdhost::PluginInstance::create(factory, processorCid(), &error);
  ASSERT_TRUE(instance) << error;
  std::vector<uint8_t> state;
  ASSERT_TRUE(instance->processorState(&state, &error)) << error;
  std::string hex;
  for (uint8_t b : state) {
    // Room for a space, two hex digits and the terminating null; the bytes 0 and 128 give "00 80".
    char buf[4];
    snprintf(buf, sizeof buf, hex.empty() ? "%02x" : " %02x", b);
    hex += buf;
  }
  // Rate's normalized default fits a logarithmic scale: ln(1/0.01) / ln(20/0.01) = 4.605 / 7.601 =
  // 0.60587. Depth is linear, 50 / 100 = 0.5, and Type's 1 is the first of two values, hence 0.
  const std::vector<std::string> expected = {
      "Module: " + vdhost::moduleFileInBundle(builtBundle()),
      "cid:            " + vdhost::uidText(id(processorCid())),
      "cid:            " + vdhost::uidText(id(controllerCid())),
      "audio input  \"Input\": 1 channel, main, active by default",
      "audio output \"Output\": 1 channel, main, active by default",
      "Latency: 0 samples; tail: 0 samples",
      "Parameters: 3",
      "  Rate (id 1749086688 = 0x6840F1E0)\n      range:   0.01 to 20 Hz, continuous\n"
      "      default: 1 Hz (normalized 0.60587150150924729, shown as \"1.00\")",
      "  Depth (id 455105827 = 0x1B205D23)\n      range:   0 to 100 %, continuous\n"
      "      default: 50 % (normalized 0.5, shown as \"50.00\")",
      "  Type (id 1360791162 = 0x511C067A)\n      range:   1 to 2, 2 values\n"
      "      default: 1 (normalized 0, shown as \"1.00\")",
      "Default state (" + std::to_string(state.size()) + " bytes): " + hex + "\n",
  };
  // Entries are found as substrings in any order; those with embedded line breaks also require
  // their lines to be adjacent.
  for (const std::string& line : expected)
    EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line;
}

// A relative path is relative to the current folder, also without a slash.
TEST_F(InfoTest, ARelativeBundlePathIsTakenFromTheCurrentFolder) {
  TempFolder temp;
  ASSERT_TRUE(temp.ok());
  const std::string dir = temp.dir();
  // Copies the bare module without a bundle folder around it, so the name passed below has no
  // slash. The dynamic loader would look up such a name on the library path.
  std::filesystem::copy_file(vdhost::moduleFileInBundle(builtBundle()), dir + "/vdchorus.so");
  const ToolRun run = runTool({"--info", "--bundle", "vdchorus.so"}, {}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  // The reported path must be the full one in the folder the tool ran in.
  EXPECT_EQ(run.out.rfind("Module: " + dir + "/vdchorus.so\n", 0), 0u) << run.out;
}

}  // namespace
}  // namespace vdtest

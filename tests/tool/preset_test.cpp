// Presets: what the tool writes is a well-formed preset of this plug-in
// holding the settings; a preset read back renders exactly as the settings
// it was saved from; presets laid out as other hosts lay them out load too.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string.h>

#include "host/vstpreset.h"
#include "tests/tool/audio_files.h"
#include "tests/tool/preset_bytes.h"
#include "tests/tool/run_tool.h"
#include "tests/tool/tool_fixture.h"

namespace vdtest {
namespace {

// Every test starts with the same half-second float input, so two renders differ only through the
// options they were given.
class PresetTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    writeAudio(path("in.wav"),
               {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, testTone(24000, 48000, 7)});
  }
  // Renders in.wav with the given options and returns the samples. Each call overwrites out.wav
  // but reads it back before returning, so several calls can stand in one comparison, in whatever
  // order they are evaluated. A failed run is reported here without stopping the test.
  std::vector<float> render(const std::vector<std::string>& options) {
    std::vector<std::string> args = {path("in.wav"), path("out.wav")};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return readAudio(path("out.wav")).samples;
  }
};

TEST_F(PresetTest, SavedPresetHoldsTheSettingsInTheFileFormat) {
  const ToolRun run = runTool({"--set", "Rate=3", "--set", "Depth=20", "--set", "Type=2",
                               "--save-preset", path("p.vstpreset")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<uint8_t> bytes = readBytes(path("p.vstpreset"));
  // The 48 header bytes and 12 state bytes must be there before the fixed offsets below are read.
  ASSERT_GE(bytes.size(), 48u + 12u);
  EXPECT_EQ(memcmp(bytes.data(), "VST3\x01\x00\x00\x00", 8), 0);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 40), kOurClass);
  // The processor's state right after the header, as hosts write it.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 48, bytes.begin() + 60), stateBytes(3, 20, 2));
  vdhost::Preset preset;
  std::string error;
  ASSERT_TRUE(vdhost::readPreset(bytes, &preset, &error)) << error;
  // Reading the file through the host layer must find the same state as the raw bytes did.
  EXPECT_EQ(preset.component, stateBytes(3, 20, 2));
  // The controller chunk is present but has no bytes, which is different from having no such
  // chunk.
  EXPECT_TRUE(preset.hasController);
  EXPECT_TRUE(preset.controller.empty());
  // Only the fixture's input and the preset are left: saving a preset without an input renders
  // nothing and leaves no temporary file.
  EXPECT_EQ(entries(), (std::set<std::string>{"in.wav", "p.vstpreset"}));
}

TEST_F(PresetTest, APresetRendersAsTheSettingsItWasSavedFrom) {
  const std::vector<std::string> settings = {"--set",    "Rate=7.5", "--set",
                                             "Depth=33", "--set",    "Type=2"};
  // One run both renders and saves, so the preset and the direct samples come from the same
  // settings.
  std::vector<std::string> save = settings;
  save.insert(save.end(), {"--save-preset", path("p.vstpreset")});
  const std::vector<float> direct = render(save);
  const std::vector<float> fromPreset = render({"--preset", path("p.vstpreset")});
  EXPECT_EQ(fromPreset, direct);
  // Guards against a false pass: if the tool ignored both the settings and the preset, the two
  // renders above would still agree.
  EXPECT_NE(fromPreset, render({}));
  // Settings given after a preset override it.
  EXPECT_EQ(render({"--preset", path("p.vstpreset"), "--set", "Rate=1", "--set", "Depth=50",
                    "--set", "Type=1"}),
            render({}));
}

TEST_F(PresetTest, PresetsLaidOutDifferentlyLoadAlike) {
  // The reference is made from command-line settings and involves no preset file, so a mistake in
  // reading presets cannot hide in it.
  const std::vector<float> expected =
      render({"--set", "Rate=2", "--set", "Depth=75", "--set", "Type=2"});
  const std::vector<uint8_t> state = stateBytes(2, 75, 2);
  const std::string info = "<?xml version=\"1.0\"?><MetaInfo></MetaInfo>";
  // Each layout holds the same processor state and differs only in the chunks around it. In the
  // second, the empty "Cont" and the "Comp" chunk both start at byte 48, so a reader has to go by
  // ids and sizes and not by distinct offsets.
  const struct {
    const char* name;
    std::vector<Chunk> chunks;
  } layouts[] = {
      {"state only", {{"Comp", state}}},
      {"controller chunk first, meta information last",
       {{"Cont", {}}, {"Comp", state}, {"Info", std::vector<uint8_t>(info.begin(), info.end())}}},
      {"an unknown chunk among them", {{"Prog", {1, 2, 3}}, {"Comp", state}, {"Cont", {}}}},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    writeBytes(path("p.vstpreset"), presetBytes(kOurClass, layout.chunks));
    EXPECT_EQ(render({"--preset", path("p.vstpreset")}), expected);
  }
  // Lower-case hex digits name the same class.
  std::string lower = kOurClass;
  // Digits pass through tolower unchanged; only the letters A to F differ from kOurClass.
  for (char& c : lower) c = static_cast<char>(tolower(c));
  writeBytes(path("p.vstpreset"), presetBytes(lower, {{"Comp", state}}));
  EXPECT_EQ(render({"--preset", path("p.vstpreset")}), expected);
}

// Of two chunks of one kind, the first in the chunk list counts, wherever
// the chunks lie in the file.
TEST_F(PresetTest, OfTwoChunksOfOneKindTheFirstListedWins) {
  const std::vector<float> first =
      render({"--set", "Rate=2", "--set", "Depth=75", "--set", "Type=2"});
  // This render is needed only for the check that follows; the layouts are all compared with the
  // first one.
  const std::vector<float> second =
      render({"--set", "Rate=9", "--set", "Depth=10", "--set", "Type=1"});
  // If both states sounded alike, the comparisons below could not tell which chunk had been used.
  ASSERT_NE(first, second);
  const std::vector<uint8_t> a = stateBytes(2, 75, 2), b = stateBytes(9, 10, 1);
  const struct {
    const char* name;
    std::vector<Chunk> chunks;
  } layouts[] = {
      {"two processor states in a row", {{"Comp", a}, {"Comp", b}}},
      {"the second after the controller's", {{"Comp", a}, {"Cont", {}}, {"Comp", b}}},
      {"the controller's first", {{"Cont", {}}, {"Comp", a}, {"Cont", {}}, {"Comp", b}}},
  };
  // The second state is well-formed too, so a reader that kept the last "Comp" chunk would render
  // without an error and be caught only by the samples.
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    writeBytes(path("p.vstpreset"), presetBytes(kOurClass, layout.chunks));
    EXPECT_EQ(render({"--preset", path("p.vstpreset")}), first);
  }
}

}  // namespace
}  // namespace vdtest

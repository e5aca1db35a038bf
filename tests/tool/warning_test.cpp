// Renders that succeed but deserve a word: each warning or note says what
// happened with the numbers, and the output is what the note says.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "tests/tool/audio_files.h"
#include "tests/tool/preset_bytes.h"
#include "tests/tool/run_tool.h"
#include "tests/tool/tool_fixture.h"

namespace vdtest {
namespace {

class WarningTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    writeAudio(path("in.wav"),
               {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, testTone(4800, 48000, 1)});
    // The plug-in turns a non-finite input sample into a finite output, so
    // the non-finite output comes from a burst of the largest finite
    // samples: at Depth 0 (a fixed 5 ms tap, 240 samples at 48 kHz) Type 1
    // adds the burst to its own delayed copy, which overflows from the
    // burst's 241st sample on, at 0.5 s.
    std::vector<float> huge = testTone(48000, 48000, 2);
    for (size_t i = 23760; i < 23760 + 480; ++i) huge[i] = FLT_MAX;
    writeAudio(path("huge.wav"), {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, huge});
    // 5 s declared, 0.57 s held.
    writeAudio(path("long.wav"),
               {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, testTone(240000, 48000, 3)});
    ASSERT_EQ(truncate(path("long.wav").c_str(), 44 + 2 * 27360), 0);
    std::vector<float> loud = testTone(48000, 48000, 4);
    for (float& s : loud) s *= 1.5f;  // about -2.5 dBFS
    writeAudio(path("loud.wav"), {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, loud});
  }
};

struct WarningCase {
  const char* name;
  std::vector<std::string> args;  // "@name" stands for a file in the test's folder
  std::string err;                // part of standard error ("" for none)
  std::string out;                // part of the summary
  // Checks the output file.
  std::function<void(const Audio&)> check = nullptr;
};

TEST_F(WarningTest, EachWarningSaysWhatHappened) {
  const std::string pastTheEnd = ": no block of the audio starts at or after that time; ignored";
  const std::vector<WarningCase> cases = {
      {"huge time in seconds",
       {"@in.wav", "@out.wav", "--at", "1e15s", "Rate=3"},
       "warning: --at 1e15s Rate=3" + pastTheEnd,
       ""},
      {"time beyond any sample count",
       {"@in.wav", "@out.wav", "--at", "1e300s", "Rate=3"},
       "warning: --at 1e300s Rate=3" + pastTheEnd,
       ""},
      {"the largest sample index",
       {"@in.wav", "@out.wav", "--at", "9223372036854775807smp", "Rate=3"},
       "warning: --at 9223372036854775807smp Rate=3" + pastTheEnd,
       ""},
      {"a time just past the last block boundary",
       {"@in.wav", "@out.wav", "--at", "4609smp", "Rate=3"},  // boundaries 4608, then 5120
       "warning: --at 4609smp Rate=3" + pastTheEnd,
       ""},
      {"truncated input",
       {"@long.wav", "@out.wav"},
       "warning: @long.wav: the header declares 240000 frames (5.000 s) but the file holds 27360 "
       "(0.570 s); rendered those",
       "@out.wav: 0.57 s,",
       [](const Audio& a) { EXPECT_EQ(a.frames(), 27360u); }},
      {"non-finite samples into 16-bit",
       {"@huge.wav", "@out.wav", "--encoding", "pcm16", "--set", "Depth=0"},
       "of the output not a number or infinite (the first at 0.500 s); written as 0",
       " non-finite (first at 0.500 s)",
       [](const Audio& a) {
         ASSERT_EQ(a.frames(), 48000u);
         EXPECT_EQ(a.samples[24000], 0.0f);
         EXPECT_EQ(std::count(a.samples.begin(), a.samples.end(), -1.0f), 0) << "full-scale DC";
       }},
      {"non-finite samples into FLAC",
       {"@huge.wav", "@out.flac", "--set", "Depth=0"},
       "of the output not a number or infinite (the first at 0.500 s); written as 0",
       "",
       [](const Audio& a) { EXPECT_EQ(a.samples[24000], 0.0f); }},
      {"non-finite samples into float",
       {"@huge.wav", "@out.wav", "--set", "Depth=0"},
       "of the output not a number or infinite (the first at 0.500 s); written as they are",
       "",
       [](const Audio& a) { EXPECT_FALSE(std::isfinite(a.samples[24000])); }},
      {"clipping into integers",
       {"@loud.wav", "@out.wav", "--encoding", "pcm16", "--set", "Type=2"},
       "",
       " samples clipped at full scale (use --encoding float or lower the input level)",
       [](const Audio& a) {
         EXPECT_EQ(*std::max_element(a.samples.begin(), a.samples.end()), 32767.0f / 32768.0f);
       }},
  };
  auto expand = [&](std::string s) {
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir_ + "/");
    return s;
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(expand(c.err)), std::string::npos) << run.err;
    }
    EXPECT_NE(run.out.find(expand(c.out)), std::string::npos) << run.out;
    if (c.check) c.check(readAudio(args[1]));
    std::filesystem::remove(args[1]);
  }
}

}  // namespace
}  // namespace vdtest

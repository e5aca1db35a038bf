// End-to-end renders: the tool's output against the same processing done
// call by call through the bundle's interfaces, bit for bit; file formats;
// what the tool prints.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "tests/tool/audio_files.h"
#include "tests/tool/direct_render.h"
#include "tests/tool/preset_bytes.h"
#include "tests/tool/run_tool.h"
#include "tests/tool/tool_fixture.h"

namespace vdtest {
namespace {

using RenderTest = ToolTest;

// One render described twice: as command-line arguments for the tool, and as the block values that
// the direct render applies by hand. The two must be kept in step when a case is changed.
struct ExactCase {
  const char* name;
  int sampleRate;
  size_t frames;
  int blockSize;
  std::vector<std::string> args;     // besides INPUT OUTPUT and --block
  // A time is turned into a sample and rounded up to the next block start. At 48 kHz with blocks
  // of 100, 150ms is sample 7200, exactly block 72, while 0.22 s is sample 10560, inside block
  // 105, so its value belongs to block 106.
  std::vector<BlockValue> expected;  // the values the processor must get, by block
};

// Float in, float out: nothing but the plug-in may change a sample.
TEST_F(RenderTest, FloatOutputEqualsDirectProcessingBitForBit) {
  const std::vector<ExactCase> cases = {
      {"defaults", 48000, 20000, 512, {}, {}},
      {"settings at the start",
       44100,
       20000,
       256,
       {"--set", "Rate=5", "--set", "depth=80%", "--set", "Type=2"},
       {{0, "Rate", "5"}, {0, "Depth", "80"}, {0, "Type", "2"}}},
      {"the last of repeated settings wins",
       48000,
       6000,
       512,
       {"--set", "Depth=10", "--set", "Depth=90"},
       {{0, "Depth", "90"}}},
      // 0.1 s at 48 kHz is sample 4800, a block boundary of 100; sample 1001
      // takes effect at the next boundary, 1100 (block 11).
      {"timed values at block boundaries",
       48000,
       12000,
       100,
       {"--set", "Rate=0.5", "--at", "0.1s", "Rate=8", "--at", "1001smp", "Depth=10", "--at",
        "150ms", "Type=2", "--at", "0:00:00.2", "Depth=70", "--at", "0:0.22", "Rate=2"},
       {{0, "Rate", "0.5"},
        {48, "Rate", "8"},
        {11, "Depth", "10"},
        {72, "Type", "2"},
        {96, "Depth", "70"},
        {106, "Rate", "2"}}},
      {"a time inside a block waits for its end",
       48000,
       4000,
       1000,
       {"--at", "1ms", "Rate=12"},
       {{1, "Rate", "12"}}},
      {"a block size of one sample",
       8000,
       300,
       1,
       {"--at", "5ms", "Depth=100"},
       {{40, "Depth", "100"}}},
  };
  // Every case reuses in.wav and out.wav; the ASSERTs end the whole test at the first failed
  // render, so no later case can read a stale output.
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> input = testTone(c.frames, c.sampleRate, 1);
    writeAudio(path("in.wav"), {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, c.sampleRate, input});
    // The block size is always passed, because the block numbers in the expected values only mean
    // something for that size.
    std::vector<std::string> args = {path("in.wav"), path("out.wav"), "--block",
                                     std::to_string(c.blockSize)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;

    const Audio out = readAudio(path("out.wav"));
    // The bitwise comparison needs float samples in the file; an integer encoding would have
    // rounded them.
    ASSERT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ(out.samples.size(), input.size());
    const std::vector<float> expected =
        renderDirectly(input, c.sampleRate, c.blockSize, c.expected);
    ASSERT_NE(expected, input) << "the plug-in changed nothing: the comparison would prove nothing";
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < input.size(); ++i) {
      // memcmp compares the bits, so 0.0 and -0.0 count as different, which == would miss. The
      // counter is only touched on a mismatch, and first is set while it is still zero: mismatches
      // at samples 10 and 12 give differing 2 and first 10.
      if (memcmp(&out.samples[i], &expected[i], sizeof(float)) != 0 && differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first difference at sample " << first;
  }
}

// Each channel goes through an instance of its own: a stereo render equals
// two mono renders of its channels.
TEST_F(RenderTest, EachChannelHasItsOwnInstance) {
  const int rate = 48000;
  const std::vector<float> left = testTone(9000, rate, 2), right = testTone(9000, rate, 3);
  writeAudio(path("in.wav"), {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, rate, interleave({left, right})});
  const ToolRun run =
      runTool({path("in.wav"), path("out.wav"), "--set", "Type=2", "--at", "0.05s", "Rate=3"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Audio out = readAudio(path("out.wav"));
  ASSERT_EQ(out.channels, 2);
  const std::vector<BlockValue> values = {{0, "Type", "2"},
                                          {5, "Rate", "3"}};  // 2400 / 512 -> boundary 2560
  // The tool was given no --block, so the 512 here has to match its default block size; with
  // another default the rate change would fall on a different sample.
  EXPECT_EQ(out.channel(0), renderDirectly(left, rate, 512, values));
  EXPECT_EQ(out.channel(1), renderDirectly(right, rate, 512, values));
}

// Formats are libsndfile codes, a container combined with an encoding, so one integer comparison
// checks both.
struct FormatCase {
  const char* name;
  int inputFormat;
  const char* output;
  std::vector<std::string> args;
  int expectedFormat;
};

// Covers how the container and the encoding are chosen separately: the container from --format,
// then the output's extension; the encoding from --encoding, then the input where the container
// can hold it.
TEST_F(RenderTest, OutputFormatFollowsTheInputUnlessAskedOtherwise) {
  const std::vector<FormatCase> cases = {
      {"same container and encoding",
       SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
       "out.aiff",
       {},
       SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"FLAC stays FLAC",
       SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
       "out.flac",
       {},
       SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"container from the extension, encoding kept",
       SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
       "out.wav",
       {},
       SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"float into FLAC becomes 24-bit",
       SF_FORMAT_WAV | SF_FORMAT_FLOAT,
       "out.flac",
       {},
       SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"--format names the container whatever the extension",
       SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
       "out.audio",
       {"--format", "flac"},
       SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"Ogg Vorbis by its extension",
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       "out.ogg",
       {},
       SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"Opus by its extension",
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       "out.opus",
       {},
       SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {"MP3 by its extension",
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       "out.mp3",
       {},
       SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {"MP3 by --format",
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       "out.bin",
       {"--format", "MP3"},
       SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {"another format libsndfile writes",
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       "out.caf",
       {},
       SF_FORMAT_CAF | SF_FORMAT_PCM_16},
      {"--format and --encoding win",
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       "out.wav",
       {"--format", "aiff", "--encoding", "float"},
       SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The mask drops the encoding bits, leaving the container to pick the extension. A container
    // other than FLAC or AIFF gets .wav, so a case with a further input container needs a branch
    // here.
    const std::string in = path(
        std::string("in") + ((c.inputFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC   ? ".flac"
                             : (c.inputFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? ".aiff"
                                                                                      : ".wav"));
    writeAudio(in, {c.inputFormat, 1, 48000, testTone(3000, 48000, 4)});
    std::vector<std::string> args = {in, path(c.output)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Audio out = readAudio(path(c.output));
    EXPECT_EQ(out.format, c.expectedFormat);
    EXPECT_EQ(out.sampleRate, 48000);
    // The length must hold for the lossy formats too, so padding added by an encoder may not show
    // up as extra frames. The samples themselves are not compared, since those formats change
    // them.
    EXPECT_EQ(out.frames(), 3000u);
    // Outputs are left in place, so the last case also replaces the out.wav made by an earlier
    // one.
    std::filesystem::remove(in);
  }
}

// Not on a terminal: no progress bar, only the one-line summary, which
// names the output and its peak.
TEST_F(RenderTest, PrintsOneSummaryLineAndNoProgressWhenNotOnATerminal) {
  writeAudio(path("in.wav"),
             {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, testTone(48000, 48000, 5)});
  const ToolRun run = runTool({path("in.wav"), path("out.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  // rfind with position 0 tests for a prefix only. 48000 frames at 48000 Hz make the 1.00 s; the
  // text after "rendered in" varies from run to run and is not compared.
  EXPECT_EQ(run.out.rfind(
                path("out.wav") + ": 1.00 s, 1 ch, 48000 Hz, 32-bit float WAV; rendered in ", 0),
            0u)
      << run.out;
  // The peak is measured on the file as written and turned into decibels relative to full scale: a
  // peak of 0.5 gives 20 * log10(0.5), printed as -6.0. The newline in the expected text requires
  // the peak to end the line.
  float peak = 0;
  for (float s : readAudio(path("out.wav")).samples) peak = std::max(peak, std::fabs(s));
  char expected[64];
  snprintf(expected, sizeof expected, "peak %+.1f dBFS\n", 20 * std::log10(peak));
  EXPECT_NE(run.out.find(expected), std::string::npos) << run.out << " wanted " << expected;

  const ToolRun quiet = runTool({path("in.wav"), path("quiet.wav"), "--quiet"});
  EXPECT_EQ(quiet.status, 0);
  // Joining both streams checks with one comparison that neither has any text.
  EXPECT_EQ(quiet.out + quiet.err, "");

  // Long enough (a minute in one-sample blocks) to pass the moment the bar
  // waits before it appears: still nothing on standard error.
  writeAudio(path("long.wav"),
             {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, testTone(48000 * 60, 48000, 5)});
  // One-sample blocks make 48000 * 60 = 2,880,000 processing calls, which is what makes this run
  // slow.
  const ToolRun slow = runTool({path("long.wav"), path("long-out.wav"), "--block", "1"});
  ASSERT_EQ(slow.status, 0) << slow.err;
  EXPECT_EQ(slow.err, "");
  EXPECT_EQ(std::count(slow.out.begin(), slow.out.end(), '\n'), 1) << slow.out;
}

// On a terminal the bar appears on standard error once a render takes a
// while, one line redrawn in place (over all files of a batch), and is
// cleared at the end; summaries go to standard output.
// The renders take well over the bar's first delay, also on a fast machine.
TEST_F(RenderTest, OnATerminalOneProgressLineIsDrawnAndCleared) {
  // Two minutes in one-sample blocks are 5,760,000 processing calls. Shortening the audio or
  // raising the block size could let the render end before a bar is drawn, and the test would then
  // fail.
  writeAudio(path("long.wav"),
             {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, testTone(48000 * 120, 48000, 5)});
  std::filesystem::create_directory(path("in"));
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav"}) {
    writeAudio(path("in/") + name,
               {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, testTone(48000 * 30, 48000, 6)});
  }
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string label;  // after the percentage
    // Lines expected on standard output: one for the single file, and 7 for the batch of six, one
    // more than there are files.
    size_t summaries;
  } cases[] = {
      {"one file", {path("long.wav"), path("out.wav"), "--block", "1"}, "%", 1},
      {"a batch",
       {"--out-dir", path("out"), "-j", "2", "--block", "1", path("in/a.wav"), path("in/b.wav"),
        path("in/c.wav"), path("in/d.wav"), path("in/e.wav"), path("in/f.wav")},
       "/6 files",
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = runToolOnATerminal(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Each drawing of the bar begins with a carriage return and an opening bracket, so this pair
    // shows that it appeared at least once.
    EXPECT_NE(run.err.find("\r["), std::string::npos) << "no bar drawn";
    EXPECT_NE(run.err.find(c.label), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), std::string::npos) << "the bar took more than one line";
    // What stays on the line after the last carriage return: nothing.
    const size_t last = run.err.find_last_of('\r');
    ASSERT_NE(last, std::string::npos);
    // When the carriage return is the final character, last + 1 equals the length, for which
    // substr gives an empty string.
    EXPECT_EQ(run.err.substr(last + 1), "");
    // Searching from last - 1 finds the carriage return before the final one. Between the two
    // there may be only spaces: in "\r", five spaces, "\r" they stand at 0 and 6, and the first
    // character after 0 that is not a space is at 6, equal to last. Leftover bar text would stop
    // the search earlier.
    const size_t before = run.err.find_last_of('\r', last - 1);
    EXPECT_EQ(run.err.find_first_not_of(' ', before + 1), last) << "the bar was not cleared";
    EXPECT_EQ(static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n')), c.summaries)
        << run.out;
  }
}

// However short the file, the speed is a figure above zero.
TEST_F(RenderTest, TheSpeedOfAShortRenderIsNotRoundedToZero) {
  // 64 samples at 48 kHz last about 1.3 ms, so the time taken to render can exceed the length of
  // the audio and push the factor close to zero.
  writeAudio(path("in.wav"), {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, testTone(64, 48000, 5)});
  const ToolRun run = runTool({path("in.wav"), path("out.wav")});
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t at = run.out.find(" (");
  ASSERT_NE(at, std::string::npos) << run.out;
  // Skips the space and the bracket; strtod then reads up to the first character that is not part
  // of a number. Text without a number gives 0 and fails the next check.
  const double factor = strtod(run.out.c_str() + at + 2, nullptr);
  EXPECT_GT(factor, 0) << run.out;
  EXPECT_NE(run.out.find("x real time); peak"), std::string::npos) << run.out;
}

// A float WAV's format chunk has the extension size field (18 bytes) that
// readers of non-PCM WAV files expect; the samples read back unchanged.
TEST_F(RenderTest, AFloatWavHasTheFormatChunkReadersExpect) {
  writeAudio(path("in.wav"), {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000,
                              interleave({testTone(3000, 48000, 1), testTone(3000, 48000, 2)})});
  ASSERT_EQ(runTool({path("in.wav"), path("out.wav")}).status, 0);
  const std::vector<uint8_t> b = readBytes(path("out.wav"));
  // Keeps the fixed offsets below, the highest being byte 37, inside the vector.
  ASSERT_GT(b.size(), 64u);
  EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "fmt ");
  // Numbers in a WAV file are little-endian, so bytes 0x12 0x00 give 18. The chunk's content
  // starts at byte 20 and ends before byte 38, which puts the extension size in its last two
  // bytes, 36 and 37.
  EXPECT_EQ(b[16] | b[17] << 8, 18);  // chunk size
  EXPECT_EQ(b[20] | b[21] << 8, 3);   // IEEE float
  EXPECT_EQ(b[36] | b[37] << 8, 0);   // no extension bytes
  const Audio out = readAudio(path("out.wav"));
  EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  // testTone is called again with the arguments used for the input, and 512 stands for the default
  // block size, as no --block was given.
  EXPECT_EQ(out.channel(0), renderDirectly(testTone(3000, 48000, 1), 48000, 512, {}));
  EXPECT_EQ(out.channel(1), renderDirectly(testTone(3000, 48000, 2), 48000, 512, {}));
}

// With --demo the only path is the output. There is no reference render here, so the checks are on
// the format, the length and a plausible level.
TEST_F(RenderTest, DemoRendersTheBuiltInSignalThroughThePlugin) {
  const ToolRun run = runTool({"--demo", path("demo.wav"), "--set", "Depth=100"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Audio out = readAudio(path("demo.wav"));
  EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  EXPECT_EQ(out.channels, 1);
  // More than two seconds of audio at 48 kHz.
  EXPECT_GT(out.frames(), 48000u * 2);
  float peak = 0;
  for (float s : out.samples) peak = std::max(peak, std::fabs(s));
  // The lower bound rules out silence or a nearly silent signal; the upper one is full scale.
  EXPECT_GT(peak, 0.1f);
  EXPECT_LE(peak, 1.0f);
  EXPECT_EQ(run.out.rfind(path("demo.wav") + ": ", 0), 0u) << run.out;
}

// 4800 samples are 0.1 s, and their last block of 512 starts at sample 4608, while 2 s is sample
// 96000. The run still succeeds, so scripts see only a warning on standard error.
TEST_F(RenderTest, TimedValuesPastTheEndAreReportedAndIgnored) {
  writeAudio(path("in.wav"), {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, testTone(4800, 48000, 6)});
  const ToolRun run = runTool({path("in.wav"), path("out.wav"), "--at", "2s", "Rate=3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(
      run.err.find("warning: --at 2s Rate=3: no block of the audio starts at or after that time"),
      std::string::npos)
      << run.err;
  // An empty value list shows that the late setting changed no sample, not even in the last block.
  EXPECT_EQ(readAudio(path("out.wav")).samples,
            renderDirectly(testTone(4800, 48000, 6), 48000, 512, {}));
}

}  // namespace
}  // namespace vdtest

// --out-dir DIR IN...: every file as a single render makes it, bit for bit,
// whatever the number of files at once; a failure stays with its file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include "tests/tool/audio_files.h"
#include "tests/tool/preset_bytes.h"
#include "tests/tool/run_tool.h"
#include "tests/tool/tool_fixture.h"

namespace vdtest {
namespace {

// Gives each test inputs that differ in container, encoding, rate and length, one of them stereo,
// plus two that are there to provoke failures in a batch.
class BatchTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    std::filesystem::create_directories(path("in/more"));
    writeAudio(path("in/a.wav"),
               {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, testTone(30000, 48000, 1)});
    writeAudio(path("in/b.wav"),
               {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100,
                interleave({testTone(20000, 44100, 2), testTone(20000, 44100, 3)})});
    writeAudio(path("in/c.flac"),
               {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 96000, testTone(50000, 96000, 4)});
    writeAudio(path("in/d.aiff"),
               {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 22050, testTone(9000, 22050, 5)});
    // Nine bytes of plain text under a .wav name: the file can be read, but holds no audio header.
    writeBytes(path("in/broken.wav"), {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    // Shares its file name with in/a.wav, so both lead to the same output path. Its 1000 frames
    // against 30000 show which of the two was rendered.
    writeAudio(path("in/more/a.wav"),
               {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, testTone(1000, 48000, 6)});
  }
  const std::vector<std::string> names_ = {"a.wav", "b.wav", "c.flac", "d.aiff"};
  // The point at 0.1 s is frame 4800 of a.wav and frame 2205 of d.aiff, so it falls inside even
  // the shortest input in names_.
  const std::vector<std::string> settings_ = {"--set", "Rate=3", "--set",   "Type=2",
                                              "--at",  "0.1s",   "Depth=90"};
};

// Renders each input alone first, then compares the batch outputs with those files, using the same
// settings for both.
TEST_F(BatchTest, EachOutputEqualsItsSingleRenderBitForBit) {
  std::filesystem::create_directory(path("single"));
  for (const std::string& n : names_) {
    std::vector<std::string> args = {path("in/" + n), path("single/" + n)};
    args.insert(args.end(), settings_.begin(), settings_.end());
    ASSERT_EQ(runTool(args).status, 0) << n;
  }
  // One job, fewer jobs than the four files, and more jobs than files. Each count writes to its
  // own folder, so no run can pass on another's outputs.
  for (const char* jobs : {"1", "3", "16"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const std::string out = path(std::string("batch-") + jobs);
    std::vector<std::string> args = {"--out-dir", out, "-j", jobs};
    args.insert(args.end(), settings_.begin(), settings_.end());
    for (const std::string& n : names_) args.push_back(path("in/" + n));
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const std::string& n : names_) {
      SCOPED_TRACE(n);
      // Compares whole files, so headers must match as well as samples.
      EXPECT_EQ(readBytes(out + "/" + n), readBytes(path("single/" + n)));
      EXPECT_NE(run.out.find(out + "/" + n + ": "), std::string::npos) << run.out;
    }
    EXPECT_NE(run.out.find("4 of 4 files rendered into " + out + " in "), std::string::npos)
        << run.out;
  }
}

// Three inputs fail in different ways: unreadable content, a missing file, and an output name
// already taken by an earlier input. The exit status is 1 although two files succeed.
TEST_F(BatchTest, AFailedFileIsReportedAndTheOthersComplete) {
  const ToolRun run = runTool({"--out-dir", path("out"), path("in/a.wav"), path("in/broken.wav"),
                               path("in/missing.wav"), path("in/more/a.wav"), path("in/c.flac")});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> failures = {
      path("in/broken.wav") + ": unsupported format",
      "cannot read " + path("in/missing.wav") + ": No such file or directory",
      path("in/more/a.wav") + ": renders to " + path("out/a.wav") + ", as " + path("in/a.wav") +
          " does; not rendered",
  };
  for (const std::string& f : failures)
    EXPECT_NE(run.err.find("vdchorus-render: " + f), std::string::npos) << run.err;
  // The searches above only prove that each message is present; three newlines show that nothing
  // else was printed.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
  EXPECT_EQ(readAudio(path("out/a.wav")).frames(), 30000u);
  EXPECT_EQ(readAudio(path("out/c.flac")).frames(), 50000u);
  std::set<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(path("out")))
    written.insert(e.path().filename().string());
  // An exact set, so a failed input may leave no file behind, not even a partial one.
  EXPECT_EQ(written, (std::set<std::string>{"a.wav", "c.flac"}));
  EXPECT_NE(run.out.find("2 of 5 files rendered into " + path("out")), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(", 3 failed\n"), std::string::npos) << run.out;
}

TEST_F(BatchTest, FormatNamesTheOutputsExtension) {
  const ToolRun run = runTool({"--out-dir", path("out"), "--format", "flac", "--quiet",
                               path("in/a.wav"), path("in/d.aiff")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  // FLAC stores integer samples only, so the 32-bit float encoding of a.wav cannot carry over;
  // 24-bit is expected for it as for the 24-bit d.aiff.
  EXPECT_EQ(readAudio(path("out/a.flac")).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  EXPECT_EQ(readAudio(path("out/d.flac")).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
}

}  // namespace
}  // namespace vdtest

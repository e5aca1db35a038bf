// Every way a render can be refused: a clear message on standard error, a
// non-zero exit, and nothing left behind — no output, no temporary file.
#include <gtest/gtest.h>
#include <math.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/tool/audio_files.h"
#include "tests/tool/preset_bytes.h"
#include "tests/tool/run_tool.h"
#include "tests/tool/tool_fixture.h"

namespace vdtest {
namespace {

// Lays out one folder of good and deliberately bad files, so that a test can combine a sound input
// with a single broken one and know which of them caused the refusal.
class RefusalTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    writeAudio(path("in.wav"),
               {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, testTone(2000, 48000, 1)});
    writeAudio(path("in.au"),
               {SF_FORMAT_AU | SF_FORMAT_PCM_16, 1, 48000, testTone(2000, 48000, 1)});
    writeBytes(path("text.wav"), {'h', 'e', 'l', 'l', 'o', '\n'});
    // A rate the plug-in refuses to set up processing at.
    writeAudio(path("200MHz.wav"),
               {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 200000000, testTone(2000, 48000, 1)});
    // The state is the same as in ours.vstpreset and just the class id differs, so a refusal can
    // be put down to the class check.
    writeBytes(path("other.vstpreset"),
               presetBytes("0123456789ABCDEF0123456789ABCDEF", {{"Comp", stateBytes(2, 50, 1)}}));
    writeBytes(path("ours.vstpreset"), presetBytes(kOurClass, {{"Comp", stateBytes(2, 50, 1)}}));
    // The state is seven bytes long inside a well-formed preset of the right class. The tool's own
    // reading of the file succeeds, and the refusal has to come from the plug-in's setState.
    writeBytes(path("short-state.vstpreset"),
               presetBytes(kOurClass, {{"Comp", {0, 0, 0x80, 0x3f, 0, 0, 0x48}}}));
    // This state has its full length but holds a value that is not a number, so a check of the
    // size alone would let it through.
    writeBytes(path("nan-state.vstpreset"),
               presetBytes(kOurClass, {{"Comp", stateBytes(2, NAN, 1)}}));
    // The class matches and the chunk list is whole, but the one chunk is not the processor's, so
    // the reader has to notice that "Comp" is absent.
    writeBytes(path("no-comp.vstpreset"), presetBytes(kOurClass, {{"Cont", {}}}));
    std::vector<uint8_t> cut = presetBytes(kOurClass, {{"Comp", stateBytes(2, 50, 1)}});
    // The chunk list ends the file, and its last entry ends with an eight-byte size. Dropping six
    // bytes leaves two of that size, so the list breaks off inside an entry.
    cut.resize(cut.size() - 6);
    writeBytes(path("cut.vstpreset"), cut);
    std::vector<uint8_t> past = presetBytes(kOurClass, {{"Comp", stateBytes(2, 50, 1)}});
    // The size is little-endian, so this replaces its lowest byte and the entry claims at least
    // 255 bytes. The list itself stays complete, which keeps this case apart from cut.vstpreset.
    past[past.size() - 8] = 0xFF;  // the Comp chunk's size
    writeBytes(path("past-end.vstpreset"), past);
    // The bundle has the expected folder layout and a file at the module's place, but that file is
    // text. The search for the module succeeds and loading it fails, unlike the case of a missing
    // bundle.
    std::filesystem::create_directories(path("broken.vst3/Contents/x86_64-linux"));
    writeBytes(path("broken.vst3/Contents/x86_64-linux/broken.so"),
               {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    // A folder whose name looks like an audio file, so the extension alone cannot decide; it
    // serves as an input and as an output.
    std::filesystem::create_directory(path("folder.wav"));
  }
};

struct Refusal {
  const char* name;
  std::vector<std::string> args;  // "@name" stands for a file in the test's folder
  // In the table, 2 goes with a command line that cannot be accepted, such as a bad option, a bad
  // value or clashing paths; 1 goes with a file, folder, bundle or plug-in that fails when it is
  // used.
  int status;
  std::string message;  // part of standard error
};

// Runs the tool once for each row. Rows share the folder from SetUp, which works because a refused
// run must not change the set of names in it. Paths such as "@./in.wav" spell an existing file
// differently, so comparing the path texts would not be enough to spot the clash.
TEST_F(RefusalTest, EachRefusalSaysWhyExitsNonZeroAndLeavesNothing) {
  // Named because the path is needed twice in its row, as the argument and inside the expected
  // message.
  const std::string classless = VDCHORUS_CLASSLESS_BUNDLE;
  const std::vector<Refusal> cases = {
      {"missing input",
       {"@missing.wav", "@out.wav"},
       1,
       "cannot read @missing.wav: No such file or directory"},
      {"input is a folder",
       {"@folder.wav", "@out.wav"},
       1,
       "cannot read @folder.wav: it is a folder"},
      {"not audio",
       {"@text.wav", "@out.wav"},
       1,
       "@text.wav: unsupported format; vdchorus-render reads WAV, AIFF and FLAC"},
      {"audio of another format", {"@in.au", "@out.wav"}, 1, "@in.au: unsupported format AU"},
      {"output over the input",
       {"@in.wav", "@in.wav"},
       2,
       "refusing to overwrite the input file @in.wav"},
      {"output over the input by another path",
       {"@in.wav", "@./in.wav"},
       2,
       "refusing to overwrite the input file"},
      {"preset saved over the input",
       {"@in.wav", "@out.wav", "--save-preset", "@in.wav"},
       2,
       "refusing to overwrite the input file @in.wav"},
      {"output over the preset",
       {"@in.wav", "@ours.vstpreset", "--preset", "@ours.vstpreset"},
       2,
       "refusing to overwrite the preset @ours.vstpreset"},
      {"output and preset to save the same",
       {"@in.wav", "@out.wav", "--save-preset", "@./out.wav"},
       2,
       "the output and --save-preset name the same file"},
      {"output folder missing",
       {"@in.wav", "@nowhere/out.wav"},
       1,
       "cannot create a file in @nowhere: No such file"},
      {"output is a folder", {"@in.wav", "@folder.wav/"}, 1, "names a folder, not a file"},
      {"encoding the container cannot store",
       {"@in.wav", "@out.flac", "--encoding", "float"},
       2,
       "--encoding float: FLAC cannot store float samples"},
      {"encoding a codec's format cannot store",
       {"@in.wav", "@out.mp3", "--encoding", "pcm16"},
       2,
       "--encoding pcm16: MPEG cannot store pcm16 samples"},
      {"unknown parameter",
       {"@in.wav", "@out.wav", "--set", "Speed=3"},
       2,
       "--set Speed=3: unknown parameter 'Speed'; the parameters are Rate, Depth, Type"},
      {"unknown parameter in automation",
       {"@in.wav", "@out.wav", "--at", "1s", "Wobble=3"},
       2,
       "--at 1s Wobble=3: unknown parameter 'Wobble'"},
      {"value not a number",
       {"@in.wav", "@out.wav", "--set", "Rate=fast"},
       2,
       "--set Rate=fast: 'fast' is not a number (in Hz)"},
      {"value with another unit",
       {"@in.wav", "@out.wav", "--set", "Depth=5Hz"},
       2,
       "--set Depth=5Hz: '5Hz' is not a number (in %)"},
      {"value with an exponent",
       {"@in.wav", "@out.wav", "--set", "Rate=1e1"},
       2,
       "'1e1' is not a number"},
      {"empty value",
       {"@in.wav", "@out.wav", "--set", "Depth="},
       2,
       "--set Depth=: '' is not a number"},
      {"value above the range",
       {"@in.wav", "@out.wav", "--set", "Rate=25"},
       2,
       "--set Rate=25: Rate goes from 0.01 to 20 Hz"},
      {"value below the range",
       {"@in.wav", "@out.wav", "--set", "Depth=-1"},
       2,
       "Depth goes from 0 to 100 %"},
      {"value between the steps",
       {"@in.wav", "@out.wav", "--set", "Type=1.5"},
       2,
       "--set Type=1.5: Type takes one of 1, 2"},
      {"no NAME=VALUE",
       {"@in.wav", "@out.wav", "--set", "Rate"},
       2,
       "--set Rate: expected NAME=VALUE"},
      {"malformed time",
       {"@in.wav", "@out.wav", "--at", "soon", "Rate=2"},
       2,
       "--at soon: expected a time such as 2.5s"},
      {"time without a value",
       {"@in.wav", "@out.wav", "--at", "2s"},
       2,
       "--at 2s needs NAME=VALUE after the time"},
      {"block size zero",
       {"@in.wav", "@out.wav", "--block", "0"},
       2,
       "--block 0: expected a block size from 1"},
      {"unknown option", {"@in.wav", "@out.wav", "--wet", "50"}, 2, "unknown option --wet"},
      {"no output", {"@in.wav"}, 2, "expected OUTPUT after @in.wav"},
      {"missing preset",
       {"@in.wav", "@out.wav", "--preset", "@none.vstpreset"},
       1,
       "cannot read preset @none.vstpreset: No such file"},
      {"not a preset",
       {"@in.wav", "@out.wav", "--preset", "@in.wav"},
       1,
       "preset @in.wav: not a VST 3 preset file"},
      {"preset of another plug-in",
       {"@in.wav", "@out.wav", "--preset", "@other.vstpreset"},
       1,
       "preset @other.vstpreset is for another plug-in (class 0123456789ABCDEF0123456789ABCDEF), "
       "not for this one "
       "(class BB03F4B16EAF3C95DC6B6346C4BAF134)"},
      {"preset state the plug-in refuses",
       {"@in.wav", "@out.wav", "--preset", "@short-state.vstpreset"},
       1,
       "preset @short-state.vstpreset is damaged: the plug-in refused its state (the processor's "
       "setState answered "
       "kResultFalse)"},
      {"preset state holding a NaN",
       {"@in.wav", "@out.wav", "--preset", "@nan-state.vstpreset"},
       1,
       "is damaged: the plug-in refused its state"},
      {"preset without processor state",
       {"@in.wav", "@out.wav", "--preset", "@no-comp.vstpreset"},
       1,
       "the preset holds no processor state"},
      {"preset list cut short",
       {"@in.wav", "@out.wav", "--preset", "@cut.vstpreset"},
       1,
       "damaged preset: the chunk list is cut short"},
      {"preset chunk past the end",
       {"@in.wav", "@out.wav", "--preset", "@past-end.vstpreset"},
       1,
       "damaged preset: chunk 'Comp' reaches past the end of the file"},
      {"refused activation",
       {"@200MHz.wav", "@out.wav"},
       1,
       "the plug-in cannot process at 2e+08 Hz: "},
      {"unknown output extension",
       {"@in.wav", "@out.xyz"},
       2,
       "@out.xyz: unknown extension .xyz; name the format with --format or use one of the "
       "formats libsndfile writes here: "},
      {"output without an extension",
       {"@in.wav", "@out"},
       2,
       "@out has no extension to tell its format; add one or name it with --format (one of "},
      {"unknown --format",
       {"@in.wav", "@out.wav", "--format", "wma"},
       2,
       "--format wma: expected one of "},
      {"--info with settings",
       {"--info", "--set", "Rate=2"},
       2,
       "--info shows the plug-in as a host's scanner sees it, with its defaults; it takes no "
       "--set"},
      {"--jobs without --out-dir",
       {"@in.wav", "@out.wav", "-j", "2"},
       2,
       "-j/--jobs goes with --out-dir"},
      {"--jobs out of range",
       {"--out-dir", "@o", "-j", "0", "@in.wav"},
       2,
       "-j 0: expected a number of files at once from 1 to 256"},
      {"--out-dir that is a file",
       {"--out-dir", "@text.wav", "@in.wav"},
       1,
       "--out-dir @text.wav is not a folder"},
      {"hours with minutes past 59",
       {"@in.wav", "@out.wav", "--at", "0:60:00", "Rate=2"},
       2,
       "--at 0:60:00: expected a time such as"},
      {"relative bundle path, not looked up on the library path",
       {"@in.wav", "@out.wav", "--bundle", "libm.so.6"},
       1,
       "cannot load the plug-in bundle libm.so.6: No such file or directory"},
      {"bundle missing",
       {"@in.wav", "@out.wav", "--bundle", "@none.vst3"},
       1,
       "cannot load the plug-in bundle @none.vst3: No such file or directory"},
      {"bundle that does not load",
       {"@in.wav", "@out.wav", "--bundle", "@broken.vst3"},
       1,
       "cannot load the plug-in bundle @broken.vst3: cannot load "
       "@broken.vst3/Contents/x86_64-linux/broken.so"},
      {"bundle without classes",
       {"@in.wav", "@out.wav", "--bundle", classless},
       1,
       "the plug-in bundle " + classless + " has no audio processor class"},
      {"saving a preset of another plug-in's preset",
       {"--preset", "@other.vstpreset", "--save-preset", "@out.wav"},
       1,
       "is for another plug-in"},
  };
  // Taken after SetUp has written its files, so the comparison after each run shows names that
  // were added or removed.
  const std::set<std::string> before = entries();
  // Replaces each '@' with the test's folder, wherever it stands, since messages carry names in
  // mid-sentence: "cannot read @missing.wav" becomes "cannot read ", the folder, then
  // "/missing.wav". The search restarts from the front after a replacement, so the folder's own
  // path must not contain '@'.
  auto expand = [&](std::string s) {
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, dir_ + "/");
    return s;
  };
  for (const Refusal& c : cases) {
    // Adds the row's name to a failure report; the checks below do not stop the loop, so the
    // remaining rows still run.
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.status, c.status);
    // The message is expanded like the arguments and searched for as a part, which lets rows leave
    // out variable endings such as the list of formats.
    EXPECT_NE(run.err.find(expand(c.message)), std::string::npos) << run.err;
    // One newline together with the prefix check below means that standard error holds a single
    // message, not a message followed by further complaints.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    EXPECT_EQ(run.err.rfind("vdchorus-render: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(entries(), before) << "something was left behind";
  }
}

TEST_F(RefusalTest, AnUnreadableInputIsRefused) {
  // Permission bits do not stop root from reading, so the refusal could not be provoked there.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  // Takes away the read permission while the file still exists, so the reason must be "Permission
  // denied" and not a missing file.
  chmod(path("in.wav").c_str(), 0);
  const ToolRun run = runTool({path("in.wav"), path("out.wav")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read " + path("in.wav") + ": Permission denied"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(exists("out.wav"));
}

TEST_F(RefusalTest, AFailedRenderLeavesAnExistingOutputAsItWas) {
  // Three bytes that are not audio: a render that had opened the file for writing would have
  // truncated or replaced them.
  writeBytes(path("out.wav"), {'o', 'l', 'd'});
  const ToolRun run =
      runTool({path("in.wav"), path("out.wav"), "--preset", path("other.vstpreset")});
  // The input is fine and the preset belongs to another class, so the run fails although the
  // output path itself is acceptable.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(readBytes(path("out.wav")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// Ctrl-C in the middle of a render: the partial file goes, the old output stays.
TEST_F(RefusalTest, AnInterruptedRenderLeavesNothingHalfWritten) {
  // Ten minutes at 8000 Hz are 4,800,000 samples, and with one-sample blocks that means as many
  // blocks to process.
  writeAudio(path("long.wav"),
             {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, testTone(8000 * 600, 8000, 2)});
  writeBytes(path("out.wav"), {'o', 'l', 'd'});
  // Includes the long input and the old output, so equality at the end means that the partial file
  // is gone and nothing else came or went.
  const std::set<std::string> before = entries();
  // One-sample blocks make the render long enough to interrupt.
  const pid_t pid = startTool({path("long.wav"), path("out.wav"), "--block", "1"});
  bool partialSeen = false;
  // Looks for the partial file up to 20,000 times with a pause of 500 microseconds, so it waits at
  // least ten seconds before giving up. Signalling earlier could hit the tool before it has
  // anything to clean up, and the test would prove nothing.
  for (int i = 0; i < 20000 && !partialSeen; ++i) {
    for (const std::string& name : entries())
      partialSeen |= name.rfind(".out.wav.partial-", 0) == 0;
    if (!partialSeen) usleep(500);
  }
  // Stops here if no partial file was seen, since the checks below would say nothing about an
  // interrupted write.
  ASSERT_TRUE(partialSeen) << "the render never started writing";
  kill(pid, SIGINT);
  // 130 is 128 plus 2, the number of SIGINT, as shells report an interrupted command. The wait
  // must come before the folder is examined, because the tool may still be removing its partial
  // file until it ends.
  EXPECT_EQ(waitTool(pid), 130);
  // The old bytes survive because the render writes under the partial name, not straight into
  // out.wav.
  EXPECT_EQ(readBytes(path("out.wav")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(entries(), before);
}

}  // namespace
}  // namespace vdtest

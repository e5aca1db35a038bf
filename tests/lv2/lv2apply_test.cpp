// The LV2 plug-in run by Debian's lv2apply, which processes one frame per
// run call with fixed control values: its output file must hold the same
// bits as the VST 3 module's output for one-sample blocks with the same
// plain values.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/lv2/renders.h"
#include "tests/support/temp_folder.h"

namespace {

using vdlv2test::firstDifference;

bool writeWav(const std::string& path, const std::vector<float>& samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const sf_count_t n = static_cast<sf_count_t>(samples.size());
  const bool ok = sf_write_float(f, samples.data(), n) == n;
  return sf_close(f) == 0 && ok;
}

bool readWav(const std::string& path, std::vector<float>* samples, int* rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return false;
  // Only a float file carries the plug-in's bits unchanged.
  const bool isFloat = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT && info.channels == 1;
  samples->resize(static_cast<size_t>(info.frames));
  const bool ok = sf_read_float(f, samples->data(), info.frames) == info.frames;
  *rate = info.samplerate;
  sf_close(f);
  return ok && isFloat;
}

// Runs lv2apply with LV2_PATH naming only a folder that holds the built
// bundle; returns its exit status (-1 when it could not run).
int runLv2apply(const std::string& lv2Path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> all = {VDCHORUS_TEST_LV2APPLY};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv("LV2_PATH", lv2Path.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct ApplyCase {
  const char* name;
  int sampleRate;
  bool setControls;  // false: lv2apply leaves the ports at their defaults
  float values[3];
};

void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

class Lv2apply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(Lv2apply, OutputEqualsTheVst3ModuleWithOneSampleBlocks) {
  const ApplyCase& c = GetParam();
  vdtest::TempFolder temp;
  ASSERT_TRUE(temp.ok());
  const std::string plugins = temp.path("lv2");
  ASSERT_EQ(mkdir(plugins.c_str(), 0755), 0);
  ASSERT_EQ(symlink(vdlv2test::builtLv2Bundle().c_str(), (plugins + "/vdchorus.lv2").c_str()), 0);

  const size_t n = 12000;
  const std::vector<float> input = vdlv2test::testSignal(n, 11);
  ASSERT_TRUE(writeWav(temp.path("in.wav"), input, c.sampleRate));
  std::vector<std::string> args = {"-i", temp.path("in.wav"), "-o", temp.path("out.wav")};
  if (c.setControls) {
    const char* symbols[] = {"rate", "depth", "type"};
    for (int p = 0; p < 3; ++p) {
      char text[32];
      snprintf(text, sizeof text, "%.9g", static_cast<double>(c.values[p]));
      args.insert(args.end(), {"-c", symbols[p], text});
    }
  }
  args.push_back("urn:nembrale:vdchorus");
  ASSERT_EQ(runLv2apply(plugins, args), 0);

  std::vector<float> lv2;
  int rate = 0;
  ASSERT_TRUE(readWav(temp.path("out.wav"), &lv2, &rate)) << "no mono float output file";
  EXPECT_EQ(rate, c.sampleRate);
  const std::vector<float> vst3 =
      vdlv2test::renderVst3(c.sampleRate, input, vdlv2test::steadyBlocks(n, {1}, c.values));
  const long at = firstDifference(lv2, vst3);
  EXPECT_EQ(at, -1) << "first difference at sample " << at;
  EXPECT_NE(firstDifference(lv2, input), -1);
}

INSTANTIATE_TEST_SUITE_P(
    TypesAndRates, Lv2apply,
    ::testing::Values(ApplyCase{"Defaults_44100", 44100, false, {1.0f, 50.0f, 1.0f}},
                      ApplyCase{"Type1_48000", 48000, true, {4.5f, 80.0f, 1.0f}},
                      ApplyCase{"Type2_44100", 44100, true, {0.6f, 100.0f, 2.0f}},
                      ApplyCase{"Type2_96000", 96000, true, {12.0f, 35.0f, 2.0f}}),
    [](const ::testing::TestParamInfo<ApplyCase>& i) { return std::string(i.param.name); });

}  // namespace

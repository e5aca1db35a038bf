// The golden renders through the render tool, run as a user runs it: each
// case the table renders both ways goes to vdchorus-render as a 32-bit float
// WAV file with its settings as --set and --at options, and the tool's float
// output must give the output bits of the table (the same bits as the
// bundle through the host layer).
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/golden/golden_render.h"
#include "tests/support/loaded_module.h"
#include "tests/support/temp_folder.h"

// POSIX leaves this declaration to the program. It hands the test's own environment to the tool.
extern char** environ;

namespace vdgolden {
namespace {

// Low byte first whatever the processor's order, as WAV files need: 0x1234 is stored as 34 12.
void put16(std::string* s, uint32_t v) {
  for (int b = 0; b < 2; ++b) s->push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
}
void put32(std::string* s, uint32_t v) {
  for (int b = 0; b < 4; ++b) s->push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
}
// The cast to uint8_t comes first because char may be signed: 0xFE would otherwise widen to
// 0xFFFFFFFE and spoil the upper bits. The caller makes sure that both bytes exist.
uint32_t get16(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8;
}
uint32_t get32(const std::string& s, size_t at) { return get16(s, at) | get16(s, at + 2) << 16; }

// A mono 32-bit float WAV file.
bool writeFloatWav(const std::string& path, int sampleRate, const std::vector<float>& samples) {
  // Fits in 32 bits for cases from the table: at most 100000000 frames, which is 400000000 bytes.
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 4);
  std::string s = "RIFF";
  // The size leaves out the first 8 bytes of the file: 4 for "WAVE", 24 for the format chunk with
  // its header, 8 for the data header, then the data. For 1000 samples that is 4036 in a file of
  // 4044 bytes.
  put32(&s, 4 + 24 + 8 + dataBytes);
  s += "WAVEfmt ";
  put32(&s, 16);
  put16(&s, 3);  // IEEE float
  put16(&s, 1);
  put32(&s, static_cast<uint32_t>(sampleRate));
  // Bytes per second, then bytes per frame and bits per sample; at 48000 Hz the first is 192000.
  put32(&s, static_cast<uint32_t>(sampleRate) * 4);
  put16(&s, 4);
  put16(&s, 32);
  s += "data";
  put32(&s, dataBytes);
  for (float f : samples) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    put32(&s, bits);
  }
  std::ofstream out(path, std::ios::binary);
  out << s;
  return static_cast<bool>(out);
}

// The samples of a mono 32-bit float WAV file, or a reason.
bool readFloatWav(const std::string& path, std::vector<float>* samples, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) {
    *error = path + " is not a WAV file";
    return false;
  }
  // Stays false until a suitable format chunk has been seen, so data that comes before its format
  // is refused.
  bool floatMono = false;
  // Walks the chunks and passes over unknown ones. The condition guarantees that an 8-byte header
  // can be read at `at`.
  for (size_t at = 12; at + 8 <= s.size();) {
    const std::string id = s.substr(at, 4);
    const uint32_t size = get32(s, at + 4);
    const size_t body = at + 8;
    // A chunk that claims more bytes than the file has ends the walk, which keeps the reads below
    // inside the string.
    if (body + size > s.size()) break;
    if (id == "fmt " && size >= 16) {
      const uint32_t format = get16(s, body);
      // 3 is the tag for IEEE float and 0xFFFE the one for the extensible format. The channel
      // count is at offset 2 of the chunk and the bits per sample at offset 14.
      floatMono =
          (format == 3 || format == 0xFFFE) && get16(s, body + 2) == 1 && get16(s, body + 14) == 32;
    } else if (id == "data") {
      if (!floatMono) break;
      samples->resize(size / 4);
      for (size_t i = 0; i < samples->size(); ++i) {
        const uint32_t bits = get32(s, body + 4 * i);
        memcpy(&(*samples)[i], &bits, 4);
      }
      return true;
    }
    // Chunks start at even offsets, so an odd size is followed by a padding byte: 5 bytes of body
    // take up 6.
    at = body + size + (size & 1);
  }
  *error = path + " holds no mono 32-bit float data";
  return false;
}

// Runs the tool without a shell; its exit status, or -1.
int runTool(const std::vector<std::string>& args) {
  std::vector<std::string> storage = {VDCHORUS_RENDER_TOOL};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `storage`, which must not grow or change from here
  // until the spawn. The null pointer ends the list.
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The tool's path is used as given, without a search through PATH.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // A tool killed by a signal has no exit status. It answers -1, so a crash cannot pass for
  // success.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs while gtest generates the parameters, outside any test, so a failure cannot be asserted
// here.
std::vector<GoldenCase> toolCases() {
  std::vector<GoldenCase> cases, both;
  std::string error;
  readTable(tablePath(), &cases, &error);  // golden_bundle_tests reports a bad table
  for (const GoldenCase& c : cases)
    if (c.via == Via::Both) both.push_back(c);
  return both;
}

using GoldenTool = vdtest::TempFolderTest<::testing::TestWithParam<GoldenCase>>;

TEST_P(GoldenTool, GivesTheOutputBitsOfTheTable) {
  const GoldenCase& c = GetParam();
  const std::string in = dir_ + "/in.wav", out = dir_ + "/out.wav";
  ASSERT_TRUE(writeFloatWav(in, c.sampleRate, goldenInput(c)));
  std::vector<std::string> args = {in,           out,
                                   "--bundle",   vdtest::builtBundle(),
                                   "--block",    std::to_string(c.blockSize),
                                   "--format",   "wav",
                                   "--encoding", "float",
                                   "--quiet"};
  // Name and value go to the tool as the table spells them, in table order. Each option and its
  // argument are separate entries, so no quoting is needed.
  for (const Setting& s : c.start) {
    args.push_back("--set");
    args.push_back(s.name + "=" + s.value);
  }
  for (const TimedSetting& t : c.points) {
    args.push_back("--at");
    args.push_back(std::to_string(t.sample) + "smp");
    args.push_back(t.setting.name + "=" + t.setting.value);
  }
  ASSERT_EQ(runTool(args), 0) << "vdchorus-render failed for case " << c.name;
  std::vector<float> samples;
  std::string error;
  ASSERT_TRUE(readFloatWav(out, &samples, &error)) << error;
  // Checked before the hash, so that a wrong length is reported as such and not as changed bits.
  ASSERT_EQ(samples.size(), static_cast<size_t>(c.frames));
  EXPECT_EQ(hashOf(samples), c.hash) << "case " << c.name << " (" << tablePath() << ":" << c.line
                                     << ") rendered by vdchorus-render no longer gives the "
                                        "output bits of the table.\n"
                                     << regenerateAdvice();
}

// gtest refuses punctuation in parameter names, so "a-b" becomes "a_b". Two cases whose names
// differ only in punctuation would then collide, and gtest wants unique names.
INSTANTIATE_TEST_SUITE_P(Table, GoldenTool, ::testing::ValuesIn(toolCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& row) {
                           std::string name = row.param.name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });
// When the table yields no case for the tool, gtest would otherwise report the suite as never
// instantiated.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenTool);

}  // namespace
}  // namespace vdgolden

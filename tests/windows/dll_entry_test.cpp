// DllMain as the Windows loader calls it, on copies of the probe module
// placed where hosts find plug-ins: the bundle paths it derives, wherever the
// bundle lies and however long its path, and the entry count it keeps.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/module.h"
#include "tests/windows/probe.h"

namespace {

using vdwintest::Probe;
using vdwintest::ProbeState;

constexpr const char* kModuleTail = "\\vdchorus.vst3\\Contents\\x86_64-win\\vdchorus.vst3";

// The bundle folder for a module file ending in kModuleTail.
std::string bundleOf(const std::string& moduleFile) {
  return moduleFile.substr(0, moduleFile.size() - std::string(kModuleTail).size()) +
         "\\vdchorus.vst3";
}

// A placement of the bundle: either below a named folder, or padded with
// folders until the module file's full path has exactly `moduleLength`
// characters.
struct Placement {
  const char* name;
  const char* folder;   // below the test's work folder, or null
  size_t moduleLength;  // when folder is null
};

// 259 characters still fit the 260-character buffer of the system's
// default; every longer path must be read whole, at and around each
// doubling of the buffer.
const Placement kPlacements[] = {
    {"FolderWithSpaces", "with spaces\\plug ins", 0},
    {"Length259", nullptr, 259},
    {"Length260", nullptr, 260},
    {"Length261", nullptr, 261},
    {"Length300", nullptr, 300},
    {"Length519", nullptr, 519},
    {"Length520", nullptr, 520},
    {"Length521", nullptr, 521},
    {"Length1200", nullptr, 1200},
    {"Length4000", nullptr,
     4000},  // under Wine the file lives on Linux, whose paths stop at 4096 bytes
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

// The module file's path for a placement; empty when the work folder itself
// is too long for the asked length.
std::string moduleFileFor(const Placement& p) {
  const std::string root = vdwintest::fullPath(VDCHORUS_WIN_WORK_DIR) + "\\placements\\" + p.name;
  if (p.folder) return root + "\\" + p.folder + kModuleTail;
  const size_t tail = std::string(kModuleTail).size();
  std::string dir = root;
  if (dir.size() + tail > p.moduleLength) return {};
  char fill = 'a';
  while (dir.size() + tail < p.moduleLength) {
    size_t n = p.moduleLength - tail - dir.size() - 1;  // one separator
    if (n > 200) n = 200;                               // names stop at 255
    if (n == 0) {  // one character left: lengthen the last name
      dir += fill;
      break;
    }
    dir += "\\" + std::string(n, fill);
    fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
  }
  return dir + kModuleTail;
}

class DllEntryPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(DllEntryPlacement, AttachDerivesTheWholeBinAndResourcesDirectories) {
  const std::string moduleFile = moduleFileFor(GetParam());
  if (moduleFile.empty()) {
    GTEST_SKIP() << "the work folder is longer than " << GetParam().moduleLength;
  }
  if (!GetParam().folder) {
    ASSERT_EQ(moduleFile.size(), GetParam().moduleLength);
  }
  std::string error;
  ASSERT_EQ(vdwintest::placeProbe(bundleOf(moduleFile), &error), moduleFile) << error;

  Probe probe(moduleFile);
  ASSERT_TRUE(probe.loaded()) << "LoadLibraryW error " << probe.error() << " for " << moduleFile;
  const ProbeState s = probe.state();
  EXPECT_EQ(s.refs, 1);
  ASSERT_NE(s.bindir, nullptr);
  ASSERT_NE(s.datadir, nullptr);
  EXPECT_EQ(std::string(s.bindir), bundleOf(moduleFile) + "\\Contents\\x86_64-win");
  EXPECT_EQ(std::string(s.datadir), bundleOf(moduleFile) + "\\Contents\\Resources");
}

INSTANTIATE_TEST_SUITE_P(Placements, DllEntryPlacement, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<Placement>& row) {
                           return std::string(row.param.name);
                         });

// The probe where the build put it, loaded as a host loads the module.
class DllEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    moduleFile = vdwintest::fullPath(VDCHORUS_WIN_PROBE_MODULE);
    probe = std::make_unique<Probe>(moduleFile);
    ASSERT_TRUE(probe->loaded()) << "error " << probe->error();
    bindir = moduleFile.substr(0, moduleFile.rfind('\\'));
    datadir = bindir.substr(0, bindir.rfind('\\')) + "\\Resources";
  }
  void expectEntered(int32_t refs) const {
    const ProbeState s = probe->state();
    EXPECT_EQ(s.refs, refs);
    ASSERT_NE(s.bindir, nullptr);
    ASSERT_NE(s.datadir, nullptr);
    EXPECT_STREQ(s.bindir, bindir.c_str());
    EXPECT_STREQ(s.datadir, datadir.c_str());
  }

  std::string moduleFile, bindir, datadir;
  std::unique_ptr<Probe> probe;
};

TEST_F(DllEntry, ThreadAttachAndDetachChangeNothing) {
  const ProbeState before = probe->state();
  EXPECT_EQ(probe->dllMain(DLL_THREAD_ATTACH), TRUE);
  EXPECT_EQ(probe->dllMain(DLL_THREAD_DETACH), TRUE);
  // The loader's own calls for a new thread.
  std::thread([] {}).join();
  const ProbeState after = probe->state();
  EXPECT_EQ(after.refs, before.refs);
  EXPECT_EQ(after.bindir, before.bindir);
  EXPECT_EQ(after.datadir, before.datadir);
  expectEntered(1);
}

TEST_F(DllEntry, AttachesAndDetachesAreCountedAndTheLastDetachFreesThePaths) {
  expectEntered(1);
  const ProbeState first = probe->state();
  auto* getFactory = reinterpret_cast<void* (*)()>(probe->symbol("GetPluginFactory"));
  ASSERT_NE(getFactory, nullptr);
  void* const factory = getFactory();

  EXPECT_EQ(probe->dllMain(DLL_PROCESS_ATTACH), TRUE);
  expectEntered(2);
  EXPECT_EQ(probe->state().bindir, first.bindir) << "a second attach keeps the paths of the first";

  EXPECT_EQ(probe->dllMain(DLL_PROCESS_DETACH), TRUE);
  expectEntered(1);
  EXPECT_EQ(probe->dllMain(DLL_PROCESS_DETACH), TRUE);
  EXPECT_EQ(probe->state().refs, 0);
  EXPECT_EQ(probe->state().bindir, nullptr);
  EXPECT_EQ(probe->state().datadir, nullptr);
  EXPECT_EQ(getFactory(), factory);

  EXPECT_EQ(probe->dllMain(DLL_PROCESS_DETACH), TRUE) << "a detach without an attach answers TRUE";
  EXPECT_EQ(probe->state().refs, 0) << "the count must not go below zero";

  EXPECT_EQ(probe->dllMain(DLL_PROCESS_ATTACH), TRUE);
  expectEntered(1);  // computed afresh; the unload's detach frees them
  EXPECT_EQ(getFactory(), factory);
}

TEST(DllExports, TheModuleAnswersOnlyItsWindowsEntryPoints) {
  std::string error;
  auto module = vdhost::Module::open(VDCHORUS_TEST_BUNDLE, &error);
  ASSERT_TRUE(module) << error;
  EXPECT_NE(module->symbol("GetPluginFactory"), nullptr);
  EXPECT_NE(module->symbol("DllMain"), nullptr);
  for (const char* absent : {"ModuleEntry", "ModuleExit", "bundleEntry", "bundleExit", "TCharToD",
                             "InitDll", "ExitDll"}) {
    EXPECT_EQ(module->symbol(absent), nullptr) << absent;
  }
}

}  // namespace

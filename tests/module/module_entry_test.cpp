// Module entry and exit as a host calls them, on the probe build of the
// module, which also reports the entry count and the bundle paths.
// POSIX loading (realpath, symbolic links, ModuleEntry/ModuleExit); the
// Windows entry, DllMain, has its own tests in tests/windows.
#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/module.h"

namespace {

namespace fs = std::filesystem;

// Loads the probe build of the module and calls its entry, exit and factory functions in different
// orders, checking the entry count and the bundle paths along the way. Each fixture test first
// calls open, which loads the module without entering it and finds the probe function; state then
// takes a snapshot through that function. The two pointers in a snapshot are the module's own
// strings, not copies, so they must not be read after the last exit.
struct ModuleState {
  int32_t refs;
  const char* bindir;
  const char* datadir;
};

class ModuleEntryTest : public ::testing::Test {
 protected:
  void open(const std::string& bundle) {
    std::string error;
    module = vdhost::Module::open(bundle, &error, /*enter=*/false);
    ASSERT_TRUE(module) << error;
    // The symbol lookup carries no type, so this cast has to match the signature of
    // vdProbeModuleState by hand; neither compiler nor linker would notice a difference.
    probe = reinterpret_cast<void (*)(int32_t*, const char**, const char**)>(
        module->symbol("vdProbeModuleState"));
    ASSERT_NE(probe, nullptr);
  }
  ModuleState state() const {
    ModuleState s{};
    probe(&s.refs, &s.bindir, &s.datadir);
    return s;
  }
  // The module reports its location with links resolved, so the expected paths must start from the
  // resolved bundle too. If realpath fails, the configured path is used unchanged.
  static std::string realBundle() {
    char buffer[PATH_MAX];
    return realpath(VDCHORUS_PROBE_BUNDLE, buffer) ? buffer : VDCHORUS_PROBE_BUNDLE;
  }

  std::unique_ptr<vdhost::Module> module;
  void (*probe)(int32_t*, const char**, const char**) = nullptr;
};

TEST_F(ModuleEntryTest, EntriesAndExitsAreCountedAndTheLastExitFreesThePaths) {
  open(VDCHORUS_PROBE_BUNDLE);
  EXPECT_EQ(state().refs, 0);
  ASSERT_TRUE(module->entry());
  const ModuleState first = state();
  EXPECT_EQ(first.refs, 1);
  EXPECT_STREQ(first.bindir, (realBundle() + "/Contents/" VDCHORUS_TEST_PLATFORM_DIR).c_str());
  EXPECT_STREQ(first.datadir, (realBundle() + "/Contents/Resources").c_str());

  ASSERT_TRUE(module->entry());
  EXPECT_EQ(state().refs, 2);
  // Compares addresses, not text: paths computed again into a new buffer would fail here even if
  // they read the same.
  EXPECT_EQ(state().bindir, first.bindir) << "a second entry keeps the paths of the first";

  EXPECT_TRUE(module->exit()) << "an exit that leaves an entry open succeeds";
  EXPECT_EQ(state().refs, 1);
  EXPECT_STREQ(state().bindir, first.bindir);

  EXPECT_TRUE(module->exit()) << "the exit that releases the last entry succeeds";
  EXPECT_EQ(state().refs, 0);
  // The pointers must be reset as well as freed. From here on, first.bindir dangles.
  EXPECT_EQ(state().bindir, nullptr);
  EXPECT_EQ(state().datadir, nullptr);
}

TEST_F(ModuleEntryTest, AnUnmatchedExitAnswersFalseAndTheNextEntryStillComputesThePaths) {
  open(VDCHORUS_PROBE_BUNDLE);
  // If this exit took the count to -1, the entry below would only bring it back to 0, and the
  // check for 1 would fail.
  EXPECT_FALSE(module->exit());
  EXPECT_EQ(state().refs, 0) << "the count must not go below zero";
  ASSERT_TRUE(module->entry());
  EXPECT_EQ(state().refs, 1);
  EXPECT_STREQ(state().datadir, (realBundle() + "/Contents/Resources").c_str());
}

TEST_F(ModuleEntryTest, EntryAfterTheLastExitComputesThePathsAgain) {
  open(VDCHORUS_PROBE_BUNDLE);
  ASSERT_TRUE(module->entry());
  ASSERT_TRUE(module->exit());
  ASSERT_TRUE(module->entry());
  EXPECT_EQ(state().refs, 1);
  EXPECT_STREQ(state().bindir, (realBundle() + "/Contents/" VDCHORUS_TEST_PLATFORM_DIR).c_str());
}

TEST_F(ModuleEntryTest, GetPluginFactoryAnswersTheSamePointerBeforeDuringAndAfterEntry) {
  open(VDCHORUS_PROBE_BUNDLE);
  vst3::IPluginFactory* before = module->factory();
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(module->entry());
  EXPECT_EQ(module->factory(), before);
  ASSERT_TRUE(module->exit());
  EXPECT_EQ(module->factory(), before);
}

TEST_F(ModuleEntryTest, PathsNameTheRealLocationWhenLoadedThroughSymbolicLinks) {
  // The process id keeps test processes running at the same time out of each other's folder;
  // remove_all clears leftovers from an earlier run that had the same id.
  const fs::path dir = fs::temp_directory_path() / ("vdchorus-link-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "plugins");
  // A link to the bundle, reached through a linked folder.
  fs::create_directory_symlink(realBundle(), dir / "plugins" / "linked.vst3");
  fs::create_directory_symlink(dir / "plugins", dir / "folder-link");
  const fs::path moduleFile =
      dir / "folder-link" / "linked.vst3" / "Contents" / VDCHORUS_TEST_PLATFORM_DIR / "vdchorus.so";

  // Opens the module file itself rather than the bundle, along a path that crosses both links.
  // Neither link name may appear in the reported paths.
  open(moduleFile.string());
  ASSERT_TRUE(module->entry());
  EXPECT_STREQ(state().bindir, (realBundle() + "/Contents/" VDCHORUS_TEST_PLATFORM_DIR).c_str());
  EXPECT_STREQ(state().datadir, (realBundle() + "/Contents/Resources").c_str());
  // Unloads the module before the links it was opened through disappear.
  module.reset();
  // remove_all deletes symbolic links without following them, so the real bundle stays.
  fs::remove_all(dir);
}

TEST(ModuleLoading, ABundleWithoutTheModuleFileIsRefusedWithAReason) {
  std::string error;
  auto module = vdhost::Module::open("/nonexistent/vdchorus.vst3", &error);
  EXPECT_FALSE(module);
  EXPECT_NE(
      error.find("/nonexistent/vdchorus.vst3/Contents/" VDCHORUS_TEST_PLATFORM_DIR "/vdchorus.so"),
      std::string::npos)
      << error;
}

}  // namespace

#endif  // !_WIN32

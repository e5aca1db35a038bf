// How the bundle directories are derived from the module file's path, for
// both separators (the Windows entry uses the backslash).
#include <gtest/gtest.h>

#include <string>

#include "vst3/module_paths.h"

namespace {

struct PathCase {
  const char* modulePath;
  char separator;
  bool ok;
  const char* bindir;
  const char* datadir;
};

const PathCase kPathCases[] = {
    {"/a/b/vdchorus.vst3/Contents/MacOS/vdchorus", '/', true, "/a/b/vdchorus.vst3/Contents/MacOS",
     "/a/b/vdchorus.vst3/Contents/Resources"},
    {"/a/b/vdchorus.vst3/Contents/x86_64-linux/vdchorus.so", '/', true,
     "/a/b/vdchorus.vst3/Contents/x86_64-linux", "/a/b/vdchorus.vst3/Contents/Resources"},
    {R"(C:\x\vdchorus.vst3\Contents\p\vdchorus.vst3)", '\\', true,
     R"(C:\x\vdchorus.vst3\Contents\p)", R"(C:\x\vdchorus.vst3\Contents\Resources)"},
    {"/with space/b.vst3/Contents/x/m.so", '/', true, "/with space/b.vst3/Contents/x",
     "/with space/b.vst3/Contents/Resources"},
    // Exactly two separators: the bundle would be the root.
    {"/dir/vdchorus.so", '/', true, "/dir", "/Resources"},
    // Fewer than two separators: refused with nothing allocated.
    {"/vdchorus.so", '/', false, nullptr, nullptr},
    {"vdchorus.so", '/', false, nullptr, nullptr},
    {R"(C:\vdchorus.vst3)", '\\', false, nullptr, nullptr},
    {"", '/', false, nullptr, nullptr},
    // The other platform's separator does not count.
    {R"(C:\x\b.vst3\Contents\p\m.vst3)", '/', false, nullptr, nullptr},
};

class ModulePaths : public ::testing::TestWithParam<PathCase> {
 protected:
  void TearDown() override {
    free(vdchorus::bindir);
    free(vdchorus::datadir);
    vdchorus::bindir = vdchorus::datadir = nullptr;
  }
};

TEST_P(ModulePaths, DerivesBinAndResourcesDirectories) {
  const PathCase& c = GetParam();
  vdchorus::bindir = vdchorus::datadir = nullptr;
  ASSERT_EQ(vdchorus::moduleSetPaths(c.modulePath, c.separator), c.ok) << c.modulePath;
  if (c.ok) {
    EXPECT_STREQ(vdchorus::bindir, c.bindir);
    EXPECT_STREQ(vdchorus::datadir, c.datadir);
  } else {
    EXPECT_EQ(vdchorus::bindir, nullptr);
    EXPECT_EQ(vdchorus::datadir, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ModulePaths, ::testing::ValuesIn(kPathCases));

}  // namespace

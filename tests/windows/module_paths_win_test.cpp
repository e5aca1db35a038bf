// How the bundle directories are derived from module paths as Windows
// reports them: drive letters, shares, the extended-length prefix and paths
// far beyond 259 characters, which must come through whole.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "vst3/module_paths.h"

namespace {

// One row of the table: a module path and the two directories expected from it. The strings are
// std::string rather than const char* because the Long row is put together at run time.
struct WinPathCase {
  const char* name;
  std::string modulePath;
  bool ok;
  std::string bindir;
  std::string datadir;
};

// Six folders named a to f, each a backslash and 100 letters: 2 + 6 * 101 = 608. The Long row adds
// 48 characters for the bundle part, so its module path has 656.
std::string longFolder() {
  std::string s = "C:";
  for (char c = 'a'; c < 'a' + 6; ++c) s += "\\" + std::string(100, c);
  return s;  // 608 characters
}

const WinPathCase kWinPathCases[] = {
    {"Share", R"(\\host\share\VST3\vdchorus.vst3\Contents\x86_64-win\vdchorus.vst3)", true,
     R"(\\host\share\VST3\vdchorus.vst3\Contents\x86_64-win)",
     R"(\\host\share\VST3\vdchorus.vst3\Contents\Resources)"},
    {"ExtendedLength", R"(\\?\C:\p\vdchorus.vst3\Contents\x86_64-win\vdchorus.vst3)", true,
     R"(\\?\C:\p\vdchorus.vst3\Contents\x86_64-win)",
     R"(\\?\C:\p\vdchorus.vst3\Contents\Resources)"},
    {"Long", longFolder() + R"(\vdchorus.vst3\Contents\x86_64-win\vdchorus.vst3)", true,
     longFolder() + R"(\vdchorus.vst3\Contents\x86_64-win)",
     longFolder() + R"(\vdchorus.vst3\Contents\Resources)"},
    {"OneFolderBelowTheRoot", R"(D:\d\vdchorus.vst3)", true, R"(D:\d)", R"(D:\Resources)"},
};

void PrintTo(const WinPathCase& c, std::ostream* os) { *os << c.name; }

class WinModulePaths : public ::testing::TestWithParam<WinPathCase> {
 protected:
  // The two globals own malloc'd strings. They are reset after being freed so that a later free
  // cannot meet the same pointer twice.
  void TearDown() override {
    free(vdchorus::bindir);
    free(vdchorus::datadir);
    vdchorus::bindir = vdchorus::datadir = nullptr;
  }
};

TEST_P(WinModulePaths, DerivesBinAndResourcesDirectories) {
  const WinPathCase& c = GetParam();
  // Starting from null means that pointers found after the call were set by it.
  vdchorus::bindir = vdchorus::datadir = nullptr;
  ASSERT_EQ(vdchorus::moduleSetPaths(c.modulePath.c_str(), '\\'), c.ok);
  if (c.ok) {
    // These must be fatal: building a std::string from a null pointer below is undefined
    // behaviour.
    ASSERT_NE(vdchorus::bindir, nullptr);
    ASSERT_NE(vdchorus::datadir, nullptr);
    EXPECT_EQ(std::string(vdchorus::bindir), c.bindir);
    EXPECT_EQ(std::string(vdchorus::datadir), c.datadir);
  } else {
    EXPECT_EQ(vdchorus::bindir, nullptr);
    EXPECT_EQ(vdchorus::datadir, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WinModulePaths, ::testing::ValuesIn(kWinPathCases),
                         [](const ::testing::TestParamInfo<WinPathCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace

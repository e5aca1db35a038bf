// A module file at the root of a drive has fewer than two backslashes in its
// path: there is no bundle around it, so DllMain's attach answers FALSE and
// the loader refuses the module.  One folder below the root it loads.  The
// drive (VDCHORUS_WIN_TEST_DRIVE) is mapped by the test fixture
// (wine_drive.sh) to a folder holding both copies of the probe.
#include <gtest/gtest.h>

#include <string>

#include "tests/windows/probe.h"

namespace {

struct RootCase {
  const char* name;
  const char* relative;  // below the drive's root
  bool loads;
  const char* bindir;   // below the drive's root; when it loads
  const char* datadir;  // likewise
};

const RootCase kRootCases[] = {
    {"AtTheRoot", "\\vdchorus.vst3", false, nullptr, nullptr},
    {"OneFolderBelow", "\\d\\vdchorus.vst3", true, "\\d", "\\Resources"},
};

void PrintTo(const RootCase& c, std::ostream* os) { *os << c.name; }

class DriveRoot : public ::testing::TestWithParam<RootCase> {};

TEST_P(DriveRoot, AttachNeedsTwoBackslashes) {
  const RootCase& c = GetParam();
  const std::string drive = VDCHORUS_WIN_TEST_DRIVE;
  const std::string file = drive + c.relative;
  ASSERT_NE(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES)
      << file << " is missing: is the drive mapped?";
  // A host may try again after a refusal; the answer must stay the same.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    vdwintest::Probe probe(file);
    if (!c.loads) {
      EXPECT_FALSE(probe.loaded());
      EXPECT_EQ(probe.error(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
      continue;
    }
    ASSERT_TRUE(probe.loaded()) << "error " << probe.error();
    const vdwintest::ProbeState s = probe.state();
    EXPECT_EQ(s.refs, 1);
    EXPECT_STREQ(s.bindir, (drive + c.bindir).c_str());
    EXPECT_STREQ(s.datadir, (drive + c.datadir).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveRoot, ::testing::ValuesIn(kRootCases),
                         [](const ::testing::TestParamInfo<RootCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace

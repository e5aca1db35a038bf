// The golden renders through the built bundle, loaded by the host layer:
// every case of the table must give the output bits it gave when the table
// was made.  With VDCHORUS_GOLDEN_WRITE=1 the test renders every case and
// writes the hashes into the table instead of checking them.
//
// VDCHORUS_GOLDEN_BUNDLE names another bundle or module file to render
// with, for example a build for another processor run under emulation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/golden/golden_render.h"
#include "tests/support/loaded_module.h"

namespace vdgolden {
namespace {

bool writing() {
  const char* w = getenv("VDCHORUS_GOLDEN_WRITE");
  return w && strcmp(w, "1") == 0;
}

std::string bundle() {
  const char* b = getenv("VDCHORUS_GOLDEN_BUNDLE");
  return b && *b ? b : vdtest::builtBundle();
}

std::vector<GoldenCase> tableCases() {
  std::vector<GoldenCase> cases;
  std::string error;
  readTable(tablePath(), &cases, &error);  // a bad table fails TheTableReadsAndHasCasesOfBothKinds
  return cases;
}

TEST(GoldenTable, TheTableReadsAndHasCasesOfBothKinds) {
  std::vector<GoldenCase> cases;
  std::string error;
  ASSERT_TRUE(readTable(tablePath(), &cases, &error)) << error;
  ASSERT_FALSE(cases.empty());
  bool both = false, bundleOnly = false;
  for (const GoldenCase& c : cases) (c.via == Via::Both ? both : bundleOnly) = true;
  EXPECT_TRUE(both && bundleOnly) << "the table renders through the tool and the bundle alone";
}

TEST(GoldenTable, WriteTheHashes) {
  if (!writing()) GTEST_SKIP() << "checking, not writing (VDCHORUS_GOLDEN_WRITE=1 writes)";
  std::vector<GoldenCase> cases;
  std::string error;
  ASSERT_TRUE(readTable(tablePath(), &cases, &error)) << error;
  std::vector<std::string> hashes;
  for (const GoldenCase& c : cases) {
    std::vector<float> out;
    ASSERT_TRUE(renderThroughBundle(bundle(), c, &out, &error)) << c.name << ": " << error;
    hashes.push_back(hashOf(out));
    printf("%-28s %s -> %s\n", c.name.c_str(), c.hash.c_str(), hashes.back().c_str());
  }
  ASSERT_TRUE(rewriteHashes(tablePath(), hashes, &error)) << error;
}

class GoldenBundle : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenBundle, GivesTheOutputBitsOfTheTable) {
  if (writing()) GTEST_SKIP() << "writing the table";
  const GoldenCase& c = GetParam();
  std::vector<float> out;
  std::string error;
  ASSERT_TRUE(renderThroughBundle(bundle(), c, &out, &error)) << error;
  ASSERT_EQ(out.size(), static_cast<size_t>(c.frames));
  EXPECT_EQ(hashOf(out), c.hash) << "case " << c.name << " (" << tablePath() << ":" << c.line
                                 << ") rendered through " << bundle()
                                 << " no longer gives the output bits of the table.\n"
                                 << regenerateAdvice();
}

INSTANTIATE_TEST_SUITE_P(Table, GoldenBundle, ::testing::ValuesIn(tableCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& row) {
                           std::string name = row.param.name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenBundle);

}  // namespace
}  // namespace vdgolden

// The golden renders through the built bundle, loaded by the host layer:
// every case of the table must give the output bits it gave when the table
// was made.  Run with --write-golden, the program renders every case and
// writes the hashes into the table instead of checking them.
//
// VDCHORUS_GOLDEN_BUNDLE names another bundle or module file to render
// with, for example a build for another processor run under emulation.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/golden/golden_render.h"
#include "tests/support/loaded_module.h"

namespace vdgolden {
namespace {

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

class GoldenBundle : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenBundle, GivesTheOutputBitsOfTheTable) {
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

// Renders every case and writes the hashes into the table; 0 on success.
int writeHashes() {
  std::vector<GoldenCase> cases;
  std::string error;
  if (!readTable(tablePath(), &cases, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<std::string> hashes;
  for (const GoldenCase& c : cases) {
    std::vector<float> out;
    if (!renderThroughBundle(bundle(), c, &out, &error)) {
      fprintf(stderr, "%s: %s\n", c.name.c_str(), error.c_str());
      return 1;
    }
    hashes.push_back(hashOf(out));
    printf("%-28s %s -> %s\n", c.name.c_str(), c.hash.c_str(), hashes.back().c_str());
  }
  if (!rewriteHashes(tablePath(), hashes, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  printf("wrote %zu hashes to %s\n", hashes.size(), tablePath().c_str());
  return 0;
}

}  // namespace
}  // namespace vdgolden

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--write-golden") == 0) return vdgolden::writeHashes();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

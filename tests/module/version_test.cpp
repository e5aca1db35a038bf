// The version a host reads from the module's files is the version the project
// is built as (project() in CMakeLists.txt, handed to this test by the build
// on its own, not through the module's headers): a version bump reaches every
// copy.  The class descriptions carry it too (factory_test.cpp); this file
// checks the bundle's generated moduleinfo.json.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/loaded_module.h"

namespace {

class ModuleInfoVersion : public vdtest::LoadedModule {};

#ifndef VDCHORUS_MODULEINFO_FILE
TEST_F(ModuleInfoVersion, TheModuleAndEveryClassCarryTheProjectVersion) {
  GTEST_SKIP() << "this build writes no moduleinfo.json (cross build)";
}
#else
// Every string value of a "Version" key, in file order.
std::vector<std::string> versionValues(const std::string& json) {
  std::vector<std::string> values;
  const std::string key = "\"Version\":";
  for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
    const size_t open = json.find('"', at + key.size());
    const size_t close = open == std::string::npos ? open : json.find('"', open + 1);
    if (close == std::string::npos) break;
    values.push_back(json.substr(open + 1, close - open - 1));
  }
  return values;
}

TEST_F(ModuleInfoVersion, TheModuleAndEveryClassCarryTheProjectVersion) {
  std::ifstream in(VDCHORUS_MODULEINFO_FILE, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << VDCHORUS_MODULEINFO_FILE;
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> versions = versionValues(text.str());
  // One for the module, one per class the factory offers.
  ASSERT_EQ(static_cast<int32_t>(versions.size()), 1 + factory->vtbl->countClasses(factory))
      << text.str();
  for (const std::string& v : versions) EXPECT_EQ(v, VDCHORUS_PROJECT_VERSION);
}
#endif

}  // namespace

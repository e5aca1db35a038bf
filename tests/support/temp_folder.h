// A fresh folder under /tmp for a test's files, removed with everything in it
// when the object goes; and a fixture that gives each test one.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace vdtest {

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/vdchorus-test-XXXXXX";
    if (mkdtemp(pattern)) dir_ = pattern;
  }
  ~TempFolder() {
    if (dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !dir_.empty(); }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// A test fixture (on ::testing::Test or another base, such as
// ::testing::TestWithParam<T>) with a fresh folder per test in dir_.
template <typename Base = ::testing::Test>
class TempFolderTest : public Base {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok()) << "cannot make a folder under /tmp";
    dir_ = folder_.dir();
  }

  std::string path(const std::string& name) const { return folder_.path(name); }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  // Every name in the folder, hidden ones included.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.insert(e.path().filename().string());
    return names;
  }

  TempFolder folder_;
  std::string dir_;
};

}  // namespace vdtest

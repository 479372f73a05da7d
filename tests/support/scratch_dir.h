// Runs a test in a fresh temporary directory, so that the dump file that
// a fatal stop appends to lands there and not in the working directory.
// A death test's child process inherits the directory's name through the
// environment and works in the same directory, which the parent removes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace hv::testing_support {

// A fresh folder under /tmp for one test, named the prefix and six more
// characters, removed with everything in it when the object goes
// (read-only files and folders made writable first).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "hvtest");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a name in the folder.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return file(name); }

 private:
  std::string path_;
};

}  // namespace hv::testing_support

namespace hv::runtime::testing {

class ScratchDirTest : public ::testing::Test {
 protected:
  static constexpr const char* kVariable = "HV_VALUES_SCRATCH_DIR";

  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    previous_ = std::filesystem::current_path();
    if (const char* inherited = getenv(kVariable)) {
      std::filesystem::current_path(inherited);
      return;
    }
    dir_.emplace("hvvalues");
    setenv(kVariable, dir_->path().c_str(), 1);
    std::filesystem::current_path(dir_->path());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    if (dir_) {
      unsetenv(kVariable);
      dir_.reset();
    }
  }

 private:
  std::filesystem::path previous_;
  std::optional<hv::testing_support::ScratchDir> dir_;  // made here, not inherited
};

}  // namespace hv::runtime::testing

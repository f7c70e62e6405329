/*
 * Redirects the persistent cache and the executable directory in the constructor and undoes both
 * in the destructor. The environment is process-wide, so two objects must not overlap.
 */
#pragma once
// A private persistent cache for one test: XDG_DATA_HOME points into a fresh temp folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "manifest/dirs.h"

namespace quill::testing_support {

class TempCache {
 public:
  TempCache() {
    // Process id and test name keep parallel runs apart; current_test_info() is null outside a
    // running test.
    root_ = std::filesystem::temp_directory_path() /
            ("quill-auth-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "bin");
    manifest::testing::set_executable_dir(root_ / "bin");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  ~TempCache() {
    manifest::testing::set_executable_dir(std::nullopt);
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path dir() const { return manifest::persistent_cache_dir(); }

 private:
  std::filesystem::path root_;
};

}  // namespace quill::testing_support

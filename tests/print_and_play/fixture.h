/*
 * Gives each test a temporary root, points the cache and the user folders into it, and undoes
 * those process-wide settings before deleting the tree. The opener records the targets it is
 * handed and answers with a preset outcome, so a test can check what would have been launched.
 */
#pragma once
// A private persistent cache and user folders for one test, and an opener that starts nothing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/app.h"
#include "manifest/dirs.h"
#include "print_and_play/commands.h"
#include "util/http/testing.h"

namespace quill::print_and_play {

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quill-pnp-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    root_ = ::mkdtemp(tmpl.data());
    std::filesystem::create_directories(root_ / "bin");
    manifest::testing::set_executable_dir(root_ / "bin");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    testing::set_known_folders(testing::KnownFolders{root_ / "Downloads", root_ / "Documents"});
    http::testing::reset();
  }
  void TearDown() override {
    http::testing::reset();
    testing::set_known_folders(std::nullopt);
    manifest::testing::set_executable_dir(std::nullopt);
    ::unsetenv("XDG_DATA_HOME");
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path cache() const { return manifest::persistent_cache_dir(); }

  std::filesystem::path root_;
};

class FakeOpener : public core::Opener {
 public:
  Result<int> open(const std::string& target) override {
    opened.push_back(target);
    return outcome;
  }
  std::vector<std::string> opened;
  Result<int> outcome = 0;
};

}  // namespace quill::print_and_play

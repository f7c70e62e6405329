/*
 * Redirects everything the install code looks up outside its arguments into one temporary
 * directory and puts it back afterwards. SetUp saves and replaces the environment variables and
 * installs manifest callbacks that read this object's maps; TearDown removes those callbacks while
 * the object still exists. The helpers plant files and records before a call and read the raw
 * record text after it.
 */
#pragma once
// A private data home, home folder and executable folder per test, and a scripted manifest
// source, so record files and manifests never leave the test's temp directory.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "install/installation.h"
#include "install/manifest_access.h"
#include "manifest/dirs.h"

namespace quill::install::test {

namespace fs = std::filesystem;

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string of its own.
    std::string tmpl = (fs::temp_directory_path() / "quill-install-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "home");
    manifest::testing::set_executable_dir(root_ / "bin");
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      // An unset variable is kept as nullopt, so TearDown can unset it again instead of leaving it
      // empty.
      saved_env_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    testing::set_manifest_sources(
        [this](const std::string& game_id, const std::string& language) -> Result<std::string> {
          // Logged before the lookup, so requests that end in an error are counted too.
          requested_.push_back(game_id + "/" + language);
          auto it = game_manifests_.find(game_id + "/" + language);
          if (it == game_manifests_.end()) return err("no manifest for " + game_id);
          return it->second;
        },
        [this] { return company_manifest_; });
  }
  void TearDown() override {
    testing::set_manifest_sources(nullptr, nullptr);
    manifest::testing::set_executable_dir(std::nullopt);
    for (const auto& [name, value] : saved_env_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path cache_dir() const { return root_ / "data" / "Kavrowerk" / "GameLauncher" / "manifest-cache"; }
  fs::path record_file() const { return cache_dir() / ".local.json"; }

  // Bypasses save_installations so a test can plant text the writer would not produce.
  void write_record_file(const std::string& text) {
    fs::create_directories(cache_dir());
    std::ofstream(record_file(), std::ios::binary) << text;
  }
  // Returns an empty string when the file does not exist.
  std::string record_text() const {
    std::ifstream in(record_file(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A failed assertion leaves this helper but not the calling test.
  void put_records(const std::vector<GameInstallation>& list) {
    ASSERT_TRUE(save_installations(list).ok());
  }
  // A file (and its folders) under the test root; returns its path as text.
  std::string touch(const fs::path& relative) {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p.string();
  }
  std::string dir(const fs::path& relative) {
    fs::create_directories(root_ / relative);
    return (root_ / relative).string();
  }

  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_env_;
  std::map<std::string, std::string> game_manifests_;  // "game/language" -> text
  std::string company_manifest_ = R"({"games":[]})";
  std::vector<std::string> requested_;
};

}  // namespace quill::install::test

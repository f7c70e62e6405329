#pragma once
// A launcher laid out in a temporary folder: the executable's directory, XDG_DATA_HOME, a
// manual clock, a product table whose hosts the test certificate covers, and no session.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "auth0/id_token.h"
#include "core/app.h"
#include "manifest/dirs.h"
#include "manifest/remote.h"
#include "fakes/test_support.h"
#include "security/builtin_manifest.h"
#include "security/testing.h"
#include "util/base/manual_clock.h"
#include "util/http/testing.h"

namespace quill::manifest::test {

using fakes::slurp;
using fakes::test_security_manifest;

namespace fs = std::filesystem;

inline constexpr const char* kProdHost = "api.quillmere.example";
inline constexpr const char* kProdManifestUrl =
    "https://api.quillmere.example/launcher/manifest/quillmere-prod_{lang}.json";

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A disk that takes no file past `bytes` while alive (root ignores permissions, so this is how
// a write is made to fail). Writes beyond it fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = old_;
    lower.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t old_handler_{};
};

class ManifestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quill-manifest-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    if (const char* old = ::getenv("XDG_DATA_HOME")) old_xdg_ = old;
    if (const char* old = ::getenv(kClientManifestDirVar)) old_source_ = old;
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::unsetenv(kClientManifestDirVar);
    testing::set_executable_dir(root_ / "app");
    fs::create_directories(root_ / "app");
    clear_manifest_caches();
    http::testing::reset();
    auth0::testing::set_id_token_source(nullptr);
  }

  void TearDown() override {
    auth0::testing::set_id_token_source(nullptr);
    http::testing::reset();
    clear_manifest_caches();
    testing::set_executable_dir(std::nullopt);
    if (old_xdg_) ::setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    if (old_source_) ::setenv(kClientManifestDirVar, old_source_->c_str(), 1);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path manifests() const { return root_ / "app" / "manifests"; }
  fs::path cache() const { return root_ / "data" / "Kavrowerk" / "GameLauncher" / "manifest-cache"; }
  const fs::path& root() const { return root_; }

  // Every product asking for any entitlement gets this token.
  void sign_in(std::string token) {
    auth0::testing::set_id_token_source(
        [token](const std::string&, const std::string&) { return std::optional<std::string>(token); });
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ClockOverride clock_override_{clock_};
  security::testing::ScopedSecurityConfig security_{test_security_manifest()};
  core::AppHandle app_;

 private:
  fs::path root_;
  std::optional<std::string> old_xdg_, old_source_;
};

}  // namespace quill::manifest::test

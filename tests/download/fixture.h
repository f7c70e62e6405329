#pragma once
// What the download suites share: a private data home, a recording event sink, a manual
// clock, the product table with test host names, and manifests and archives built per test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth0/id_token.h"
#include "core/app.h"
#include "download/registry.h"
#include "install/manifest_access.h"
#include "manifest/dirs.h"
#include "fakes/test_support.h"
#include "security/builtin_manifest.h"
#include "security/testing.h"
#include "util/base/encoding.h"
#include "util/base/manual_clock.h"
#include "util/http/testing.h"

namespace quill::download::test {

using fakes::slurp;
using fakes::test_security_manifest;
namespace fs = std::filesystem;

inline std::string sha256_hex(const std::string& bytes) { return hex_lower(sha256(bytes)); }

struct Event {
  std::string name;
  nlohmann::json payload;
  // Parsing into nlohmann::json sorts the keys, so only this text still shows the order they were
  // sent in.
  std::string text;  // as sent
};

// Records every event; tests wait for a download's terminal event instead of sleeping.
class RecordingSink : public core::EventSink {
 public:
  // The payload must be valid JSON, because parse throws on anything else and the event would not
  // be recorded.
  Status emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(event), nlohmann::json::parse(payload_json), payload_json});
    // Wakes every waiter, since each may be waiting for a different id and checks for itself.
    cv_.notify_all();
    return {};
  }

  // rfind with position 0 looks only at the start, so "error: disk" is terminal while
  // "downloading" and a bare "error" are not.
  static bool terminal(const std::string& status) {
    return status == "completed" || status == "cancelled" || status.rfind("error: ", 0) == 0;
  }

  // The download's events once its terminal event is in; fails the test after a generous bound.
  std::vector<Event> wait_done(const std::string& id) {
    std::unique_lock lock(mu_);
    // The predicate is tested before the first sleep, so a terminal event that came in earlier
    // ends the wait at once.
    bool done = cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      // These events are const, and operator[] on const JSON requires the key to exist, so each
      // recorded payload needs an "id", and a "status" too when the id matches.
      for (const auto& e : events_)
        if (e.payload["id"] == id && terminal(e.payload["status"])) return true;
      return false;
    });
    // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value. After
    // a timeout the caller gets whatever events arrived.
    EXPECT_TRUE(done) << "no terminal event for " << id;
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.payload["id"] == id) out.push_back(e);
    return out;
  }

  std::vector<Event> all() const {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

inline std::vector<std::string> statuses(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.payload["status"]);
  return out;
}

// One platform entry of a build in a test manifest.
struct PlatformSpec {
  std::string full_url;
  std::string hash;
  std::optional<std::string> patch_url = std::nullopt;
  std::optional<std::string> patch_hash = std::nullopt;
  std::string executable = "bin/game";
};

struct BuildSpec {
  std::string version;
  std::string released;
  std::vector<std::pair<std::string, PlatformSpec>> platforms;
};

// Builds keep the order they are given in. Should a platform key occur twice in one build, the
// later entry wins.
inline std::string manifest_text(const std::string& game, const std::vector<BuildSpec>& builds) {
  nlohmann::json m = {{"game", game}, {"builds", nlohmann::json::array()}};
  for (const auto& b : builds) {
    // Starting from an explicit object makes a build without platforms come out as {} and not
    // null.
    nlohmann::json platforms = nlohmann::json::object();
    for (const auto& [key, p] : b.platforms) {
      nlohmann::json e = {{"method", "zip"},
                          {"fullUrl", p.full_url},
                          {"executable", p.executable},
                          {"hash", p.hash}};
      // Without a value the key is left out altogether, not written as null.
      if (p.patch_url) e["patchUrl"] = *p.patch_url;
      if (p.patch_hash) e["patchHash"] = *p.patch_hash;
      platforms[key] = e;
    }
    m["builds"].push_back({{"version", b.version},
                           {"released", b.released},
                           {"releaseNotesUrl", "https://example.test/notes"},
                           {"platforms", platforms}});
  }
  return m.dump();
}

class DownloadFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing X's in this buffer, so the string must be writable and root_
    // can be set only after the call.
    std::string tmpl = (fs::temp_directory_path() / "quill-download-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "exe");
    // Copied before setenv, which may invalidate the pointer from getenv. No value means the
    // variable was unset, and TearDown then unsets it again.
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_xdg_ = old;
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    manifest::testing::set_executable_dir(root_ / "exe");
    sink_ = std::make_shared<RecordingSink>();
    app_.events = sink_;
    // The source captures this fixture, so TearDown has to remove it before the fixture goes. A
    // game without a manifest set gets an error.
    install::testing::set_manifest_sources(
        [this](const std::string& game_id, const std::string&) -> Result<std::string> {
          std::lock_guard lock(manifest_mu_);
          auto it = manifests_.find(game_id);
          if (it == manifests_.end()) return err("no manifest");
          return it->second;
        },
        nullptr);
  }

  void TearDown() override {
    install::testing::set_manifest_sources(nullptr, nullptr);
    auth0::testing::set_id_token_source(nullptr);
    http::testing::reset();
    manifest::testing::set_executable_dir(std::nullopt);
    if (old_xdg_) setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void set_manifest(const std::string& game_id, std::string text) {
    std::lock_guard lock(manifest_mu_);
    manifests_[game_id] = std::move(text);
  }

  // Grants exactly these entitlements to every product.
  void grant(std::vector<std::string> entitlements, std::string token = "id-token-123") {
    // The lambda holds copies and ignores the product id. An entitlement not in the list yields no
    // token.
    auth0::testing::set_id_token_source(
        [entitlements, token](const std::string&, const std::string& want)
            -> std::optional<std::string> {
          for (const auto& e : entitlements)
            if (e == want) return token;
          return std::nullopt;
        });
  }

  // SetUp doesn't create this directory.
  fs::path install_dir() const { return root_ / "games"; }

  // Declared before the override that is built from it.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ClockOverride clock_override_{clock_};
  security::testing::ScopedSecurityConfig security_{test_security_manifest()};
  std::shared_ptr<RecordingSink> sink_;
  core::AppHandle app_;
  fs::path root_;

 private:
  std::mutex manifest_mu_;
  std::map<std::string, std::string> manifests_;
  std::optional<std::string> old_xdg_;
};

}  // namespace quill::download::test

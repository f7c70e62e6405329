#pragma once
// A private data home and executable folder per test, scripted manifests, a scripted account
// and a count of the handoff servers that ended, so a launch can be watched end to end.
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth0/id_token.h"
#include "fakes/test_support.h"
#include "install/installation.h"
#include "install/manifest_access.h"
#include "launch/launch.h"
#include "manifest/dirs.h"

namespace quill::launch::test {

using fakes::slurp;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const std::string kToken = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJwbGF5ZXIifQ.c2lnbmF0dXJl";

// Bounded polling: true as soon as done() holds, false after about ten seconds.
inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// Handoff server threads alive in this process, by their thread name.
inline int handoff_threads() {
  int n = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "quillmere-auth-") ++n;
  }
  return n;
}

class LaunchTest : public ::testing::Test {
 public:  // the case tables set games up through the fixture
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quill-launch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "home");
    manifest::testing::set_executable_dir(root_ / "bin");
    for (const char* name : {"XDG_DATA_HOME", "HOME", "QUILL_TEST_GAME_REPORT"}) {
      const char* v = std::getenv(name);
      saved_env_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("QUILL_TEST_GAME_REPORT", report().c_str(), 1);

    install::testing::set_manifest_sources(
        [this](const std::string& game_id, const std::string& language) -> Result<std::string> {
          auto it = game_manifests_.find(game_id + "/" + language);
          if (it == game_manifests_.end()) return err("no manifest for " + game_id);
          return it->second;
        },
        [this] {
          ++company_reads_;
          return company_manifest_;
        });
    auth0::testing::set_id_token_source(
        [this](const std::string& game_id, const std::string& entitlement) -> std::optional<std::string> {
          asked_.emplace_back(game_id, entitlement);
          if (while_asked_) while_asked_();
          if (!entitlements_.count(entitlement)) return std::nullopt;
          return token_;
        });
    handoff::HandoffOptions options;
    options.on_end = [ended = ended_] { ++*ended; };
    testing::set_handoff_options(options);
    // Servers of an earlier test in this process have ended; their threads may still be leaving.
    ASSERT_TRUE(eventually([] { return handoff_threads() == 0; }));
  }

  void TearDown() override {
    testing::set_handoff_options(std::nullopt);
    auth0::testing::set_id_token_source(nullptr);
    install::testing::set_manifest_sources(nullptr, nullptr);
    manifest::testing::set_executable_dir(std::nullopt);
    for (const auto& [name, value] : saved_env_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path report() const { return root_ / "report.json"; }
  fs::path install_dir() const { return root_ / "games"; }

  // A copy of the stand-in game at `relative`, executable.
  fs::path put_game(const fs::path& relative) {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    fs::copy_file(QUILL_TEST_GAME, p, fs::copy_options::overwrite_existing);
    fs::permissions(p, fs::perms(0755));
    return p;
  }

  // Installs the stand-in game as `game_id` through the record's own upsert, with a manifest
  // whose only build is the installed one.
  fs::path install_game(const std::string& game_id, const std::string& version = "1.0") {
    fs::path exe = put_game(fs::path("games") / game_id / "bin" / "game");
    auto stored = install::upsert_installation(game_id, version, "bin/game", "linux",
                                               install_dir().string());
    EXPECT_TRUE(stored.ok());
    EXPECT_EQ(stored->executable_path, exe.string());
    set_builds(game_id, {{version, "2024-01-01T00:00:00Z"}});
    return exe;
  }

  void set_builds(const std::string& game_id,
                  const std::vector<std::pair<std::string, std::string>>& builds) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [version, released] : builds)
      list.push_back({{"version", version},
                      {"released", released},
                      {"platforms", {{"linux", {{"executable", "bin/game"}}}}}});
    game_manifests_[game_id + "/en"] = nlohmann::json({{"game", game_id}, {"builds", list}}).dump();
  }

  void require_latest(const std::string& game_id) {
    company_manifest_ =
        nlohmann::json({{"games", {{{"gameId", game_id}, {"requireLatestForLaunch", true}}}}}).dump();
  }

  void sign_in(std::set<std::string> entitlements, std::string token = kToken) {
    entitlements_ = std::move(entitlements);
    token_ = std::move(token);
  }

  nlohmann::json wait_report() {
    EXPECT_TRUE(eventually([&] { return fs::exists(report()); })) << "the game wrote no report";
    return nlohmann::json::parse(slurp(report()), nullptr, false);
  }
  bool servers_ended(int n) {
    return eventually([&] { return ended_->load() >= n; });
  }

  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_env_;
  std::map<std::string, std::string> game_manifests_;  // "game/language" -> text
  std::string company_manifest_ = R"({"games":[]})";
  int company_reads_ = 0;
  std::set<std::string> entitlements_;  // empty: signed out
  std::string token_ = kToken;
  std::vector<std::pair<std::string, std::string>> asked_;  // (game id, entitlement)
  std::function<void()> while_asked_;
  std::shared_ptr<std::atomic<int>> ended_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace quill::launch::test

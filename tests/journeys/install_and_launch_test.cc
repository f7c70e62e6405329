// A player's whole road for a product: first start, download of a build, the install check,
// and the launch whose game asks the handoff server for the sign-in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "admin/admin_credentials.h"
#include "app/command_table.h"
#include "auth0/id_token.h"
#include "fakes/loopback_server.h"
#include "fakes/test_support.h"
#include "manifest/dirs.h"
#include "patch/archive_builder.h"
#include "util/base/encoding.h"
#include "util/http/testing.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using fakes::slurp;
using nlohmann::json;

constexpr const char* kApiHost = "api.quillmere-varnholt.example";
constexpr const char* kToken = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJqb3VybmV5In0.c2lnbmF0dXJl";

class Events : public core::EventSink {
 public:
  Status emit(std::string_view name, std::string payload) override {
    std::lock_guard lock(mu_);
    if (name == "download-progress") statuses_.push_back(json::parse(payload)["status"]);
    cv_.notify_all();
    return {};
  }
  std::vector<std::string> wait_terminal() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(60), [&] {
      return !statuses_.empty() && (statuses_.back() == "completed" || statuses_.back() == "cancelled" ||
                                    statuses_.back().rfind("error: ", 0) == 0);
    });
    return statuses_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> statuses_;
};

class Journey : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quill-journey-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "bin");
    manifest::testing::set_executable_dir(root_ / "bin");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::unsetenv("KAVRO_CLIENT_MANIFEST_DIR");
    ::setenv("QUILL_TEST_GAME_REPORT", (root_ / "report.json").c_str(), 1);
    api_.route(kApiHost);
    auth0::testing::set_id_token_source([](const std::string& game, const std::string& entitlement)
                                            -> std::optional<std::string> {
      if (game == "quillmere-prod" && entitlement == "grantAccess") return kToken;
      return std::nullopt;
    });
    app_.events = events_;
  }
  void TearDown() override {
    auth0::testing::set_id_token_source(nullptr);
    http::testing::reset();
    manifest::testing::set_executable_dir(std::nullopt);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("QUILL_TEST_GAME_REPORT");
    fs::remove_all(root_);
  }

  core::Answer call(const std::string& name, json args) {
    std::promise<core::Answer> got;
    core::InvokeMessage msg;
    msg.command = name;
    msg.payload = std::move(args);
    msg.app = app_;
    msg.state = std::make_shared<admin::AdminCredentials>();
    msg.resolver = core::Resolver([&](core::Answer a) { got.set_value(std::move(a)); });
    EXPECT_TRUE(app::dispatch_command(std::move(msg)));
    return got.get_future().get();
  }

  json wait_report() {
    for (int i = 0; i < 1000 && !fs::exists(root_ / "report.json"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(root_ / "report.json")) << "the game wrote no report";
    return json::parse(slurp(root_ / "report.json"), nullptr, false);
  }

  fs::path root_;
  fakes::LoopbackServer api_{{.https = true}};
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
  core::AppHandle app_;
};

TEST_F(Journey, InstallAProductThenLaunchItWithTheSignInHandoff) {
  const std::string build = quill::testing::zip_bytes({{"bin/game", slurp(QUILL_TEST_GAME), 0100755},
                                                   {"data/readme.txt", "hello"}});
  const std::string download_url =
      std::string("https://") + kApiHost + "/launcher/download/quillmere-prod/linux/1.0";
  const json manifest = {
      {"game", "Quillmere Varnholt"},
      {"builds",
       {{{"version", "1.0"},
         {"released", "2026-12-01T10:00:00Z"},
         {"releaseNotesUrl", "https://quillmere-varnholt.example/notes/1.0"},
         {"platforms",
          {{"linux",
            {{"method", "zip"},
             {"fullUrl", download_url},
             {"executable", "bin/game"},
             {"hash", "sha256:" + hex_lower(sha256(build))}}}}}}}}};
  api_.on("GET", "/launcher/manifest/quillmere-prod_en.json",
          [&](const auto&, auto& res) { res.set_content(manifest.dump(), "application/json"); });
  api_.on("GET", "/launcher/download/quillmere-prod/linux/1.0",
          [&](const auto&, auto& res) { res.set_content(build, "application/zip"); });

  ASSERT_TRUE(call("init_manifests", json::object()).ok);
  auto read = call("read_game_manifest", {{"gameId", "quillmere-prod"}, {"language", "en"}});
  ASSERT_TRUE(read.ok) << read.value;

  const fs::path install_dir = root_ / "games";
  auto started = call("download_game", {{"gameId", "quillmere-prod"},
                                        {"url", download_url},
                                        {"installDir", install_dir.string()},
                                        {"platform", "linux"},
                                        {"version", "1.0"},
                                        {"gameName", "Quillmere Varnholt"}});
  ASSERT_TRUE(started.ok) << started.value;
  auto statuses = events_->wait_terminal();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.front(), "downloading");
  EXPECT_EQ(statuses.back(), "completed");

  EXPECT_EQ(call("check_game_installation", {{"gameId", "quillmere-prod"}}).value, "true");
  auto status = json::parse(call("get_game_version_status", {{"gameId", "quillmere-prod"}}).value);
  EXPECT_EQ(status["installed_version"], "1.0");
  EXPECT_EQ(status["update_available"], false);

  auto launched = call("launch_game", {{"gameId", "quillmere-prod"}, {"args", {"--realm", "two words"}}});
  ASSERT_TRUE(launched.ok) << launched.value;
  json report = wait_report();
  EXPECT_EQ(report["args"], json({"--realm", "two words"}));
  EXPECT_EQ(fs::path(report["cwd"].get<std::string>()), install_dir / "quillmere-prod" / "bin");
  EXPECT_EQ(report["secret"].get<std::string>().size(), 64u);
  ASSERT_EQ(report["attempts"].size(), 2u);
  EXPECT_EQ(report["attempts"][0]["status"], 200);
  EXPECT_EQ(json::parse(report["attempts"][0]["body"].get<std::string>()),
            json({{"gameId", "quillmere-prod"}, {"idToken", kToken}}));
  EXPECT_NE(report["attempts"][1]["status"], 200);

  // The player picks another folder for later installs; the installed build still starts.
  fs::create_directories(root_ / "elsewhere");
  ASSERT_TRUE(call("save_install_directory", {{"gameId", "quillmere-prod"},
                                              {"installDir", (root_ / "elsewhere").string()},
                                              {"platform", "linux"}})
                  .ok);
  EXPECT_EQ(call("check_game_installation", {{"gameId", "quillmere-prod"}}).value, "true");
  fs::remove(root_ / "report.json");
  auto again = call("launch_game", {{"gameId", "quillmere-prod"}, {"args", nullptr}});
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_EQ(fs::path(wait_report()["cwd"].get<std::string>()), install_dir / "quillmere-prod" / "bin");
}

}  // namespace
}  // namespace quill

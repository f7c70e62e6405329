// The spawner, with the stand-in game asking a real handoff server.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <thread>

#include "handoff/handoff.h"
#include "handoff/spawn_posix.h"
#include "handoff/texts.h"

namespace quill::handoff {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quill-spawn-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    unsetenv("QUILL_TEST_GAME_REPORT");
    fs::remove_all(dir_);
  }

  // Waits (bounded) for the game's report; the game writes it last, by rename.
  nlohmann::json wait_report(const fs::path& p) {
    for (int i = 0; i < 1000 && !fs::exists(p); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream f(p);
    return nlohmann::json::parse(f, nullptr, false);
  }

  // Bounded wait for the child to disappear; a zombie would keep its /proc entry.
  static bool gone(pid_t pid) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 1000 && fs::exists(proc); ++i) std::this_thread::sleep_for(10ms);
    return !fs::exists(proc);
  }

  fs::path dir_;
};

TEST_F(SpawnTest, GameGetsArgsDirectoryEnvironmentAndOneSignIn) {
  const fs::path cwd = dir_ / "game dir";
  fs::create_directory(cwd);
  const fs::path report = dir_ / "report.json";
  // The report path is inherited from the launcher's environment; an inherited port must lose
  // to the handoff's own.
  setenv("QUILL_TEST_GAME_REPORT", report.c_str(), 1);
  setenv(std::string(texts::kPortVar).c_str(), "1", 1);

  auto guard = start_handoff("quillmere-prod", "aaa.bbb.ccc");
  ASSERT_TRUE(guard.ok());
  const std::vector<std::string> args = {"two words", "", "--name=a b", "\xc3\xbc", "$HOME;ls"};
  SpawnErrorKind kind = SpawnErrorKind::Other;
  auto pid = spawn_detached(QUILL_TEST_GAME, args, cwd, handoff_env(*guard), &kind);
  unsetenv(std::string(texts::kPortVar).c_str());
  ASSERT_TRUE(pid.ok()) << pid.error();
  EXPECT_EQ(kind, SpawnErrorKind::None);
  guard->disarm();

  nlohmann::json r = wait_report(report);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["args"], nlohmann::json(args));
  EXPECT_EQ(r["cwd"], fs::canonical(cwd).string());
  EXPECT_EQ(r["port"], std::to_string(guard->port()));
  EXPECT_EQ(r["secret"], guard->secret());
  ASSERT_EQ(r["attempts"].size(), 2u);
  EXPECT_EQ(r["attempts"][0]["status"], 200);
  EXPECT_EQ(r["attempts"][0]["body"], R"({"gameId":"quillmere-prod","idToken":"aaa.bbb.ccc"})");
  // The server ended after its one answer: the second attempt is refused at connect or, when it
  // reached the listener in the moment before it closed, dropped unanswered.
  EXPECT_EQ(r["attempts"][1]["status"], 0);
  EXPECT_EQ(r["attempts"][1]["body"], "");

  EXPECT_TRUE(gone(*pid)) << "the exited game was not reaped";
}

TEST_F(SpawnTest, WithoutHandoffTheGameSeesNoVariablesAndNoneOfOurFiles) {
  const fs::path report = dir_ / "plain.json";
  setenv("QUILL_TEST_GAME_REPORT", report.c_str(), 1);
  int leaky = ::open(dir_.c_str(), O_RDONLY);  // not close-on-exec, as a careless caller might
  ASSERT_GE(leaky, 0);
  auto pid = spawn_detached(QUILL_TEST_GAME, {}, dir_, {});
  ::close(leaky);
  ASSERT_TRUE(pid.ok()) << pid.error();
  nlohmann::json r = wait_report(report);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["args"], nlohmann::json::array());
  EXPECT_TRUE(r["port"].is_null());
  EXPECT_TRUE(r["secret"].is_null());
  EXPECT_TRUE(r["attempts"].empty());
  EXPECT_EQ(r["inherited_fds"], 0);
  EXPECT_TRUE(gone(*pid));
}

TEST_F(SpawnTest, RefusedStartsSayWhy) {
  const fs::path plain = dir_ / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  fs::permissions(plain, fs::perms(0644));
  struct Case {
    const char* name;
    fs::path exe;
    fs::path cwd;
    SpawnErrorKind want;
  };
  const Case cases[] = {
      {"missing file", dir_ / "missing", dir_, SpawnErrorKind::NotFound},
      {"mode 0644", plain, dir_, SpawnErrorKind::PermissionDenied},
      {"a directory", dir_, dir_, SpawnErrorKind::PermissionDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnErrorKind kind = SpawnErrorKind::None;
    auto pid = spawn_detached(c.exe, {}, c.cwd, {}, &kind);
    ASSERT_FALSE(pid.ok());
    EXPECT_EQ(kind, c.want);
    EXPECT_FALSE(pid.error().empty());
  }
}

}  // namespace
}  // namespace quill::handoff

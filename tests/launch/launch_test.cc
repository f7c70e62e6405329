// launch_game end to end: the gates, the access check, and the stand-in game asking the real
// handoff server.
#include <regex>

#include "fixture.h"
#include "handoff/texts.h"
#include "install/commands.h"
#include "launch/texts.h"

namespace quill::launch::test {
namespace {

// Each case sets up its game and returns the text the launch must fail with.
struct GateCase {
  const char* name;
  std::string game_id;
  std::function<std::string(LaunchTest&)> setup;
  bool reaches_version_gate;
  friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};

class GateTest : public LaunchTest, public ::testing::WithParamInterface<GateCase> {};

// An executable recorded at `exe` for a game installed under the test's install directory.
void record_exe(LaunchTest& t, const std::string& game_id, const fs::path& exe) {
  ASSERT_TRUE(install::update_installations([&](std::vector<install::GameInstallation>& list) {
                list.push_back({game_id, "1.0", t.install_dir().string(), exe.string(), "linux"});
                return true;
              }).ok());
}

std::string outside(LaunchTest& t, const std::string& game_id, const fs::path& exe) {
  return texts::outside_game_folder(exe.string(), (t.install_dir() / game_id).string());
}

const GateCase kGateCases[] = {
    {"NoRecord", "arena", [](LaunchTest&) { return texts::not_installed("arena"); }, false},
    {"ExecutableGoneAndNoRepair", "arena",
     [](LaunchTest& t) {
       fs::remove(t.install_game("arena"));
       t.game_manifests_.clear();
       return texts::not_installed("arena");
     },
     false},
    {"UpdateRequiredWithTheOldExecutablePresent", "quillmere-prod",
     [](LaunchTest& t) {
       t.install_game("quillmere-prod", "1.0");
       t.set_builds("quillmere-prod", {{"1.0", "2024-01-01T00:00:00Z"}, {"1.1", "2024-06-01T00:00:00Z"}});
       t.require_latest("quillmere-prod");
       t.sign_in({"grantAccess"});
       return texts::out_of_date("quillmere-prod", "1.0", "1.1");
     },
     true},
    {"ExecutableIsTheRoot", "arena",
     [](LaunchTest& t) {
       fs::create_directories(t.install_dir() / "arena");
       record_exe(t, "arena", "/");
       return std::string(texts::kNoWorkingDir);
     },
     true},
    {"ExecutableOutsideTheGameFolder", "arena",
     [](LaunchTest& t) {
       fs::create_directories(t.install_dir() / "arena");
       fs::path exe = t.put_game("elsewhere/game");
       record_exe(t, "arena", exe);
       return outside(t, "arena", exe);
     },
     true},
    {"LinkInsideTheFolderLeadingOut", "quillmere-dev",
     [](LaunchTest& t) {
       fs::path exe = t.install_game("quillmere-dev");
       fs::remove(exe);
       fs::create_symlink(t.put_game("elsewhere/game"), exe);
       t.sign_in({"dev_access"});
       return outside(t, "quillmere-dev", exe);
     },
     true},
    {"DotDotOutOfTheFolder", "arena",
     [](LaunchTest& t) {
       t.put_game("elsewhere/game");
       fs::create_directories(t.install_dir() / "arena");
       fs::path exe = t.install_dir() / "arena" / ".." / ".." / "elsewhere" / "game";
       record_exe(t, "arena", exe);
       return outside(t, "arena", exe);
     },
     true},
    {"SiblingFolderSharingTheNamePrefix", "arena",
     [](LaunchTest& t) {
       fs::create_directories(t.install_dir() / "arena");
       fs::path exe = t.put_game("games/arena-old/bin/game");
       record_exe(t, "arena", exe);
       return outside(t, "arena", exe);
     },
     true},
};

TEST_P(GateTest, RefusesBeforeAnythingStarts) {
  const GateCase& c = GetParam();
  const std::string want = c.setup(*this);
  ASSERT_FALSE(HasFailure());

  Status st = launch_game({}, c.game_id, std::vector<std::string>{"--x"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), want);
  EXPECT_EQ(company_reads_ > 0, c.reaches_version_gate) << "gates out of order";
  EXPECT_TRUE(asked_.empty()) << "access was checked before the gates passed";
  EXPECT_EQ(handoff_threads(), 0);
  EXPECT_FALSE(fs::exists(report()));
}

INSTANTIATE_TEST_SUITE_P(Gates, GateTest, ::testing::ValuesIn(kGateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The page saves the picked directory on every pick; the build stays where it was installed.
TEST_F(LaunchTest, AnInstalledGameStillStartsAfterTheInstallDirectoryChanges) {
  struct Case {
    const char* name;
    bool folder_recorded;  // false: a record written before the game folder was kept
  };
  for (const Case c : {Case{"folder recorded at install", true},
                       Case{"older record without it", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove(report());
    fs::remove(install::installations_file_path());
    const fs::path exe = install_game("arena");
    if (!c.folder_recorded) {
      ASSERT_TRUE(install::update_installations([](std::vector<install::GameInstallation>& list) {
                    list[0].game_folder.reset();
                    return true;
                  }).ok());
    }
    const fs::path picked = root_ / "picked";
    fs::create_directories(picked);
    ASSERT_TRUE(install::save_install_directory({}, "arena", picked.string(), "linux").ok());
    // A manifest refresh points the record at the manifest's executable again.
    ASSERT_TRUE(
        install::repair_executable_from_manifest({}, "arena", game_manifests_["arena/en"]).ok());
    auto installed = install::check_game_installation({}, "arena");
    ASSERT_TRUE(installed.ok()) << installed.error();

    Status st = launch_game({}, "arena", std::nullopt);
    if (c.folder_recorded) {
      EXPECT_TRUE(*installed);
      EXPECT_EQ(install::find_installation("arena")->executable_path, exe.string());
      ASSERT_TRUE(st.ok()) << st.error();
      EXPECT_EQ(wait_report()["cwd"], fs::canonical(exe.parent_path()).string());
    } else {
      // As before: the executable moved under the picked directory, which holds no build.
      EXPECT_FALSE(*installed);
      EXPECT_EQ(st.error(), texts::not_installed("arena"));
    }
  }
}

TEST_F(LaunchTest, ProductWithoutAnEntitledSessionFailsBeforeAnyServer) {
  struct Case {
    const char* name;
    std::string game_id;
    std::set<std::string> account;
    std::string token;
    std::string entitlement_asked;
    std::string want;
    bool setup_line;
  };
  const Case cases[] = {
      {"prod signed out", "quillmere-prod", {}, kToken, "grantAccess", texts::kNoAccess, false},
      {"prod with dev access only", "quillmere-prod", {"dev_access"}, kToken, "grantAccess",
       texts::kNoAccess, false},
      {"dev with grantAccess only", "quillmere-dev", {"grantAccess"}, kToken, "dev_access",
       texts::kNoAccess, false},
      {"internal signed out", "quillmere-internal", {}, kToken, "dev_access", texts::kNoAccess, false},
      {"token the server refuses", "quillmere-prod", {"grantAccess"}, "not a.jwt.token",
       "grantAccess", texts::kSignInNotPrepared, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path exe = install_game(c.game_id);
    sign_in(c.account, c.token);
    asked_.clear();

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Status st = launch_game({}, c.game_id, std::nullopt);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string errs = ::testing::internal::GetCapturedStderr();

    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), c.want);
    EXPECT_EQ(asked_, (std::vector<std::pair<std::string, std::string>>{{c.game_id, c.entitlement_asked}}));
    EXPECT_EQ(handoff_threads(), 0);
    EXPECT_EQ(ended_->load(), 0);
    EXPECT_NE(out.find(texts::launching(c.game_id, exe.string()) + "\n" +
                       texts::attempting(exe.string()) + "\n"),
              std::string::npos);
    EXPECT_EQ(errs.find(texts::kSignInNotPreparedLine) != std::string::npos, c.setup_line);
    EXPECT_EQ((out + errs).find(c.token), std::string::npos) << "the token reached a log";
  }
  EXPECT_FALSE(fs::exists(report()));
}

TEST_F(LaunchTest, EachProductsGameSignsInOnceWithItsArgumentsWhole) {
  const std::vector<std::string> args = {"two words", "", "--name=a b", "$HOME;ls"};
  for (const std::string game_id : {"quillmere-prod", "quillmere-dev", "quillmere-internal"}) {
    SCOPED_TRACE(game_id);
    fs::remove(report());
    const int ended_before = ended_->load();
    const fs::path exe = install_game(game_id, "1.0");
    // A newer build the firm does not insist on does not hold the game back.
    set_builds(game_id, {{"1.0", "2024-01-01T00:00:00Z"}, {"1.1", "2024-06-01T00:00:00Z"}});
    sign_in({"grantAccess", "dev_access"});

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Status st = launch_game({}, game_id, args);
    const std::string logs =
        ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_NE(logs.find(texts::launched(game_id)), std::string::npos);

    nlohmann::json r = wait_report();
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["args"], nlohmann::json(args));
    EXPECT_EQ(r["cwd"], fs::canonical(exe.parent_path()).string());
    ASSERT_TRUE(r["port"].is_string());
    EXPECT_TRUE(std::regex_match(r["port"].get<std::string>(), std::regex("[1-9][0-9]*")));
    ASSERT_TRUE(r["secret"].is_string());
    const std::string secret = r["secret"];
    EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{64}")));
    ASSERT_EQ(r["attempts"].size(), 2u);
    EXPECT_EQ(r["attempts"][0]["status"], 200);
    EXPECT_EQ(r["attempts"][0]["body"],
              nlohmann::json({{"gameId", game_id}, {"idToken", kToken}}).dump());
    EXPECT_EQ(r["attempts"][1]["status"], 0) << "a second request was answered";
    EXPECT_TRUE(servers_ended(ended_before + 1));

    for (const std::string& s : {kToken, secret}) EXPECT_EQ(logs.find(s), std::string::npos);
    const std::string args_text = r["args"].dump();
    EXPECT_EQ(args_text.find(kToken), std::string::npos);
  }
}

// A game that writes out its whole environment shows what the launch added to the launcher's.
TEST_F(LaunchTest, GameEnvironmentIsTheLaunchersPlusTheHandoffPair) {
  struct Case {
    const char* game_id;
    bool handoff;
  };
  handoff::HandoffOptions options;
  options.lifetime = 0ms;  // nobody asks this game's server; let it end at once
  options.on_end = [ended = ended_] { ++*ended; };
  testing::set_handoff_options(options);
  ::setenv("QUILL_LAUNCH_TEST_MARK", "inherited", 1);
  sign_in({"grantAccess"});
  for (const Case& c : {Case{"quillmere-prod", true}, Case{"arena", false}}) {
    SCOPED_TRACE(c.game_id);
    fs::remove(report());
    asked_.clear();
    const fs::path exe = install_game(c.game_id);
    std::ofstream(exe, std::ios::trunc)
        << "#!/bin/sh\nenv > \"$QUILL_TEST_GAME_REPORT.tmp\" && "
           "mv \"$QUILL_TEST_GAME_REPORT.tmp\" \"$QUILL_TEST_GAME_REPORT\"\n";

    Status st = launch_game({}, c.game_id, std::vector<std::string>{});
    ASSERT_TRUE(st.ok()) << st.error();
    ASSERT_TRUE(eventually([&] { return fs::exists(report()); }));
    const std::string env = slurp(report());

    EXPECT_NE(env.find("QUILL_LAUNCH_TEST_MARK=inherited\n"), std::string::npos);
    EXPECT_EQ(env.find(kToken), std::string::npos) << "the token is in the game's environment";
    const std::regex port("(^|\n)" + std::string(handoff::texts::kPortVar) + "=[1-9][0-9]*\n");
    const std::regex secret("(^|\n)" + std::string(handoff::texts::kSecretVar) + "=[0-9a-f]{64}\n");
    EXPECT_EQ(std::regex_search(env, port), c.handoff);
    EXPECT_EQ(std::regex_search(env, secret), c.handoff);
    EXPECT_EQ(asked_.size(), c.handoff ? 1u : 0u) << "entitlement asked for a game that is no product";
  }
  EXPECT_TRUE(servers_ended(1));
  EXPECT_EQ(ended_->load(), 1) << "a server was started for the game that is no product";
  ::unsetenv("QUILL_LAUNCH_TEST_MARK");
}

TEST_F(LaunchTest, GameThatIsNoProductStartsSignedOutWithoutServer) {
  install_game("arena");
  Status st = launch_game({}, "arena", std::nullopt);
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(handoff_threads(), 0);
  nlohmann::json r = wait_report();
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["args"], nlohmann::json::array());
  EXPECT_TRUE(r["port"].is_null());
  EXPECT_TRUE(r["secret"].is_null());
  EXPECT_TRUE(r["attempts"].empty());
  EXPECT_TRUE(asked_.empty());
}

}  // namespace
}  // namespace quill::launch::test

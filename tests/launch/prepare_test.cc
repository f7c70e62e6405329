// The launch's local checks: version gate, record lookup, the game-folder rule and the
// handoff variables.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "handoff/texts.h"
#include "install/texts.h"
#include "launch/launch.h"
#include "launch/texts.h"

namespace quill::launch {
namespace {

namespace fs = std::filesystem;

// Each row gives a version status and the text the gate must return. An empty text means the
// launch may go on, so the second row shows that an available update alone does not stop a launch.
TEST(VersionGate, RefusesOnlyARequiredUpdateAndNamesMissingVersionsUnknown) {
  struct Case {
    const char* name;
    install::GameVersionStatus status;
    std::string want;  // empty: passes
  };
  // Builds a status for game "g" and passes the required flag into both of the last two fields, so
  // no row here covers the case where those two differ.
  const auto status = [](std::optional<std::string> installed, std::optional<std::string> latest,
                         bool available, bool required) {
    return install::GameVersionStatus{"g", installed, latest, available, required, required};
  };
  const Case cases[] = {
      {"current", status("1.0", "1.0", false, false), ""},
      {"update available, not required", status("1.0", "1.1", true, false), ""},
      {"required", status("1.0", "1.1", true, true),
       "Game g is out of date (installed: 1.0, latest: 1.1). Please install the latest version "
       "before launching."},
      {"required, installed unknown", status(std::nullopt, "1.1", true, true),
       "Game g is out of date (installed: unknown, latest: 1.1). Please install the latest "
       "version before launching."},
      {"required, both unknown", status(std::nullopt, std::nullopt, true, true),
       "Game g is out of date (installed: unknown, latest: unknown). Please install the latest "
       "version before launching."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status st = check_version_gate(c.status);
    EXPECT_EQ(st.ok(), c.want.empty());
    if (!st.ok()) {
      // The text is compared only after a refusal. A row that should be refused but passes is
      // already caught by the comparison of ok() above.
      EXPECT_EQ(st.error(), c.want);
    }
  }
}

class PrepareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string, and root_ can only be taken from it after the call.
    std::string tmpl = (fs::temp_directory_path() / "quill-prepare-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    // The tree is real/g/bin/game plus a symbolic link named link that points to real. The same
    // game file can therefore be reached by two different paths, which the link cases need.
    fs::create_directories(root_ / "real" / "g" / "bin");
    std::ofstream(root_ / "real" / "g" / "bin" / "game") << "x";
    fs::create_symlink(root_ / "real", root_ / "link");
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the link and the real
  // tree can go in one call.
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// Records of other games are skipped and the first one with the wanted id is final. In the row
// with the empty executable a usable record for "g" follows, yet the launch still fails.
TEST_F(PrepareTest, FirstRecordOfTheGameDecides) {
  const std::string dir = (root_ / "real").string();
  const std::string exe = (root_ / "real" / "g" / "bin" / "game").string();
  struct Case {
    const char* name;
    std::string game_id;
    std::vector<install::GameInstallation> records;
    std::string want;  // empty: prepared
  };
  // Both "/" and the bare name "game" end in the working-folder error, since neither names a file
  // inside a folder. The id ".." would make the game folder dir/.., so it is refused although the
  // executable exists.
  const Case cases[] = {
      {"no record", "g", {{"other", "1.0", dir, exe, "linux"}}, "Game not found in installations: g"},
      {"empty executable first", "g",
       {{"g", "1.0", dir, "", "linux"}, {"g", "1.0", dir, exe, "linux"}}, texts::kNoExecutable},
      {"the root", "g", {{"g", "1.0", dir, "/", "linux"}}, texts::kNoWorkingDir},
      {"bare name", "g", {{"g", "1.0", dir, "game", "linux"}}, texts::kNoWorkingDir},
      {"game id that is no folder name", "..", {{"..", "1.0", dir, exe, "linux"}},
       texts::outside_game_folder(exe, dir + "/..")},
      {"good", "g", {{"other", "1.0", dir, "/elsewhere", "linux"}, {"g", "1.0", dir, exe, "linux"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One argument holds a space and the other is empty. Both must arrive as separate, unchanged
    // entries, which splitting or joining on spaces would break.
    auto cmd = prepare_launch(c.records, c.game_id, {"a b", ""});
    // This has to be fatal, because the lines below read either the error or the command,
    // whichever the row promises.
    ASSERT_EQ(cmd.ok(), c.want.empty());
    if (!cmd.ok()) {
      EXPECT_EQ(cmd.error(), c.want);
      continue;
    }
    EXPECT_EQ(cmd->program, exe);
    // The working folder is the one that holds the executable, here g/bin, and not the game folder
    // g.
    EXPECT_EQ(cmd->working_dir, root_ / "real" / "g" / "bin");
    EXPECT_EQ(cmd->args, (std::vector<std::string>{"a b", ""}));
    EXPECT_TRUE(cmd->env.empty());
  }
}

// The executable has to lie strictly below install_dir/g once links are resolved on both sides, so
// a linked and a real spelling of the same place count as equal.
TEST_F(PrepareTest, GameFolderRuleFollowsLinksOnBothSides) {
  struct Case {
    const char* name;
    fs::path install_dir;
    fs::path exe;
    bool inside;
  };
  const fs::path real = root_ / "real", link = root_ / "link";
  // A missing file inside g passes, so this rule does not prove that the executable exists, but a
  // missing game folder fails. The path g/../h/game starts with the right prefix yet resolves to
  // real/h/game, which is why comparing plain text would not be enough.
  const Case cases[] = {
      {"plain", real, real / "g" / "bin" / "game", true},
      {"install dir through a link", link, link / "g" / "bin" / "game", true},
      {"link path recorded, real install dir", real, link / "g" / "bin" / "game", true},
      {"not yet there, still inside", real, real / "g" / "missing", true},
      {"the folder itself", real, real / "g", false},
      {"the folder with a trailing slash", real, real / "g" / "", false},
      {"dot dot out", real, real / "g" / ".." / "h" / "game", false},
      {"folder missing", root_ / "nowhere", root_ / "nowhere" / "g" / "game", false},
      {"relative path", real, fs::path("g") / "bin" / "game", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_inside_game_folder(c.exe, c.install_dir.string(), "g").ok(), c.inside);
  }
}

// Starts from a command that already has a variable, to show that the handoff values are appended
// and nothing is replaced.
TEST(HandoffEnv, AddsPortThenSecretOnlyWithAServer) {
  LaunchCommand cmd{"/g/game", {}, "/g", {{"KEEP", "1"}}};
  // Without a guard the call leaves the environment as it was, with the one KEEP entry.
  set_handoff_env(cmd, std::nullopt);
  EXPECT_EQ(cmd.env.size(), 1u);

  std::optional<handoff::HandoffGuard> guard;
  guard.emplace(std::string(64, 'a'), 4321, std::make_shared<std::atomic<bool>>(false));
  set_handoff_env(cmd, guard);
  // The comparison covers order as well as content: the existing entry first, then the port as
  // decimal text, then the secret.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"KEEP", "1"},
      {std::string(handoff::texts::kPortVar), "4321"},
      {std::string(handoff::texts::kSecretVar), std::string(64, 'a')}};
  EXPECT_EQ(cmd.env, want);
}

}  // namespace
}  // namespace quill::launch

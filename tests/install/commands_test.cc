/*
 * Drives the install commands against a record file and manifests kept in a temporary directory,
 * and compares the returned value, the printed text and the records left behind. A test plants
 * records with put_records and, where one is needed, a manifest under the key "g/en", calls the
 * command with app_, then reads the outcome back through find_installation, load_installations or
 * the raw file text. The cases of a table share one directory, so what an earlier case left is
 * still there unless the loop resets it. Output capture is opened before a call and closed after
 * it, since GoogleTest allows one capture per stream at a time.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "install/commands.h"
#include "install/installation.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

namespace quill::install::test {
namespace {

using Record = GameInstallation;

// A manifest whose builds name one executable each for the linux platform.
std::string manifest_of(const std::vector<std::pair<std::string, std::string>>& builds) {
  // The text is joined without any JSON escaping, so versions and executables must not hold quotes
  // or backslashes. For {{"1.0", "run"}} the result is
  // {"game":"G","builds":[{"version":"1.0","platforms":{"linux":{"executable":"run"}}}]}.
  std::string out = R"({"game":"G","builds":[)";
  for (std::size_t i = 0; i < builds.size(); ++i) {
    if (i) out += ",";
    out += R"({"version":")" + builds[i].first + R"(","platforms":{"linux":{"executable":")" +
           builds[i].second + R"("}}})";
  }
  return out + "]}";
}

// Adds the application handle to the shared fixture; the tests here do nothing with it but pass it
// to the commands.
class InstallCommands : public InstallTest {
 protected:
  core::AppHandle app_;
};

// The recorded path games/g/old is never created, while the games directory exists, so each case
// gets past the directory check and has to consult the manifest. The first case shows the search
// rule: build 0.9 is skipped although its file exists, the first 1.0 build names a missing file,
// and the second 1.0 build supplies the new path.
TEST_F(InstallCommands, CheckRepairsAMovedExecutableFromTheManifest) {
  const std::string games = dir("games");
  const std::string moved = touch("games/g/new/run");
  struct Case {
    const char* name;
    std::string manifest;  // empty: none can be read
    bool want;
    std::string want_exe;
    std::string lines;
  };
  // Printed in each case, because the search is announced before the manifest is read; a missing
  // or broken manifest therefore yields these two lines and then the give-up line.
  const std::string head = "Original executable path not found: " + games + "/g/old\n" +
                           "Trying to find executable for version 1.0 in manifest...\n";
  const std::string give_up = "Warning: Executable not found! Game needs to be reinstalled: g\n";
  const Case cases[] = {
      {"second build of the version exists",
       manifest_of({{"0.9", "new/run"}, {"1.0", "gone/run"}, {"1.0", "new/run"}}), true, moved,
       head + "Found executable in manifest for version 1.0: gone/run\n" +
           "Manifest executable does not exist: " + games + "/g/gone/run\n" +
           "Found executable in manifest for version 1.0: new/run\n" +
           "Found executable from manifest: " + moved + "\n" +
           "Setting executable path to: " + moved + "\n"},
      {"only another version names it", manifest_of({{"0.9", "new/run"}}), false,
       games + "/g/old", head + give_up},
      {"platform entries of another kind",
       R"({"builds":[{"version":"1.0","platforms":{"linux":"new/run","macos":{"executable":"new/run"}}}]})",
       false, games + "/g/old", head + give_up},
      {"not JSON", "{builds", false, games + "/g/old", head + give_up},
      {"no manifest", "", false, games + "/g/old", head + give_up},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, as a successful repair replaces the stored executable path and
    // the next case would then start from a path that exists.
    put_records({{"g", "1.0", games, games + "/g/old", "linux"}});
    game_manifests_.clear();
    // Leaving the key out makes the fixture's manifest source return an error, which is how the
    // "no manifest" case differs from one with unparsable text.
    if (!c.manifest.empty()) game_manifests_["g/en"] = c.manifest;
    CaptureStdout();
    auto installed = check_game_installation(app_, "g");
    EXPECT_EQ(GetCapturedStdout(), c.lines);
    // A manifest that is missing or cannot be parsed is not an error of the check: the call
    // succeeds with false and the old path stays in the record.
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(*installed, c.want);
    EXPECT_EQ(find_installation("g")->executable_path, c.want_exe);
  }
}

// These four cases can be decided without a manifest. An empty version counts as not installed
// even though the recorded executable exists, and an empty executable path does so without a
// message.
TEST_F(InstallCommands, CheckAnswersFromTheRecordAlone) {
  const std::string games = dir("games");
  const std::string exe = touch("games/g/run");
  struct Case {
    const char* name;
    std::vector<Record> records;
    bool want;
  };
  const Case cases[] = {
      {"no record", {{"other", "1", games, exe, "linux"}}, false},
      {"empty version", {{"g", "", games, exe, "linux"}}, false},
      {"empty executable", {{"g", "1", games, "", "linux"}}, false},
      {"executable exists", {{"g", "1", games, exe, "linux"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_records(c.records);
    CaptureStdout();
    auto installed = check_game_installation(app_, "g");
    EXPECT_EQ(GetCapturedStdout(), "");
    ASSERT_TRUE(installed.ok());
    EXPECT_EQ(*installed, c.want);
    EXPECT_EQ(load_installations(), c.records);
  }
  // The fixture logs each manifest request and nothing clears that log here, so one look at the
  // end covers all four cases.
  EXPECT_TRUE(requested_.empty());
}

// A missing install directory empties the executable path in the record but keeps version,
// directory and platform. This differs from a missing executable in an existing directory, where
// the stored path is left alone when the manifest cannot help.
TEST_F(InstallCommands, CheckMarksAGameWhoseDirectoryIsGone) {
  put_records({{"g", "1", (root_ / "gone").string(), (root_ / "gone/g/run").string(), "linux"}});
  CaptureStdout();
  auto first = check_game_installation(app_, "g");
  EXPECT_EQ(GetCapturedStdout(), "Installation directory is gone, marking game as uninstalled: " +
                                     (root_ / "gone").string() + "\nMarked game as uninstalled: g\n");
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(*first);
  EXPECT_EQ(*find_installation("g"), (Record{"g", "1", (root_ / "gone").string(), "", "linux"}));
  CaptureStdout();
  // The path is empty after the first check, so the second one answers false from the record and
  // prints nothing; the notice about the missing directory appears once.
  auto second = check_game_installation(app_, "g");
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_FALSE(*second);
}

// Changing the directory replaces install_dir and platform but leaves version and executable path,
// so a build under the old directory stays known. An unknown game id gets a new record with empty
// version and path.
TEST_F(InstallCommands, SaveInstallDirectoryKeepsTheInstalledBuild) {
  const std::string old_exe = touch("old/g/run");
  ASSERT_TRUE(save_install_directory(app_, "new", "/n", "linux").ok());
  // Replaces the whole file, so the record for "new" is gone from here on and its save above is
  // tested for success alone.
  put_records({{"g", "1", (root_ / "old").string(), old_exe, "linux"}});
  ASSERT_TRUE(save_install_directory(app_, "g", dir("newdir"), "macos").ok());
  auto r = find_installation("g");
  EXPECT_EQ(*r, (Record{"g", "1", (root_ / "newdir").string(), old_exe, "macos"}));
  // The new directory exists, so the old executable still counts.
  EXPECT_TRUE(*check_game_installation(app_, "g"));
  ASSERT_TRUE(save_install_directory(app_, "h", "/h", "linux").ok());
  EXPECT_EQ(load_installations().back(), (Record{"h", "", "/h", "", "linux"}));
}

// The default is used both for a game without a record and for a record whose install_dir is
// empty. The expected path lies under the home folder that the fixture puts in HOME.
TEST_F(InstallCommands, InstallDirectoryFallsBackToTheDefault) {
  put_records({{"g", "", "", "", "linux"}, {"h", "", "/chosen", "", "linux"}});
  const std::string def = (root_ / "home/Games/Tellvoxia").string();
  EXPECT_EQ(*get_default_install_dir(), def);
  EXPECT_EQ(*get_install_directory(app_, "g"), def);
  EXPECT_EQ(*get_install_directory(app_, "none"), def);
  EXPECT_EQ(*get_install_directory(app_, "h"), "/chosen");
}

TEST_F(InstallCommands, RecordsAreAnsweredAsCompactJson) {
  put_records({{"g", "1", "/d", "/d/g/x", "linux"}, {"h", "1", "/e", "/d/h/x", "linux", "/d/h"}});
  EXPECT_EQ(*get_game_installation(app_, "g"),
            R"({"game_id":"g","version":"1","install_dir":"/d","executable_path":"/d/g/x","platform":"linux"})");
  // The page is answered the five keys it knows, whatever else the file keeps.
  EXPECT_EQ(*get_game_installation(app_, "h"),
            R"({"game_id":"h","version":"1","install_dir":"/e","executable_path":"/d/h/x","platform":"linux"})");
  // An unknown game is a successful answer holding the JSON text null, not an error, in contrast
  // to update_game_installation below.
  EXPECT_EQ(*get_game_installation(app_, "none"), "null");
}

// An update needs an existing record with an install directory: without the first it fails and
// creates no file, and with an empty directory it fails too.
TEST_F(InstallCommands, UpdateGameInstallation) {
  auto missing = update_game_installation(app_, "g", "1", "run");
  EXPECT_EQ(missing.error(), "Game not found in installations: g");
  EXPECT_FALSE(fs::exists(record_file()));

  put_records({{"g", "0.9", "/d", "/d/g/old", "macos"}, {"e", "1", "", "", "linux"}});
  EXPECT_EQ(update_game_installation(app_, "e", "1", "run").error(),
            "No installation directory set for game: e");
  CaptureStdout();
  auto stored = update_game_installation(app_, "g", "1.0", "bin/run");
  GetCapturedStdout();
  ASSERT_TRUE(stored.ok());
  // The executable is joined from the stored directory, the game id and the given path: /d, g and
  // bin/run give /d/g/bin/run. The platform also comes from the record.
  EXPECT_EQ(*stored,
            R"({"game_id":"g","version":"1.0","install_dir":"/d","executable_path":"/d/g/bin/run","platform":"macos"})");
  // Clearing with two empty texts leaves a record the check reports as not installed.
  CaptureStdout();
  ASSERT_TRUE(update_game_installation(app_, "g", "", "").ok());
  GetCapturedStdout();
  // Joining an empty part leaves a trailing separator, hence "/d/g/" and not an empty path. It is
  // the empty version that makes the check below answer false.
  EXPECT_EQ(*find_installation("g"), (Record{"g", "", "/d", "/d/g/", "macos", "/d/g"}));
  EXPECT_FALSE(*check_game_installation(app_, "g"));
}

// Marking an unknown game succeeds and must not create a record file; for a known game the
// executable path alone is emptied.
TEST_F(InstallCommands, MarkGameAsUninstalled) {
  EXPECT_TRUE(mark_game_as_uninstalled(app_, "g").ok());
  EXPECT_FALSE(fs::exists(record_file()));
  put_records({{"g", "1", "/d", "/d/g/x", "linux"}});
  CaptureStdout();
  EXPECT_TRUE(mark_game_as_uninstalled(app_, "g").ok());
  GetCapturedStdout();
  EXPECT_EQ(*find_installation("g"), (Record{"g", "1", "/d", "", "linux"}));
}

// Repair reports its progress on stderr and rewrites the record only when the path changes. The
// record is looked up before the manifest is parsed, so broken text is an error for a recorded
// game but not for an unknown one.
TEST_F(InstallCommands, RepairFollowsTheGivenManifest) {
  struct Case {
    const char* name;
    std::vector<Record> records;
    std::string manifest;
    std::string error;  // empty: success
    std::string want_exe;
    std::string lines;
  };
  const Record installed{"g", "1.0", "/d", "/d/g/old", "linux"};
  const std::string found = "Found installation for game g (version: 1.0)\n";
  // Three cases carry the less obvious rules. An empty version is left alone even if the manifest
  // has a build with an empty version. A recorded folder /d/g wins over the newer install_dir
  // /new, giving /d/g/moved. A matching build without the platform does not end the search, so its
  // "matching version" line appears twice before /d/g/b is stored.
  const Case cases[] = {
      {"no record, text not JSON", {}, "not json", "", "", ""},
      {"record, text not JSON", {installed}, "not json",
       "Failed to parse manifest JSON: expected ident at line 1 column 2", "/d/g/old", ""},
      {"empty version", {{"g", "", "/d", "/d/g/old", "linux"}}, manifest_of({{"", "x"}}), "",
       "/d/g/old", ""},
      {"path moved", {installed}, manifest_of({{"1.0", "new"}}), "", "/d/g/new",
       found + "Found matching version in manifest: 1.0\n" +
           "Updating executable path from: /d/g/old to: /d/g/new\n" + "Updated executable path for g successfully\n"},
      {"build installed before the directory changed", {{"g", "1.0", "/new", "/d/g/old", "linux", "/d/g"}},
       manifest_of({{"1.0", "moved"}}), "", "/d/g/moved",
       found + "Found matching version in manifest: 1.0\n" +
           "Updating executable path from: /d/g/old to: /d/g/moved\n" +
           "Updated executable path for g successfully\n"},
      {"already correct", {installed}, manifest_of({{"1.0", "old"}}), "", "/d/g/old",
       found + "Found matching version in manifest: 1.0\n" +
           "Executable path is already correct, no update needed\n"},
      {"first build without the platform", {installed},
       R"({"builds":[{"version":"1.0","platforms":{}},{"version":"1.0","platforms":{"linux":{"executable":"b"}}}]})",
       "", "/d/g/b",
       found + "Found matching version in manifest: 1.0\nFound matching version in manifest: 1.0\n" +
           "Updating executable path from: /d/g/old to: /d/g/b\nUpdated executable path for g successfully\n"},
      {"no builds", {installed}, R"({"builds":{}})", "", "/d/g/old",
       found + "No matching build found in manifest for version: 1.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case without records has to start with no file at all, so what the previous case wrote
    // is removed first.
    fs::remove(record_file());
    if (!c.records.empty()) put_records(c.records);
    const std::string before = record_text();
    CaptureStderr();
    CaptureStdout();
    Status st = repair_executable_from_manifest(app_, "g", c.manifest);
    GetCapturedStdout();
    EXPECT_EQ(GetCapturedStderr(), c.lines);
    EXPECT_EQ(st.ok() ? "" : st.error(), c.error);
    // An expected path equal to the starting one means the file must be byte for byte the same,
    // not merely hold the same path. Without a file both texts are empty, which covers the case
    // with no record.
    if (c.want_exe == (c.records.empty() ? "" : c.records[0].executable_path))
      EXPECT_EQ(record_text(), before);  // nothing written
    else
      EXPECT_EQ(find_installation("g")->executable_path, c.want_exe);
  }
}

// Unlike the check, this command returns manifest trouble as an error: no manifest, text that does
// not parse, or builds that are not a list. A list without the wanted version is a success holding
// false.
TEST_F(InstallCommands, FindBuildExecutableRecordsTheDownloadedBuild) {
  struct Case {
    const char* name;
    std::string manifest;  // empty: none
    std::string error;
    bool want = false;
  };
  // The records are not cleared between cases, so the case that stores one has to stay last;
  // placed earlier, it would make the "version absent" case find a record.
  const Case cases[] = {
      {"no manifest", "", "no manifest for g"},
      {"not JSON", "[1,", "Failed to parse manifest: EOF while parsing a value at line 1 column 3"},
      {"builds not a list", R"({"builds":{"1.0":{}}})", "No builds found in manifest"},
      {"version absent", manifest_of({{"0.9", "run"}}), "", false},
      {"found", manifest_of({{"0.9", "old"}, {"1.0", "bin/run"}}), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game_manifests_.clear();
    if (!c.manifest.empty()) game_manifests_["g/en"] = c.manifest;
    CaptureStdout();
    auto found = find_build_executable(app_, "g", "1.0", "linux", "/games");
    // Taken before the error branch, because continuing with the capture still open would make the
    // next CaptureStdout abort the run.
    std::string lines = GetCapturedStdout();
    if (!c.error.empty()) {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error(), c.error);
      continue;
    }
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, c.want);
    if (c.want) {
      EXPECT_EQ(lines, "Found executable for version 1.0: bin/run\n"
                       "Setting executable path to: /games/g/bin/run\n"
                       "Installation info updated successfully: /games/g/bin/run (version: 1.0)\n");
      // The new record also keeps the game folder /games/g, so a later change of install_dir does
      // not lose track of where this build lies.
      EXPECT_EQ(*find_installation("g"),
                (Record{"g", "1.0", "/games", "/games/g/bin/run", "linux", "/games/g"}));
    } else {
      EXPECT_FALSE(find_installation("g").has_value());
    }
  }
}

}  // namespace
}  // namespace quill::install::test

/*
 * Tests the record store below the commands: how the file is read, the exact bytes written, how
 * records are inserted or marked, and how paths and folders are derived. Tests either plant raw
 * text with write_record_file and load it, or go through put_records and upsert_installation and
 * compare the file or the loaded list. The store works on the whole list, so the tests also check
 * that untouched records, their order and parallel updates survive a rewrite.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixture.h"
#include "install/installation.h"
#include "install/paths.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

namespace quill::install::test {
namespace {

using Record = GameInstallation;

// A file that cannot be read or parsed gives an empty list and one line on stderr; the caller gets
// no error value. One bad record discards the good ones as well.
TEST_F(InstallTest, InvalidFilesReadAsEmpty) {
  const std::string good = R"({"game_id":"g","version":"1","install_dir":"/d","executable_path":"/d/g/x","platform":"linux"})";
  struct Case {
    const char* name;
    std::string text;
    std::string line;  // the stderr line, without its line feed
  };
  // Columns count from one and point at the byte where parsing stopped. In the case with one bad
  // record, 14 bytes of opening text, the 94 bytes of the good record, a comma and the two braces
  // of the empty record make column 111. Invalid UTF-8 is reported as a read failure, not as a
  // JSON error.
  const Case cases[] = {
      {"record lacks platform",
       R"({"installed":[{"game_id":"g","version":"1","install_dir":"/d","executable_path":"/d/g/x"}]})",
       "Failed to parse installations JSON: missing field `platform` at line 1 column 89"},
      {"null field",
       R"({"installed":[{"game_id":"g","version":null,"install_dir":"","executable_path":"","platform":""}]})",
       "Failed to parse installations JSON: invalid type: null, expected a string at line 1 column 43"},
      {"trailing text", "{\"installed\":[]} x",
       "Failed to parse installations JSON: trailing characters at line 1 column 18"},
      {"key twice", R"({"installed":[],"installed":[]})",
       "Failed to parse installations JSON: duplicate field `installed` at line 1 column 27"},
      {"no root key", "{}", "Failed to parse installations JSON: missing field `installed` at line 1 column 2"},
      {"one bad record spoils all", "{\"installed\":[" + good + ",{}]}",
       "Failed to parse installations JSON: missing field `game_id` at line 1 column 111"},
      {"not UTF-8", "{\"installed\":[\xff]}",
       "Failed to read installations file: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_record_file(c.text);
    CaptureStderr();
    EXPECT_TRUE(load_installations().empty());
    EXPECT_EQ(GetCapturedStderr(), c.line + "\n");
  }
}

// Keys may come in any order and unknown ones are ignored. A record may also be an array in field
// order, and so may the root: in the last form the outer brackets are the root, the next pair the
// installed list and the inner pair the record.
TEST_F(InstallTest, ReaderAcceptsTheCompactForms) {
  const Record want{"g", "1", "/d", "/d/g/x", "linux"};
  const char* forms[] = {
      R"({"installed":[{"platform":"linux","game_id":"g","version":"1","install_dir":"/d","executable_path":"/d/g/x","extra":[1]}],"more":{}})",
      R"({"installed":[["g","1","/d","/d/g/x","linux"]]})",
      R"([[["g","1","/d","/d/g/x","linux"]]])",
  };
  for (const char* text : forms) {
    SCOPED_TRACE(text);
    write_record_file(text);
    EXPECT_EQ(load_installations(), std::vector<Record>{want});
  }
}

// Fixes the layout: two spaces per level, an empty list on one line and no line feed at the end.
TEST_F(InstallTest, WriterBytesAreExact) {
  EXPECT_EQ(installations_text({}), "{\n  \"installed\": []\n}");
  const std::vector<Record> list = {
      {"quillmere-prod", "1.0", "/games", "/games/quillmere-prod/bin/q", "linux"},
      {"odd", "", "C:\\Games \"x\"", "tab\there\x01", "plätze"},
  };
  const std::string want =
      "{\n"
      "  \"installed\": [\n"
      "    {\n"
      "      \"game_id\": \"quillmere-prod\",\n"
      "      \"version\": \"1.0\",\n"
      "      \"install_dir\": \"/games\",\n"
      "      \"executable_path\": \"/games/quillmere-prod/bin/q\",\n"
      "      \"platform\": \"linux\"\n"
      "    },\n"
      "    {\n"
      "      \"game_id\": \"odd\",\n"
      "      \"version\": \"\",\n"
      "      \"install_dir\": \"C:\\\\Games \\\"x\\\"\",\n"
      "      \"executable_path\": \"tab\\there\\u0001\",\n"
      "      \"platform\": \"plätze\"\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(installations_text(list), want);
  put_records(list);
  EXPECT_EQ(record_text(), want);
  EXPECT_EQ(load_installations(), list);
  // The temporary sibling is gone once the file is in place.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(cache_dir())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(InstallTest, GameFolderIsTheLastKeyAndOnlyWrittenWhenKnown) {
  // The first game was installed under /old before its directory became /new, which is the
  // situation the extra key records. The second has no known folder, so the key is left out rather
  // than written as null.
  const std::vector<Record> list = {{"a", "1", "/new", "/old/a/run", "linux", "/old/a"},
                                    {"b", "2", "/d", "/d/b/run", "linux"}};
  const std::string want =
      "{\n"
      "  \"installed\": [\n"
      "    {\n"
      "      \"game_id\": \"a\",\n"
      "      \"version\": \"1\",\n"
      "      \"install_dir\": \"/new\",\n"
      "      \"executable_path\": \"/old/a/run\",\n"
      "      \"platform\": \"linux\",\n"
      "      \"game_folder\": \"/old/a\"\n"
      "    },\n"
      "    {\n"
      "      \"game_id\": \"b\",\n"
      "      \"version\": \"2\",\n"
      "      \"install_dir\": \"/d\",\n"
      "      \"executable_path\": \"/d/b/run\",\n"
      "      \"platform\": \"linux\"\n"
      "    }\n"
      "  ]\n"
      "}";
  put_records(list);
  EXPECT_EQ(record_text(), want);
  EXPECT_EQ(load_installations(), list);
  // In the array form the folder is an optional sixth element; the five-element arrays of the
  // reader test above load without it.
  write_record_file(R"({"installed":[["a","1","/new","/old/a/run","linux","/old/a"]]})");
  EXPECT_EQ(load_installations(), std::vector<Record>{list[0]});
}

// The recorded folder counts only when its last path component equals the game id; otherwise the
// folder is built from install_dir and the id. "/old/g/" ends in an empty component, so it does
// not match and the result is "/now/g".
TEST_F(InstallTest, TheInstalledFolderIsTheRecordedOneWhenItNamesTheGame) {
  struct Case {
    const char* name;
    std::optional<std::string> recorded;
    std::string want;
  };
  const Case cases[] = {
      {"recorded", "/old/g", "/old/g"},
      {"none recorded", std::nullopt, "/now/g"},
      {"recorded folder of another name", "/", "/now/g"},
      {"recorded with a trailing slash", "/old/g/", "/now/g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = installed_game_folder({"g", "1", "/now", "/old/g/run", "linux", c.recorded});
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want);
  }
  // The id is checked on its own account: ".." is refused even though the recorded folder ends in
  // the same name.
  EXPECT_FALSE(installed_game_folder({"..", "1", "/now", "/x", "linux", "/now/.."}).ok());
}

TEST_F(InstallTest, WithoutAFileNothingIsFoundAndMarkingWritesNothing) {
  EXPECT_FALSE(find_installation("g").has_value());
  EXPECT_TRUE(mark_installation_uninstalled("g").ok());
  EXPECT_FALSE(fs::exists(record_file()));
  // No data folder exists yet at this point, so the upsert has to create the folders as well as
  // the file.
  auto stored = upsert_installation("g", "1.0", "game", "linux", "/games");
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(*stored, (Record{"g", "1.0", "/games", "/games/g/game", "linux", "/games/g"}));
  EXPECT_EQ(load_installations(), std::vector<Record>{*stored});
}

// For a known game the version, executable and game folder are replaced, while install_dir and
// platform keep their stored values. The path is nevertheless joined under the directory passed
// in: with /stored on record and /other as argument, the result is /other/g/game. An absolute
// executable replaces the joined path, but the game folder is still /games/g.
TEST_F(InstallTest, UpsertJoinsUnderTheArgumentDirectoryAndKeepsStoredFields) {
  struct Case {
    const char* name;
    std::string relative, install_dir, want_exe, want_folder;
  };
  const Case cases[] = {
      {"other directory than stored", "game", "/other", "/other/g/game", "/other/g"},
      {"nested relative path", "bin/game", "/games", "/games/g/bin/game", "/games/g"},
      {"empty relative path", "", "/games", "/games/g/", "/games/g"},
      {"install dir with trailing slash", "game", "/games/", "/games/g/game", "/games/g"},
      {"absolute executable", "/opt/q/game", "/games", "/opt/q/game", "/games/g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two records share the id "g" to show that the first one is updated and the second left
    // alone.
    put_records({{"a", "0.1", "/a", "/a/a/x", "linux"},
                 {"g", "0.9", "/stored", "/stored/g/old", "macos"},
                 {"g", "0.8", "/second", "/second/g/x", "linux"}});
    CaptureStdout();
    auto stored = upsert_installation("g", "1.0", c.relative, "linux", c.install_dir);
    EXPECT_EQ(GetCapturedStdout(), "Setting executable path to: " + c.want_exe + "\n");
    ASSERT_TRUE(stored.ok()) << stored.error();
    const Record want{"g", "1.0", "/stored", c.want_exe, "macos", c.want_folder};
    EXPECT_EQ(*stored, want);
    // Order kept, the first record with the id changed, the duplicate written back as it was.
    EXPECT_EQ(load_installations(),
              (std::vector<Record>{{"a", "0.1", "/a", "/a/a/x", "linux"}, want,
                                   {"g", "0.8", "/second", "/second/g/x", "linux"}}));
  }
}

TEST_F(InstallTest, UpsertAppendsNewRecordsAndMarkEmptiesOnlyThePath) {
  put_records({{"a", "1", "/a", "/a/a/x", "linux"}});
  ASSERT_TRUE(upsert_installation("b", "2", "run", "linux", "/b").ok());
  // Opened after the upsert, so the line that call prints about its executable path is not part of
  // the compared text.
  CaptureStdout();
  ASSERT_TRUE(mark_installation_uninstalled("a").ok());
  EXPECT_EQ(GetCapturedStdout(), "Marked game as uninstalled: a\n");
  EXPECT_EQ(load_installations(), (std::vector<Record>{{"a", "1", "/a", "", "linux"},
                                                       {"b", "2", "/b", "/b/b/run", "linux", "/b/b"}}));
}

// An id becomes exactly one path component, so empty and dot names and both kinds of slash are
// refused, the backslash on POSIX too. The refusal comes before anything is saved, and dots inside
// a longer name are fine.
TEST_F(InstallTest, GameIdsBecomeOneFolderOnly) {
  for (const char* id : {"", ".", "..", "../x", "a/b", "a\\b"}) {
    SCOPED_TRACE(id);
    auto stored = upsert_installation(id, "1", "game", "linux", "/games");
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), std::string("Game id cannot be used as a folder name: ") + id);
  }
  EXPECT_FALSE(fs::exists(record_file()));
  EXPECT_TRUE(game_folder("/games", "quillmere-prod.v2").ok());
}

TEST_F(InstallTest, SaveFailuresCarryTheSystemMessage) {
  put_records({{"g", "1", "/d", "/d/g/x", "linux"}});
  // The plain file has to go first, since create_directories fails where a file already has that
  // name.
  fs::remove(record_file());
  fs::create_directories(record_file());  // neither a rename nor a direct write can replace it
  auto stored = upsert_installation("g", "1", "x", "linux", "/d");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error(), "Failed to save updated installation info: Is a directory (os error 21)");
}

// An upsert reads the list, changes it and writes it all back, so two overlapping calls could drop
// each other's records if they were not serialized. Each thread adds games of its own and also
// updates one shared id.
TEST_F(InstallTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 8, kGames = 12;
  std::vector<std::thread> threads;
  // Threads count failures here and the main thread asserts on the total after joining them.
  std::atomic<int> failures{0};
  // The redirection affects the whole process, so it starts before the first thread and ends after
  // the last join.
  CaptureStdout();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int g = 0; g < kGames; ++g) {
        std::string id = "game-" + std::to_string(t) + "-" + std::to_string(g);
        if (!upsert_installation(id, "1", "run", "linux", "/games").ok()) ++failures;
        if (!upsert_installation("shared", std::to_string(t), "run", "linux", "/games").ok())
          ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  GetCapturedStdout();
  EXPECT_EQ(failures.load(), 0);
  auto list = load_installations();
  // 8 threads times 12 games make 96 records, and the shared id adds one, giving 97; more would
  // mean it was appended twice. Its version depends on which thread wrote last and is not checked.
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kThreads * kGames + 1));
  for (int t = 0; t < kThreads; ++t)
    for (int g = 0; g < kGames; ++g) {
      std::string id = "game-" + std::to_string(t) + "-" + std::to_string(g);
      EXPECT_TRUE(find_installation(id).has_value()) << id;
    }
}

// Asking for the default also creates the folder, as the second expectation shows.
TEST_F(InstallTest, DefaultInstallDirPrefersTheGamesFolder) {
  const fs::path home = root_ / "home";
  EXPECT_EQ(default_install_dir(), (home / "Games" / "Tellvoxia").string());
  EXPECT_TRUE(fs::is_directory(home / "Games" / "Tellvoxia"));

  // A plain file where the folder would go: the fallback is named, not created.
  fs::remove_all(home / "Games");
  std::ofstream(home / "Games") << "x";
  EXPECT_EQ(default_install_dir(), (home / "Kavrowerk" / "Games").string());
  EXPECT_FALSE(fs::exists(home / "Kavrowerk"));
}

// A plain function without files, so no fixture is needed. One separator goes between the parts,
// an empty left side adds none, an empty right side leaves a trailing one, and an absolute right
// side replaces the left. On POSIX these are the results of operator/ on std::filesystem::path.
TEST(JoinPath, FollowsTheRecordRule) {
  struct Case {
    const char *left, *part, *want;
  };
  const Case cases[] = {
      {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"", "b", "b"},
      {"/a", "", "/a/"},   {"/a", "/x/y", "/x/y"}, {"/a", "b/c", "/a/b/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " + " + c.part);
    EXPECT_EQ(join_path(c.left, c.part), c.want);
  }
}

}  // namespace
}  // namespace quill::install::test

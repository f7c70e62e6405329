/*
 * Checks the files that keep a game's token and email, from the naming of the file to its removal.
 * Values saved through the module are read back raw, and raw bytes are read back through the
 * module, so each direction is tested without leaning on the other.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <vector>

#include <fstream>

#include "auth/stored_tokens.h"
#include "cache_dir.h"
#include "util/base/files.h"

namespace quill::auth {
namespace {

TEST(StoredTokens, FileNamesKeepOnlyLettersDigitsAndHyphens) {
  // Replacement goes by character, not by byte: C3 BC is one non-ASCII letter and becomes one
  // underscore, while the two dots and the slash of ../x become three.
  struct Case {
    const char* id;
    const char* want;
  } cases[] = {{"quillmere-prod", "quillmere-prod"}, {"my game/1", "my_game_1"},
               {"\xC3\xBC-1", "_-1"}, {"../x", "___x"}, {"a\\b:c", "a_b_c"}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(sanitize_game_id_chars(c.id), c.want);
  }
  testing_support::TempCache cache;
  EXPECT_EQ(stored_token_path("my game/1").filename(), ".auth_token__my_game_1");
  EXPECT_EQ(stored_email_path("\xC3\xBC-1").filename(), ".auth_email__" "_-1");
}

TEST(StoredTokens, ValuesAreTrimmedUserOnlyAndBlankCountsAsAbsent) {
  testing_support::TempCache cache;
  ASSERT_TRUE(save_stored_token("g", "  tok-1 \n"));
  EXPECT_EQ(read_file(stored_token_path("g")).value(), "tok-1");
  EXPECT_EQ(read_stored_token("g").value(), "tok-1");
  struct stat st {};
  ASSERT_EQ(::stat(stored_token_path("g").c_str(), &st), 0);
  // The mask drops the file type bits; 0600 is read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::ofstream(stored_token_path("g"), std::ios::trunc) << " \t\n";
  EXPECT_FALSE(read_stored_token("g"));
  EXPECT_EQ(read_token_blocking("g").error(), "notLoggedIn");
  // These bytes are not valid UTF-8, and such a file counts as absent too.
  std::ofstream(stored_token_path("g"), std::ios::trunc) << "\xff\xfe";
  EXPECT_FALSE(read_stored_token("g"));
}

TEST(StoredTokens, TokenIsNeverWrittenThroughALink) {
  testing_support::TempCache cache;
  auto victim = cache.dir() / "victim";
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, stored_token_path("g"));
  EXPECT_TRUE(save_stored_token("g", "secret"));  // the link itself is replaced
  EXPECT_FALSE(std::filesystem::is_symlink(stored_token_path("g")));
  EXPECT_EQ(read_file(victim).value(), "keep");
  EXPECT_EQ(read_stored_token("g").value(), "secret");
}

// A save that stops half-way (here: the file-size limit, as a full disk or a kill would) keeps
// the previous token whole.
TEST(StoredTokens, SaveCutShortKeepsThePreviousToken) {
  testing_support::TempCache cache;
  ASSERT_TRUE(save_stored_token("g", "old-token"));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which kills the process by default. Ignored, it lets
  // the write fail with an error instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Sixteen bytes cannot hold the 64-byte token, so the save fails after the file has been
  // started.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Checked only after the limit and handler are restored, because both apply to the whole test
  // process.
  Status st = save_stored_token("g", std::string(64, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().rfind("Failed to write auth token: ", 0), 0u) << st.error();
  EXPECT_EQ(read_stored_token("g").value_or(""), "old-token");
  // The listing must hold the token file alone: a failed save leaves no partial file behind.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(cache.dir()))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{".auth_token__g"});
}

TEST(StoredTokens, RemovingMissingFilesSucceeds) {
  testing_support::TempCache cache;
  EXPECT_TRUE(remove_stored_token("nobody"));
  EXPECT_TRUE(remove_stored_email("nobody"));
  ASSERT_TRUE(save_stored_email("g", "a@b.c"));
  EXPECT_TRUE(remove_stored_email("g"));
  EXPECT_FALSE(read_stored_email("g"));
}

}  // namespace
}  // namespace quill::auth

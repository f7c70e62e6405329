/*
 * Checks how the home, download, document and data folders and the running executable are found.
 * The UserDirs fixture clears three environment variables and points HOME at a scratch folder; the
 * tests then change variables or write a user-dirs.dirs file and call the functions again. They
 * pass only if the environment and the file are read at each call, not cached. The environment is
 * shared by the whole process, so these tests must not run beside threads that use it.
 */
#include "util/base/platform.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <optional>

#include "temp_dir.h"

namespace quill::platform {
namespace {

namespace fs = std::filesystem;

// Points HOME (and the XDG variables) at a scratch folder and puts them back afterwards.
class UserDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVars) {
      const char* v = ::getenv(name);
      // The value is copied because a later setenv or unsetenv may invalidate the pointer from
      // getenv. An empty optional means the variable was not set, which differs from set to an
      // empty string.
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
      ::unsetenv(name);
    }
    ::setenv("HOME", home().c_str(), 1);
  }
  void TearDown() override {
    // gtest also runs this after a failed ASSERT, so a broken test does not pass its variables on
    // to the next one.
    for (auto& [name, v] : saved_) {
      if (v)
        ::setenv(name.c_str(), v->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  fs::path home() const { return dir_.path(); }
  void write_user_dirs(const fs::path& config, const std::string& text) {
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << text;
  }

  // Only these names are saved and restored: a test that changes another variable must add it
  // here.
  static constexpr const char* kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  testing_support::TempDir dir_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(UserDirs, ReadsTheUserDirsFileElseDefaults) {
  struct Case {
    std::string file;  // empty: no file
    std::string downloads, documents;  // relative to HOME unless absolute
  };
  // The last usable line for a key wins, and a line naming the home folder cancels an earlier one:
  // "$HOME/dl" then "$HOME/" gives the default Downloads, while the reverse order gives dl.
  const Case cases[] = {
      {"", "Downloads", "Documents"},
      {"# xdg-user-dirs-update\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Docs/\"\n",
       "Telechargements", "Docs"},
      {"XDG_DOWNLOAD_DIR=\"/srv/shared/dl\"\n", "/srv/shared/dl", "Documents"},
      // the home folder itself turns the entry off
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "Downloads", "Documents"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\nXDG_DOCUMENTS_DIR=\"$HOME/./\"\n", "Downloads", "Documents"},
      {"XDG_DOWNLOAD_DIR=\"{home}/\"\n", "Downloads", "Documents"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/dl\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n", "Downloads", "Documents"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\n", "dl", "Documents"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/.\"\n", "Downloads", "Documents"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"DL\\\"\"\n", "My \"DL\"", "Documents"},
      {"  XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "b", "Documents"},
      // not usable: relative, unquoted, unterminated, commented out, another $VAR
      {"XDG_DOWNLOAD_DIR=\"dl\"\n", "Downloads", "Documents"},
      {"XDG_DOWNLOAD_DIR=$HOME/dl\n", "Downloads", "Documents"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/dl\n", "Downloads", "Documents"},
      {"#XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n", "Downloads", "Documents"},
      {"XDG_DOWNLOAD_DIR=\"$HOMEX/dl\"\n", "Downloads", "Documents"},
      {"XDG_DOWNLOAD_DIRS=\"$HOME/dl\"\n", "Downloads", "Documents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Without this, a row that has no file would read the one written for the row before it.
    fs::remove_all(home() / ".config");
    std::string file = c.file;
    // The scratch path is known only at run time, so the table holds a six-character marker that
    // is replaced here, at its first place only.
    if (auto at = file.find("{home}"); at != std::string::npos) file.replace(at, 6, home().string());
    if (!file.empty()) write_user_dirs(home() / ".config", file);
    auto want = [&](const std::string& p) { return p[0] == '/' ? fs::path(p) : home() / p; };
    EXPECT_EQ(downloads_dir(), want(c.downloads));
    EXPECT_EQ(documents_dir(), want(c.documents));
  }
}

TEST_F(UserDirs, ConfigHomeIsRespectedWhenAbsolute) {
  // The two files name different folders, so the result tells which one was read.
  write_user_dirs(home() / "cfg", "XDG_DOWNLOAD_DIR=\"$HOME/from-cfg\"\n");
  write_user_dirs(home() / ".config", "XDG_DOWNLOAD_DIR=\"$HOME/from-dot-config\"\n");
  ::setenv("XDG_CONFIG_HOME", (home() / "cfg").c_str(), 1);
  EXPECT_EQ(downloads_dir(), home() / "from-cfg");
  ::setenv("XDG_CONFIG_HOME", "cfg", 1);  // relative: ignored
  EXPECT_EQ(downloads_dir(), home() / "from-dot-config");
}

TEST_F(UserDirs, DataHome) {
  // Unset, relative and empty values all lead to this default; only an absolute path replaces it.
  EXPECT_EQ(data_home(), home() / ".local" / "share");
  ::setenv("XDG_DATA_HOME", "/var/tmp/data", 1);
  EXPECT_EQ(data_home(), fs::path("/var/tmp/data"));
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(data_home(), home() / ".local" / "share");
  ::setenv("XDG_DATA_HOME", "", 1);
  EXPECT_EQ(data_home(), home() / ".local" / "share");
}

TEST_F(UserDirs, HomeFallsBackToThePasswordDatabase) {
  EXPECT_EQ(home_dir(), home());
  ::unsetenv("HOME");
  auto h = home_dir();
  ASSERT_TRUE(h.has_value());
  EXPECT_TRUE(h->is_absolute());
  // The account's own home cannot be the scratch folder, so a different path shows that HOME was
  // not the source.
  EXPECT_NE(*h, home());
}

TEST(Platform, ExecutablePathIsThisTestBinary) {
  auto p = executable_path();
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->is_absolute());
  // This is the name the build gives the test program; renaming that target breaks the check.
  EXPECT_EQ(p->filename(), "test_util_base");
  EXPECT_TRUE(fs::is_regular_file(*p));
}

}  // namespace
}  // namespace quill::platform

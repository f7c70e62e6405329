#include "util/base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
 protected:
  // Everything in the directory except the named entries: a leftover temp file shows here.
  std::vector<std::string> others(std::initializer_list<std::string> expected) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      std::string name = e.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
    }
    return out;
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  testing_support::TempDir dir_;
};

TEST_F(AtomicWrite, CreatesThenReplacesWithoutLeavingTempFiles) {
  fs::path target = dir_.path() / "company_manifest.json";
  ASSERT_TRUE(write_file_atomic(target, "first").ok());
  EXPECT_EQ(*read_file(target), "first");
  ASSERT_TRUE(write_file_atomic(target, std::string(200000, 'x')).ok());
  EXPECT_EQ(*read_file(target), std::string(200000, 'x'));
  ASSERT_TRUE(write_file_atomic(target, "").ok());
  EXPECT_EQ(*read_file(target), "");
  EXPECT_TRUE(others({"company_manifest.json"}).empty());
}

TEST_F(AtomicWrite, ModeBits) {
  mode_t old_mask = ::umask(0);
  fs::path secret = dir_.path() / "secret.json";
  fs::path plain = dir_.path() / "plain.json";
  Status a = write_file_atomic(secret, "token", FileMode::UserOnly);
  Status b = write_file_atomic(plain, "data");
  // A previous looser file is replaced by a user-only one.
  Status c = write_file_atomic(plain, "data2", FileMode::UserOnly, true);
  ::umask(old_mask);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(mode_of(secret), 0600u);
  EXPECT_EQ(mode_of(plain), 0600u);
  ASSERT_TRUE(write_file_atomic(plain, "data3").ok());
  EXPECT_EQ(mode_of(plain), 0644u & ~old_mask);
}

TEST_F(AtomicWrite, FailureKeepsWhatWasThereAndRemovesTheTempFile) {
  // Root can write anywhere, but nobody can rename a file over a directory.
  fs::path target = dir_.path() / "state.json";
  fs::create_directory(target);
  std::ofstream(target / "inside") << "kept";
  for (bool fallback : {false, true}) {
    SCOPED_TRACE(fallback);
    Status s = write_file_atomic(target, "new", FileMode::Normal, fallback);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(*read_file(target / "inside"), "kept");
    EXPECT_TRUE(others({"state.json"}).empty());
  }
}

TEST_F(AtomicWrite, MissingParentIsAnError) {
  Status s = write_file_atomic(dir_.path() / "no" / "such" / "file", "x", FileMode::Normal, true);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No such file or directory (os error 2)");
}

TEST_F(AtomicWrite, DirectFallbackWhenNoTempSiblingCanBeMade) {
  // The temporary name adds 43 characters: this target fits the file-name limit, its
  // temporary sibling does not.
  fs::path target = dir_.path() / std::string(220, 'm');
  std::ofstream(target) << "old";
  Status s = write_file_atomic(target, "new");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "File name too long (os error 36)");
  EXPECT_EQ(*read_file(target), "old");
  ASSERT_TRUE(write_file_atomic(target, "new", FileMode::Normal, true).ok());
  EXPECT_EQ(*read_file(target), "new");
}

TEST_F(AtomicWrite, ReplacesALinkInsteadOfWritingThroughIt) {
  fs::path elsewhere = dir_.path() / "elsewhere";
  std::ofstream(elsewhere) << "untouched";
  fs::path target = dir_.path() / "credential.json";
  fs::create_symlink(elsewhere, target);
  ASSERT_TRUE(write_file_atomic(target, "fresh", FileMode::UserOnly).ok());
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(*read_file(target), "fresh");
  EXPECT_EQ(*read_file(elsewhere), "untouched");
}

TEST(ReadFile, ReportsTheOsText) {
  testing_support::TempDir dir;
  auto missing = read_file(dir.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto directory = read_file(dir.path());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error(), "Is a directory (os error 21)");
}

TEST(OsErrorText, TextThenNumber) {
  struct Case {
    int err;
    std::string want;
  };
  const Case cases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
      {EEXIST, "File exists (os error 17)"},
      {ENOSPC, "No space left on device (os error 28)"},
      {99999, "Unknown error 99999 (os error 99999)"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_error_text(c.err), c.want);
}

}  // namespace
}  // namespace quill

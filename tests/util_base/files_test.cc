/*
 * Exercises write_file_atomic, read_file and os_error_text on real files, with a fresh TempDir for
 * each AtomicWrite test. Tests save to a target, read it back and list the directory, so that a
 * temporary sibling left by a good or a failed save shows up as an unexpected name. Expected
 * errors are full texts with Linux error numbers, which ties the tests to that system.
 */
#include "util/base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <set>
#include <thread>

#include "temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
 protected:
  // Everything in the directory except the named entries: a leftover temp file shows here.
  std::vector<std::string> others(std::initializer_list<std::string> expected) {
    std::vector<std::string> out;
    // The listing does not descend: a file inside a target that is itself a directory is not
    // reported.
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      std::string name = e.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
    }
    return out;
  }
  // lstat looks at the entry itself and not at what a link points to; the mask drops the file-type
  // bits and keeps the permissions. If the call fails, the zeroed struct gives mode 0.
  static mode_t mode_of(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  testing_support::TempDir dir_;
};

TEST_F(AtomicWrite, CreatesThenReplacesWithoutLeavingTempFiles) {
  fs::path target = dir_.path() / "company_manifest.json";
  // The sizes run 5, 200000, 0, so a tail of older content left behind a shorter save would show.
  ASSERT_TRUE(write_file_atomic(target, "first").ok());
  EXPECT_EQ(*read_file(target), "first");
  ASSERT_TRUE(write_file_atomic(target, std::string(200000, 'x')).ok());
  EXPECT_EQ(*read_file(target), std::string(200000, 'x'));
  ASSERT_TRUE(write_file_atomic(target, "").ok());
  EXPECT_EQ(*read_file(target), "");
  EXPECT_TRUE(others({"company_manifest.json"}).empty());
}

TEST_F(AtomicWrite, ModeBits) {
  // With no mask the bits seen below are those the function asked for. The mask belongs to the
  // whole process, so the three results are kept and asserted only after it is restored; an ASSERT
  // in between would return with the mask still 0.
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
  // The mode is not taken over from the 0600 file being replaced. A mask of 022 gives 0644 here,
  // 027 gives 0640.
  EXPECT_EQ(mode_of(plain), 0644u & ~old_mask);
}

TEST_F(AtomicWrite, FailureKeepsWhatWasThereAndRemovesTheTempFile) {
  // Root can write anywhere, but nobody can rename a file over a directory.
  fs::path target = dir_.path() / "state.json";
  fs::create_directory(target);
  std::ofstream(target / "inside") << "kept";
  // Opening a directory for writing fails with the same error as renaming a file over it, so the
  // text is equal with and without the fallback.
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
  // The fallback is on to show that the direct write does not create missing folders either.
  Status s = write_file_atomic(dir_.path() / "no" / "such" / "file", "x", FileMode::Normal, true);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "No such file or directory (os error 2)");
}

TEST_F(AtomicWrite, DirectFallbackWhenNoTempSiblingCanBeMade) {
  // The temporary name adds 43 characters: this target fits the file-name limit, its
  // temporary sibling does not.
  fs::path target = dir_.path() / std::string(220, 'm');
  // The usual Linux limit is 255 bytes for one name: 220 fits, but not with two dots, a
  // 36-character id and ".tmp" added.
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
  // Opening the target for writing would follow this link and change "elsewhere"; a rename
  // replaces the link itself.
  fs::create_symlink(elsewhere, target);
  ASSERT_TRUE(write_file_atomic(target, "fresh", FileMode::UserOnly).ok());
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(*read_file(target), "fresh");
  EXPECT_EQ(*read_file(elsewhere), "untouched");
}

// Interrupted saves leave their temporary siblings behind; the next save of the same target
// removes them, and nothing that is not one of them.
TEST_F(AtomicWrite, NextSaveRemovesLeftoverTemporariesOfTheSameTargetOnly) {
  const fs::path target = dir_.path() / "company_manifest.json";
  auto tmp = [](std::string_view target_name, std::string_view id) {
    return "." + std::string(target_name) + "." + std::string(id) + ".tmp";
  };
  const std::string t = "company_manifest.json";
  // Both ids have the version digit 4 after the second dash. After the third dash stand 8 and b,
  // the two ends of the allowed set 8, 9, a, b.
  const std::string leftovers[] = {tmp(t, "1b4e28ba-2fa1-41d2-883f-0016d3cca427"),
                                   tmp(t, "00000000-0000-4000-b000-000000000000")};
  // Each temporary-like name here misses a condition for removal: a malformed, upper-case or
  // wrong-version id, another target, no leading dot, an extra ending, the wrong kind of entry, or
  // a lock held on it.
  const std::set<std::string> kept = {
      t,
      tmp(t, "abc"),
      tmp(t, "1B4E28BA-2FA1-41D2-883F-0016D3CCA427"),
      tmp(t, "1b4e28ba-2fa1-11d2-883f-0016d3cca427"),  // not version 4
      tmp("other.json", "1b4e28ba-2fa1-41d2-883f-0016d3cca427"),
      tmp("company_manifest.jso", "1b4e28ba-2fa1-41d2-883f-0016d3cca427"),
      t + ".1b4e28ba-2fa1-41d2-883f-0016d3cca427.tmp",
      tmp(t, "1b4e28ba-2fa1-41d2-883f-0016d3cca427") + ".keep",
      tmp(t, "22222222-2222-4222-8222-222222222222"),  // a directory
      tmp(t, "33333333-3333-4333-8333-333333333333"),  // a link
      tmp(t, "44444444-4444-4444-8444-444444444444"),  // another writer's, still in use
      "victim",
  };
  std::ofstream(target) << "old";
  for (const auto& name : leftovers) std::ofstream(dir_.path() / name) << "crash";
  // Every name is first made as a plain file; two of them are then swapped for a directory and a
  // link.
  for (const auto& name : kept)
    if (!fs::exists(dir_.path() / name)) std::ofstream(dir_.path() / name) << "x";
  fs::remove(dir_.path() / tmp(t, "22222222-2222-4222-8222-222222222222"));
  fs::create_directory(dir_.path() / tmp(t, "22222222-2222-4222-8222-222222222222"));
  fs::remove(dir_.path() / tmp(t, "33333333-3333-4333-8333-333333333333"));
  // The link points at "victim" so that the last check can tell whether the sweep acted through
  // it.
  fs::create_symlink(dir_.path() / "victim", dir_.path() / tmp(t, "33333333-3333-4333-8333-333333333333"));
  int in_use = ::open((dir_.path() / tmp(t, "44444444-4444-4444-8444-444444444444")).c_str(), O_RDWR);
  ASSERT_GE(in_use, 0);
  // A flock lock belongs to one open of the file, so another open in this same process conflicts
  // with it. That lets the test play a second writer, provided the descriptor stays open until the
  // save has returned.
  ASSERT_EQ(::flock(in_use, LOCK_EX), 0);

  ASSERT_TRUE(write_file_atomic(target, "new").ok());
  ::close(in_use);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) names.insert(e.path().filename().string());
  // Equal sets prove three things at once: the leftovers are gone, nothing else was removed, and
  // this save left no temporary of its own.
  EXPECT_EQ(names, kept);
  EXPECT_EQ(*read_file(target), "new");
  EXPECT_EQ(*read_file(dir_.path() / "victim"), "x");
}

// Writers sweeping each other's directory never take away a temporary file still in use.
TEST_F(AtomicWrite, ConcurrentSavesOfOneTargetAllSucceed) {
  const fs::path target = dir_.path() / "state.json";
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  // 8 writers with 40 saves each make 320 replacements of one name. The threads only count
  // failures; the checks wait until all have joined.
  for (int w = 0; w < 8; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 40; ++i)
        if (!write_file_atomic(target, "writer " + std::to_string(w)).ok()) ++failures;
    });
  for (auto& th : writers) th.join();
  EXPECT_EQ(failures.load(), 0);
  // rfind from position 0 can match only at the start, so this is a prefix test. Which writer came
  // last is left open.
  EXPECT_EQ(read_file(target)->rfind("writer ", 0), 0u);
  EXPECT_TRUE(others({"state.json"}).empty());
}

TEST(ReadFile, ReportsTheOsText) {
  testing_support::TempDir dir;
  auto missing = read_file(dir.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // On Linux a directory can be opened for reading and the error comes only from the read, so that
  // step has to report failures too.
  auto directory = read_file(dir.path());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error(), "Is a directory (os error 21)");
}

TEST(OsErrorText, TextThenNumber) {
  struct Case {
    int err;
    std::string want;
  };
  // The last number has no text of its own, so the system's message already contains it and it
  // appears twice.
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

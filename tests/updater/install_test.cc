// Installing over the launcher: the file is replaced by a rename (a process holding the old one
// still reads the old bytes), a failed unpack leaves the old launcher as it was, and a folder
// the user may not change is refused before anything is written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "patch/archive_builder.h"
#include "signing.h"
#include "updater/install.h"
#include "updater/texts.h"

namespace quill::updater {
namespace {

namespace fs = std::filesystem;
using quill::testing::TarMember;
using testing::TempFolder;

std::string tar_gz(const std::vector<TarMember>& members, const fs::path& scratch) {
  quill::testing::write_tar_gz(scratch, members);
  std::string bytes = fakes::slurp(scratch);
  fs::remove(scratch);
  return bytes;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SelfInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(bin_);
    testing::write_file(exe_, "old launcher");
    fs::permissions(exe_, fs::perms(0755));
  }
  std::string archive(const std::vector<TarMember>& members) { return tar_gz(members, dir_.path / "a.tar.gz"); }

  TempFolder dir_;
  fs::path bin_ = dir_.path / "bin";
  fs::path exe_ = bin_ / "quillmere-launcher";
};

TEST_F(SelfInstallTest, ReplacesTheExecutableByRename) {
  fs::create_directory(bin_ / ".quillmere-update-left-by-a-crash");
  int held = ::open(exe_.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);

  auto bytes = archive({{"quillmere-launcher", "new launcher", AE_IFREG, "", 0755},
                        {"share/", "", AE_IFDIR},
                        {"share/notes.txt", "notes"}});
  Status s = install_update(bytes, exe_);
  ASSERT_TRUE(s) << s.error();

  EXPECT_EQ(fakes::slurp(exe_), "new launcher");
  EXPECT_EQ(fakes::slurp(bin_ / "share" / "notes.txt"), "notes");
  EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  char old[32] = {};
  EXPECT_EQ(::pread(held, old, sizeof old, 0), 12);  // the running image keeps its old bytes
  EXPECT_STREQ(old, "old launcher");
  ::close(held);
  EXPECT_EQ(names_in(bin_), (std::vector<std::string>{"quillmere-launcher", "share"}));
}

TEST_F(SelfInstallTest, AFailedUnpackLeavesTheOldLauncher) {
  auto good = archive({{"quillmere-launcher", std::string(300000, 'n'), AE_IFREG, "", 0755}});
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
  };
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "The update could not be unpacked: "},
      {"not gzip", "PK\x03\x04 not a tar", "The update could not be unpacked: "},
      {"no executable", archive({{"other-file", "x", AE_IFREG, "", 0755}}),
       texts::missing_executable("quillmere-launcher")},
      {"executable only as a link", archive({{"quillmere-launcher", "", AE_IFLNK, "/bin/sh"}}),
       texts::missing_executable("quillmere-launcher")},
      {"executable outside the folder", archive({{"../quillmere-launcher", "x", AE_IFREG, "", 0755}}),
       texts::missing_executable("quillmere-launcher")},
      {"not executable", archive({{"quillmere-launcher", "x", AE_IFREG, "", 0644}}),
       texts::not_executable("quillmere-launcher")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = install_update(c.bytes, exe_);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().substr(0, c.want.size()), c.want);
    EXPECT_EQ(fakes::slurp(exe_), "old launcher");
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"quillmere-launcher"});
    EXPECT_FALSE(fs::exists(dir_.path / "quillmere-launcher"));
  }
}

// The write check is the operating system's own. Root may write anywhere, so as root the
// install runs in a child that has become an ordinary user first.
TEST_F(SelfInstallTest, RefusesAFolderTheUserMayNotChange) {
  auto bytes = archive({{"quillmere-launcher", "new launcher", AE_IFREG, "", 0755}});
  fs::permissions(bin_, fs::perms(0555));
  fs::permissions(dir_.path, fs::perms(0755));
  std::string got = testing::as_ordinary_user([&] {
    Status s = install_update(bytes, exe_);
    return s ? std::string() : s.error();
  });
  EXPECT_EQ(got, texts::read_only_install(bin_.string()));
  EXPECT_NE(got.find("package manager"), std::string::npos);
  EXPECT_EQ(fakes::slurp(exe_), "old launcher");
  EXPECT_EQ(names_in(bin_), std::vector<std::string>{"quillmere-launcher"});
}

}  // namespace
}  // namespace quill::updater

// Installing over the launcher: the file is replaced by a rename (a process holding the old one
// still reads the old bytes); a failed unpack, an artifact holding anything but the executable
// or one that does not fit the disk leaves the old launcher as it was, and a folder the user
// may not change is refused before anything is written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "patch/archive_builder.h"
#include "patch/disk_room.h"
#include "signing.h"
#include "updater/install.h"
#include "updater/texts.h"
#include "util/base/text.h"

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

  // `tar -C stage/bin .` writes the folder itself and "./" names: the same release.
  auto bytes = archive({{"./", "", AE_IFDIR}, {"./quillmere-launcher", "new launcher", AE_IFREG, "", 0755}});
  Status s = install_update(bytes, exe_);
  ASSERT_TRUE(s) << s.error();

  EXPECT_EQ(fakes::slurp(exe_), "new launcher");
  EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  char old[32] = {};
  EXPECT_EQ(::pread(held, old, sizeof old, 0), 12);  // the running image keeps its old bytes
  EXPECT_STREQ(old, "old launcher");
  ::close(held);
  EXPECT_EQ(names_in(bin_), std::vector<std::string>{"quillmere-launcher"});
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
       texts::refused_entry("\"other-file\"", texts::kForeignEntry)},
      {"executable only as a link", archive({{"quillmere-launcher", "", AE_IFLNK, "/bin/sh"}}),
       texts::refused_entry("\"quillmere-launcher\"", texts::kSymlinkEntry)},
      {"executable outside the folder", archive({{"../quillmere-launcher", "x", AE_IFREG, "", 0755}}),
       texts::refused_entry("\"../quillmere-launcher\"", texts::kClimbingEntry)},
      {"only the folder", archive({{"./", "", AE_IFDIR}}), texts::missing_executable("quillmere-launcher")},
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

// A signed artifact that is not what we publish is a failed update, refused whole: each hostile
// entry comes after a good executable, which must not be installed either.
TEST_F(SelfInstallTest, RefusesAnArtifactHoldingAnythingButTheExecutable) {
  struct Case {
    TarMember entry;
    std::string_view why;
  };
  const Case cases[] = {
      {{"../escape", "out"}, texts::kClimbingEntry},
      {{"share/../../escape", "out"}, texts::kClimbingEntry},
      {{(dir_.path / "absolute").string(), "out"}, texts::kAbsoluteEntry},
      {{"quillmere-link", "", AE_IFLNK, "/bin/sh"}, texts::kSymlinkEntry},
      {{"quillmere-copy", "", 0, "quillmere-launcher"}, texts::kHardLinkEntry},
      {{"null", "", AE_IFCHR}, texts::kDeviceEntry},
      {{"disk", "", AE_IFBLK}, texts::kDeviceEntry},
      {{"pipe", "", AE_IFIFO}, texts::kSpecialEntry},
      {{"share/", "", AE_IFDIR}, texts::kForeignEntry},
      {{"libextra.so", "elf"}, texts::kForeignEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.name);
    auto bytes = archive({{"quillmere-launcher", "new launcher", AE_IFREG, "", 0755}, c.entry});
    Status s = install_update(bytes, exe_);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), texts::refused_entry(quoted_path(c.entry.name), c.why));
    EXPECT_EQ(fakes::slurp(exe_), "old launcher");
    EXPECT_EQ(names_in(bin_), std::vector<std::string>{"quillmere-launcher"});
    EXPECT_EQ(names_in(dir_.path), (std::vector<std::string>{"bin"}));
  }

  // Ten thousand files beside the executable: the first that is not ours ends it.
  std::vector<TarMember> many{{"quillmere-launcher", "new launcher", AE_IFREG, "", 0755}};
  for (int i = 0; i < 10000; ++i) many.push_back({"f" + std::to_string(i), "x"});
  Status s = install_update(archive(many), exe_);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), texts::refused_entry("\"f0\"", texts::kForeignEntry));
  EXPECT_EQ(names_in(bin_), std::vector<std::string>{"quillmere-launcher"});
}

// Sparse members, from GNU tar's --sparse: their holes count against the free space, which is
// asked before anything is written, and the file gets its whole length, trailing hole included.
TEST_F(SelfInstallTest, SparseMembersKeepTheirSizeAndMustFitTheDisk) {
  std::vector<fs::path> asked;
  std::uint64_t free_bytes = 0;
  patch::testing::set_free_space_probe([&](const fs::path& at) {
    asked.push_back(at);
    return std::optional<std::uint64_t>(free_bytes);
  });
  struct RealDisk {
    ~RealDisk() { patch::testing::set_free_space_probe(nullptr); }
  } real_disk_after;
  auto sparse_archive = [&](std::uint64_t size, const std::string& head) {
    fs::path stage = dir_.path / "stage";
    fs::create_directories(stage);
    fs::path f = stage / "quillmere-launcher";
    testing::write_file(f, head);
    fs::resize_file(f, size);
    fs::permissions(f, fs::perms(0755));
    fs::path out = dir_.path / "sparse.tar.gz";
    testing::run_tool({"tar", "--sparse", "-czf", out.string(), "-C", stage.string(), "quillmere-launcher"});
    fs::remove_all(stage);
    std::string bytes = fakes::slurp(out);
    fs::remove(out);
    return bytes;
  };

  // 5 GiB of hole on a disk with 1 GiB free.
  free_bytes = std::uint64_t{1} << 30;
  Status s = install_update(sparse_archive(std::uint64_t{5} << 30, ""), exe_);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().rfind("The update could not be installed: Not enough free disk space in ", 0), 0u) << s.error();
  EXPECT_NE(s.error().find(std::to_string(std::uint64_t{5} << 30) + " bytes"), std::string::npos) << s.error();
  EXPECT_EQ(asked, std::vector<fs::path>{bin_});
  EXPECT_EQ(fakes::slurp(exe_), "old launcher");
  EXPECT_EQ(names_in(bin_), std::vector<std::string>{"quillmere-launcher"});

  // A plain member one byte larger than the room left.
  free_bytes = 11;
  s = install_update(archive({{"quillmere-launcher", "new launcher", AE_IFREG, "", 0755}}), exe_);
  ASSERT_FALSE(s);
  EXPECT_EQ(fakes::slurp(exe_), "old launcher");

  // Data, then 4 MiB of hole: installed at its whole length.
  free_bytes = std::uint64_t{1} << 30;
  const std::string head = "#!/bin/sh\necho new\n" + std::string(8192, '#');
  s = install_update(sparse_archive(std::uint64_t{4} << 20, head), exe_);
  ASSERT_TRUE(s) << s.error();
  std::string got = fakes::slurp(exe_);
  ASSERT_EQ(got.size(), std::uint64_t{4} << 20);
  EXPECT_EQ(got.substr(0, head.size()), head);
  EXPECT_EQ(got.find_first_not_of('\0', head.size()), std::string::npos);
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

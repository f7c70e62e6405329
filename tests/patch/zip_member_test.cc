// Whole-member zip reading and the patches kept in memory between unpacking and applying.
#include "patch/zip_member.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <fstream>

#include "archive_builder.h"
#include "fakes/test_support.h"
#include "patch/archive_io.h"
#include "patch/patch_archive.h"

namespace quill::patch {
namespace {
namespace fs = std::filesystem;
using fakes::slurp;
using quill::testing::Method;
using quill::testing::ZipMember;

class ZipMembers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::string templ = (fs::temp_directory_path() / "quill-member-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

std::string runs(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; s.size() < n; ++i) s += std::string(1 + i % 300, char('a' + i % 26));
  return s.substr(0, n);
}

TEST_F(ZipMembers, ReadsStoredAndDeflatedMembersAndLeavesTheRestToTheZipReader) {
  const std::string big = runs(300000);
  const std::string huge = runs(17u << 20);  // its pages are faulted in before it is decoded
  struct Case {
    ZipMember member;
    std::optional<std::string> want;  // nothing: left to the zip reader
  };
  std::vector<Case> cases = {
      {{"stored", "plain bytes", 0100644, Method::kStore}, "plain bytes"},
      {{"deflated", big}, big},
      {{"huge", huge}, huge},
      {{"empty", ""}, ""},
      {{"bzip2", big, 0100644, Method::kBzip2}, std::nullopt},
      {{"zstd", big, 0100644, Method::kZstd}, std::nullopt},
      {{"encrypted", "abc", 0100644, Method::kStore, true}, std::nullopt},
      {{"claims more", "abc", 0100644, Method::kDeflate, false, 4}, std::nullopt},
      {{"claims less", big, 0100644, Method::kDeflate, false, 1000}, std::nullopt},
      {{"damaged", "the stored bytes", 0100644, Method::kStore}, std::nullopt},
      {{"wrong crc", big}, std::nullopt},
  };
  std::vector<ZipMember> members;
  for (const Case& c : cases) members.push_back(c.member);
  std::string bytes = quill::testing::zip_bytes(members);
  // One byte of a stored member changed after its CRC was taken.
  bytes[bytes.find("the stored bytes")] = 'T';
  // A deflated member that decodes whole, but not to the CRC-32 its central record gives.
  bytes[bytes.rfind("wrong crc") - 46 + 16] ^= 1;
  const fs::path archive = root_ / "a.zip";
  quill::testing::write_bytes(archive, bytes);

  // Takes a member inflated in pieces, all decoded into the same small room.
  struct Taken : ZipMemberReader::Pieces {
    char piece[65536];
    std::string bytes;
    std::span<char> room() override { return piece; }
    void taken(std::size_t n) override { bytes.append(piece, n); }
  };

  auto names = ZipNameCheck::read(archive);
  ASSERT_TRUE(names) << names.error();
  ASSERT_EQ(names->members().size(), cases.size());
  ZipMemberReader reader(archive);
  ZipMemberReader::Scratch scratch;  // kept across members of every size, as a run keeps it
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].member.name);
    const auto& m = names->members()[i];
    auto got = reader.read(m, 32 << 20);
    ASSERT_EQ(got.has_value(), cases[i].want.has_value());
    if (got) {
      EXPECT_EQ(std::string(got->data.get(), got->size), *cases[i].want);
    }
    Taken taken;
    const bool deflated = cases[i].member.method == Method::kDeflate;
    ASSERT_EQ(reader.inflate(m, 32 << 20, taken), deflated && cases[i].want.has_value());
    if (deflated && cases[i].want) {
      EXPECT_EQ(taken.bytes, *cases[i].want);
    }
    auto small = reader.read_small(m, 32 << 20, scratch);
    ASSERT_EQ(small.has_value(), cases[i].want.has_value());
    if (small) {
      EXPECT_EQ(*small, *cases[i].want);
    }
  }
  // A member larger than the caller holds whole is left to the zip reader too.
  EXPECT_FALSE(reader.read(names->members()[1], big.size() - 1));
  EXPECT_TRUE(reader.read(names->members()[1], big.size()));
}

TEST_F(ZipMembers, ASmallMemberClaimingFarMorePackedBytesThanDeflateMakesIsLeftToTheZipReader) {
  // The claim reaches into the next member, so reading it would hold most of the archive.
  std::string bytes = quill::testing::zip_bytes({{"small", runs(2000)}, {"next", runs(400000), 0100644, Method::kStore}});
  const std::size_t central = bytes.find(std::string("PK\1\2", 4));
  ASSERT_NE(central, std::string::npos);
  const std::uint32_t claimed = 300000;
  for (int b = 0; b < 4; ++b) bytes[central + 20 + b] = char((claimed >> (8 * b)) & 0xff);
  const fs::path archive = root_ / "a.zip";
  quill::testing::write_bytes(archive, bytes);
  auto names = ZipNameCheck::read(archive);
  ASSERT_TRUE(names) << names.error();
  ZipMemberReader reader(archive);
  ZipMemberReader::Scratch scratch;
  EXPECT_FALSE(reader.read_small(names->members()[0], 32 << 20, scratch));
  EXPECT_EQ(reader.read_small(names->members()[1], 32 << 20, scratch), runs(400000));
}

TEST_F(ZipMembers, AnUnreadableMemberStillFailsInTheZipReadersWords) {
  std::string bytes = quill::testing::zip_bytes({{"a.patch", "the stored bytes", 0100644, Method::kStore}});
  bytes[bytes.find("the stored bytes")] = 'T';
  const fs::path archive = root_ / "a.zip";
  quill::testing::write_bytes(archive, bytes);
  KeptMembers kept;
  Status st = extract_archive(archive, root_ / "out", &kept);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("CRC"), std::string::npos) << st.error();
  EXPECT_TRUE(kept.files.empty());
}

TEST_F(ZipMembers, PatchesStayInMemoryAndReadAsTheirFiles) {
  const fs::path archive = root_ / "a.zip", out = root_ / "out";
  const std::string patch = runs(50000);
  quill::testing::write_zip(archive, {
      {"data/x.patch", "first version"},
      {"data/x.patch", patch, 0100755},      // a later member of the same name wins
      {"data/y.patch", "bz", 0100644, Method::kBzip2},  // not read whole: written out
      {"data/z.txt", "text"},
  });
  KeptMembers kept;
  ASSERT_TRUE(extract_archive(archive, out, &kept));
  // The kept file is there, empty, with the member's mode; its bytes are kept.
  ASSERT_EQ(kept.files.size(), 1u);
  const auto& [path, bytes] = *kept.files.begin();
  EXPECT_EQ(path, out / "data" / "x.patch");
  EXPECT_EQ(std::string(bytes.data.get(), bytes.size), patch);
  EXPECT_EQ(kept.total, patch.size());
  EXPECT_EQ(fs::file_size(out / "data" / "x.patch"), 0u);
  EXPECT_EQ(slurp(out / "data" / "y.patch"), "bz");
  EXPECT_EQ(slurp(out / "data" / "z.txt"), "text");

  // Copied into an installation, the kept file arrives whole, with its mode.
  const fs::path install = root_ / "game";
  fs::create_directories(install);
  ASSERT_TRUE(copy_patch_file(out, install, "data/x.patch", &kept));
  EXPECT_EQ(slurp(install / "data" / "x.patch"), patch);
  struct stat st {};
  ASSERT_EQ(::stat((install / "data" / "x.patch").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, created_mode(0755, false));
  ASSERT_TRUE(copy_patch_file(out, install, "data/z.txt", &kept));
  EXPECT_EQ(slurp(install / "data" / "z.txt"), "text");

  // Without a place to keep them, every member is written out.
  ASSERT_TRUE(extract_archive(archive, root_ / "plain"));
  EXPECT_EQ(slurp(root_ / "plain" / "data" / "x.patch"), patch);
}

}  // namespace
}  // namespace quill::patch

// The extraction plan: what each entry becomes, and the name check on archives that hold a
// stored name with a NUL.
#include "download/zip_plan.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <clocale>

#include "patch/archive_builder.h"
#include "patch/archive_io.h"

namespace quill::download {
namespace {
namespace fs = std::filesystem;
using quill::testing::Method;
using quill::testing::ZipMember;

class ZipPlanNames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::string templ = (fs::temp_directory_path() / "quill-plan-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// One member whose name holds a NUL, then thousands whose local headers rename them: each
// given name is paired with its place at once, so the check does a few steps per member
// (it used to search every later member for each renamed one and skip them all).
TEST_F(ZipPlanNames, RenamedMembersBesideANulNameArePairedByPlaceInLinearWork) {
  constexpr std::size_t kRenamed = 8000;
  std::vector<ZipMember> members{{std::string("nul\0QQQtail", 11), "", 0100644, Method::kStore}};
  for (std::size_t i = 0; i < kRenamed; ++i) {
    ZipMember m{"s" + std::to_string(i), "", 0100644, Method::kStore};
    m.local_extra = quill::testing::unicode_path(m.name, "u" + std::to_string(i));
    members.push_back(std::move(m));
  }
  quill::testing::write_zip(root_ / "build.zip", members);

  auto plan = plan_zip_extraction(root_ / "build.zip", root_ / "game");
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_EQ(plan->entries.size(), kRenamed + 1);
  EXPECT_EQ(plan->entries[0].act, PlannedEntry::Act::Skip);
  for (std::size_t i = 1; i <= kRenamed; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(plan->entries[i].name, "u" + std::to_string(i - 1));
    ASSERT_EQ(plan->entries[i].act, PlannedEntry::Act::File);
  }
  EXPECT_LE(plan->names->work(), 2 * (kRenamed + 1));
}

// A name the reader gives that no member has, in the middle: that entry is skipped (it cannot
// be told which member it is), the next one is found again by its name.
TEST_F(ZipPlanNames, AnUnknownNameIsSkippedAndTheNextMemberFoundAgain) {
  const std::string cut("a.txt\0../evil", 13);
  ZipMember odd{"b.txt", "b"};
  odd.local_name = std::string("\xff", 1);  // not UTF-8 while the flag says so: no name given
  quill::testing::write_zip(root_ / "build.zip",
                            {{cut, "evil"}, {"a.txt", "a"}, odd, {"c.txt", "c"}});
  auto plan = plan_zip_extraction(root_ / "build.zip", root_ / "game");
  ASSERT_TRUE(plan) << plan.error();
  std::vector<std::pair<std::string, PlannedEntry::Act>> got;
  for (const auto& e : plan->entries) got.emplace_back(e.name, e.act);
  using A = PlannedEntry::Act;
  EXPECT_EQ(got, (std::vector<std::pair<std::string, A>>{
                     {"a.txt", A::Skip}, {"a.txt", A::File}, {got[2].first, A::Skip}, {"c.txt", A::File}}));
}

// What each entry becomes, one archive per case: the plain ones are read from the stored headers,
// the others by the zip reader, and both must agree with what the reader makes of them.
TEST_F(ZipPlanNames, EachEntryIsPlannedAsTheZipReaderSeesIt) {
  using A = PlannedEntry::Act;
  ZipMember renamed{"central.txt", "c"};
  renamed.local_name = "local.txt";
  ZipMember claims{"claims.bin", std::string(20, 'z')};
  claims.stated_size = 10;
  struct Case {
    ZipMember member;
    std::string name;
    A act;
    unsigned perm;  // as the reader gives it, before the umask
    std::uint64_t declared;
  };
  const std::vector<Case> cases = {
      {{"bin/run", "x", 0100755}, "bin/run", A::File, 0755, 1},
      {{"saves/", "", 040700, Method::kStore}, "saves/", A::Folder, 0700, 0},
      {{"odd/", "", 0100644, Method::kStore}, "odd/", A::Folder, 0755, 0},  // the slash wins
      {{"dos.txt", "abc", 0}, "dos.txt", A::File, 0664, 3},  // no Unix mode recorded
      {{"link", "target", 0120777}, "link", A::Skip, 0, 0},
      {claims, "claims.bin", A::File, 0644, 10},
      {renamed, "local.txt", A::File, 0644, 1},
      {{"secret", "s", 0100644, Method::kStore, true}, "secret", A::Fail, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quill::testing::write_zip(root_ / "build.zip", {c.member});
    auto plan = plan_zip_extraction(root_ / "build.zip", root_ / "game");
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_EQ(plan->entries.size(), 1u);
    const PlannedEntry& e = plan->entries[0];
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.act, c.act);
    if (c.act == A::File || c.act == A::Folder) {
      EXPECT_EQ(e.mode, patch::created_mode(c.perm, c.act == A::Folder));
      EXPECT_EQ(e.declared, c.declared);
      EXPECT_EQ(plan->declared, c.declared);
    }
  }
}

}  // namespace
}  // namespace quill::download

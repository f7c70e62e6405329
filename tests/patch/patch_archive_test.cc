/*
 * Runs apply_patch_archive against throwaway folders: a test lays out an installation, builds a
 * zip or gzipped tar whose patch.json lists deleted, replaced, added and patched paths, applies
 * it, then compares the files and the returned Status with what it expects. The fixture points
 * TMPDIR at a folder of its own, so unpacking happens where a test can look for leftovers, and
 * keeps a neighbour folder that no patch may touch. The manifests come from small string builders
 * that do no escaping, so malformed or odd input can be spelled out exactly. Some tests also
 * replace the free-space probe, or call the disk room functions directly.
 */
#include "fakes/test_support.h"
#include "patch/patch_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "archive_builder.h"
#include "patch/disk_room.h"
#include "patch/texts.h"

namespace quill::patch {
namespace {
using fakes::slurp;
using quill::testing::same_length_patch;
namespace fs = std::filesystem;
using quill::testing::Method;
using quill::testing::TarMember;
using quill::testing::ZipMember;

// Makes the parent folders first, so a test can name a deep path in a folder that does not exist
// yet.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  quill::testing::write_bytes(p, text);
}

// The path goes into the JSON unescaped, so a backslash has to arrive already doubled: the C++
// literal "bin\\\\game" holds two backslashes, which JSON reads as one. The hash is the same "h"
// whatever the file contains, and the patches here apply with it.
std::string item(const std::string& path, const char* type = "file") {
  return R"({"filepath":")" + path + R"(","hash":"h","filetype":")" + type + "\"}";
}
// Joins entries already made by item(), for lists that mix types. The comma is added only once
// something has been written, so an empty list gives "[]".
std::string list(std::initializer_list<std::string> items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ",") + i;
  return "[" + out + "]";
}
// The same for plain paths, each given the default type "file".
std::string files(std::initializer_list<const char*> paths) {
  std::string out;
  for (const char* p : paths) out += (out.empty() ? "" : ",") + item(p);
  return "[" + out + "]";
}
// Every argument must be a whole JSON array, "[]" when there is nothing to list, because a
// manifest lacking one of the four keys is refused.
std::string manifest(const std::string& deleted, const std::string& replaced,
                     const std::string& added, const std::string& patched) {
  return R"({"deleted":)" + deleted + R"(,"replaced":)" + replaced + R"(,"added":)" + added +
         R"(,"patched":)" + patched + "}";
}

// Each test gets its own system temporary folder, so "the applier left nothing behind" is
// a plain emptiness check.
class PatchArchive : public ::testing::Test {
 protected:
  // The order matters: temp_directory_path() reads TMPDIR, so root_ is made under the system's
  // folder first and the variable is changed only at the end, once tmp_ exists.
  void SetUp() override {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::string templ = (fs::temp_directory_path() / "quill-patch-XXXXXX").string();
    // mkdtemp overwrites the X's in the buffer it is given and returns that buffer, so the
    // template has to be a writable string.
    root_ = ::mkdtemp(templ.data());
    tmp_ = root_ / "tmp";
    install_ = root_ / "game";
    outside_ = root_ / "outside";
    for (const auto& d : {tmp_, install_, outside_}) fs::create_directories(d);
    put(outside_ / "keep.txt", "outside");
    // Copied before setenv below, which may invalidate the pointer getenv returned. If the
    // variable was not set the optional stays empty, and TearDown unsets it instead of restoring
    // an empty value.
    if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    // The probe outlives the test that set it, and its lambda refers to that test's locals, so it
    // is removed here even when an ASSERT ended the test early.
    testing::set_free_space_probe(nullptr);
    if (saved_tmpdir_)
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    fs::remove_all(root_);
  }
  // Calls with the default name write to the same path, so a loop has to apply one archive before
  // it builds the next.
  fs::path zip(const std::vector<ZipMember>& members, const char* name = "patch.zip") {
    fs::path p = root_ / name;
    quill::testing::write_zip(p, members);
    return p;
  }
  bool temp_left_empty() const { return fs::is_empty(tmp_); }
  // Counts the entries as well as reading the file, so a new file beside keep.txt is noticed too.
  // If keep.txt is gone the count is 0 and it is not read.
  bool outside_untouched() const {
    std::size_t n = std::distance(fs::directory_iterator(outside_), fs::directory_iterator());
    return n == 1 && slurp(outside_ / "keep.txt") == "outside";
  }

  // The three folders are siblings below root_, so "../outside/keep.txt" taken from install_ leads
  // to a real file and a path that climbs would do visible damage.
  fs::path root_, tmp_, install_, outside_;
  std::optional<std::string> saved_tmpdir_;
};

// Two paths stand in two lists each, which makes the order visible: adding before deleting would
// lose both.txt, and patching before adding would find no p.txt. The entry never-there.txt shows
// that deleting an absent file is no failure.
TEST_F(PatchArchive, AppliesTheFourListsInOrder) {
  put(install_ / "gone.txt", "old");
  put(install_ / "both.txt", "old both");
  put(install_ / "olddir/deep/x.txt", "x");
  put(install_ / "rep.txt", "old rep");
  put(install_ / "bin/game", "GAME-v1");
  ::chmod((install_ / "bin/game").c_str(), 0755);
  // After JSON decoding the first patched path is bin\game, yet its patch is stored as
  // bin/game.patch, so a backslash in a manifest path has to count as a separator.
  std::string json = manifest(
      list({item("gone.txt"), item("both.txt"), item("never-there.txt"),
            item("olddir", "directory")}),
      files({"rep.txt"}), files({"both.txt", "new/dir/file.txt", "p.txt"}),
      files({"bin\\\\game", "p.txt"}));
  fs::path archive = zip({
      {"pkg/patch.json", json},  // found in a subfolder; paths stay relative to the root
      {"rep.txt", "new rep"},
      {"both.txt", "new both"},
      {"new/dir/file.txt", "fresh"},
      {"p.txt", "added!"},
      {"p.txt.patch", same_length_patch("added!", "patch!")},
      {"bin/game.patch", same_length_patch("GAME-v1", "GAME-v2")},
  });

  Status st = apply_patch_archive(install_, archive);
  ASSERT_TRUE(st) << st.error();
  EXPECT_FALSE(fs::exists(install_ / "gone.txt"));
  EXPECT_FALSE(fs::exists(install_ / "olddir"));
  EXPECT_EQ(slurp(install_ / "both.txt"), "new both");  // deleted first, then added
  EXPECT_EQ(slurp(install_ / "rep.txt"), "new rep");
  EXPECT_EQ(slurp(install_ / "new/dir/file.txt"), "fresh");
  EXPECT_EQ(slurp(install_ / "p.txt"), "patch!");  // added before it is patched
  EXPECT_EQ(slurp(install_ / "bin/game"), "GAME-v2");
  // The file was made 0755 before patching, and its new contents must not cost it the execute bit.
  EXPECT_EQ(fs::status(install_ / "bin/game").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  EXPECT_TRUE(temp_left_empty());
  EXPECT_TRUE(fs::exists(archive));
}

// The match is on the end of the path, not on a whole file name: c/my.DS_Store and x.DS_Store are
// skipped as well. The run succeeds although the archive has no patch for x.DS_Store, which would
// otherwise stop it.
TEST_F(PatchArchive, SkipsDsStoreInEveryList) {
  put(install_ / ".DS_Store", "finder");
  put(install_ / "a/.DS_Store", "finder");
  std::string json = manifest(files({".DS_Store"}), files({"a/.DS_Store"}),
                              files({"b/.DS_Store", "c/my.DS_Store"}), files({"x.DS_Store"}));
  fs::path archive = zip({{"patch.json", json},
                          {"a/.DS_Store", "new"},
                          {"b/.DS_Store", "new"},
                          {"c/my.DS_Store", "new"}});
  Status st = apply_patch_archive(install_, archive);  // x.DS_Store has no .patch: never read
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(slurp(install_ / ".DS_Store"), "finder");
  EXPECT_EQ(slurp(install_ / "a/.DS_Store"), "finder");
  // Copying would have made b and c as parent folders, so their absence shows that the skip comes
  // before any folder is created.
  EXPECT_FALSE(fs::exists(install_ / "b"));
  EXPECT_FALSE(fs::exists(install_ / "c"));
}

// Nothing is rolled back. The deletion and the addition are done by the time data.bin turns out to
// have no patch, and later.bin keeps its old bytes although its own patch is present and fits,
// because the run stops at the first missing one.
TEST_F(PatchArchive, MissingPatchFileStopsButKeepsEarlierChanges) {
  put(install_ / "gone.txt", "old");
  put(install_ / "data.bin", "abc");
  put(install_ / "later.bin", "abc");
  std::string json = manifest(files({"gone.txt"}), "[]", files({"new.txt"}),
                              files({"data.bin", "later.bin"}));
  fs::path archive = zip({{"patch.json", json},
                          {"new.txt", "n"},
                          {"later.bin.patch", same_length_patch("abc", "xyz")}});
  Status st = apply_patch_archive(install_, archive);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with("Missing patch file: ")) << st.error();
  EXPECT_TRUE(st.error().ends_with("data.bin.patch")) << st.error();
  EXPECT_FALSE(fs::exists(install_ / "gone.txt"));
  EXPECT_EQ(slurp(install_ / "new.txt"), "n");
  EXPECT_EQ(slurp(install_ / "later.bin"), "abc");
  EXPECT_TRUE(temp_left_empty());
}

TEST_F(PatchArchive, HostileManifestPathsAreSkipped) {
  const std::string abs = (outside_ / "keep.txt").string();
  for (std::string which : {"deleted", "replaced", "added", "patched"}) {
    SCOPED_TRACE(which);
    // The entries climb out, are absolute, carry a drive letter, climb with backslashes, or name
    // the installation folder itself. The fourth decodes to a\..\..\outside\keep.txt, which from
    // install_ goes into a, back up twice and then into outside.
    const std::string hostile = list({item("../outside/keep.txt"), item(abs), item("C:/keep.txt"),
                                      item("a\\\\..\\\\..\\\\outside\\\\keep.txt"), item(".")});
    // The conditional below yields one of these strings as an lvalue, so the assignment fills just
    // the list named by which and the other three stay empty.
    std::string d = "[]", r = "[]", a = "[]", p = "[]";
    (which == "deleted" ? d : which == "replaced" ? r : which == "added" ? a : p) = hostile;
    fs::path archive = zip({{"patch.json", manifest(d, r, a, p)}, {"keep.txt", "pwned"}});
    // Success is expected in the patched round too, although the archive holds no .patch members:
    // the path is rejected before its patch is looked for, or the run would stop as it does for a
    // missing patch file.
    Status st = apply_patch_archive(install_, archive);
    EXPECT_TRUE(st) << st.error();
    EXPECT_TRUE(outside_untouched());
    // Nor may a rejected path be turned into something inside the installation, such as a folder
    // called "C:".
    EXPECT_TRUE(fs::is_empty(install_));
  }
}

TEST_F(PatchArchive, TarLinksAndClimbingMembersAreNeverCreated) {
  fs::path archive = root_ / "patch.tar.gz";
  // The link comes before link/pwn.txt on purpose. Had it been created, the next member would be
  // written through it into outside_.
  quill::testing::write_tar_gz(
      archive, {
                   {"patch.json", manifest("[]", "[]", files({"link/pwn.txt", "run.sh"}), "[]")},
                   {"link", "", AE_IFLNK, outside_.string()},
                   {"link/pwn.txt", "through the link"},
                   {"hard", "", 0, (outside_ / "keep.txt").string()},
                   {"../escape.txt", "climbed"},
                   {"run.sh", "#!/bin/sh\n", AE_IFREG, "", 0755},
               });
  Status st = apply_patch_archive(install_, archive);
  ASSERT_TRUE(st) << st.error();
  EXPECT_TRUE(outside_untouched());
  // The climbing member could land in either place: tmp_ if it is resolved from the private
  // unpacking folder, root_ if it is resolved from the installation.
  EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
  EXPECT_FALSE(fs::exists(tmp_ / "escape.txt"));
  EXPECT_FALSE(fs::is_symlink(install_ / "link"));
  EXPECT_EQ(slurp(install_ / "link/pwn.txt"), "through the link");  // a plain folder now
  // Here the execute bit can come only from the mode in the tar member, as run.sh was not in the
  // installation before.
  EXPECT_EQ(fs::status(install_ / "run.sh").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  EXPECT_TRUE(temp_left_empty());
}

// Writing through a link ends the run with an error, while deleting through one is only logged, as
// the second half checks.
TEST_F(PatchArchive, RefusesToWriteThroughLinksLeavingTheInstallation) {
  fs::create_directory_symlink(outside_, install_ / "data");
  fs::create_symlink(outside_ / "keep.txt", install_ / "exe");
  struct Case {
    const char* name;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"copy below a linked folder", manifest("[]", "[]", files({"data/keep.txt"}), "[]")},
      {"patch through a linked file", manifest("[]", "[]", "[]", files({"exe"}))},
      {"patch below a linked folder", manifest("[]", "[]", "[]", files({"data/keep.txt"}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One archive serves the three cases and holds everything each would need. The patches really
    // fit: "outside" is what keep.txt contains and both texts are seven bytes long, so only the
    // link can be the reason for a failure.
    fs::path archive = zip({{"patch.json", c.json},
                            {"data/keep.txt", "pwned"},
                            {"data/keep.txt.patch", same_length_patch("outside", "pwned!!")},
                            {"exe.patch", same_length_patch("outside", "pwned!!")}});
    Status st = apply_patch_archive(install_, archive);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(texts::kThroughLink), std::string::npos) << st.error();
    EXPECT_TRUE(outside_untouched());
    EXPECT_TRUE(temp_left_empty());
  }
  // A deletion below the link is reported and the patch goes on.
  ::testing::internal::CaptureStderr();
  fs::path archive = zip({{"patch.json", manifest(files({"data/keep.txt"}), "[]",
                                                  files({"after.txt"}), "[]")},
                          {"after.txt", "a"}});
  Status st = apply_patch_archive(install_, archive);
  // Fetching the text also ends the capture, so it is done before ASSERT_TRUE, which leaves the
  // test at once when it fails.
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st) << st.error();
  EXPECT_NE(log.find(texts::failed_delete("data/keep.txt", texts::kThroughLink)),
            std::string::npos);
  EXPECT_TRUE(outside_untouched());
  EXPECT_TRUE(fs::exists(install_ / "after.txt"));
}

// The path is listed with type "file" but is a folder with something in it, so the deletion fails
// and the contents stay. A folder goes with its contents when it is listed as "directory", like
// olddir in the first test.
TEST_F(PatchArchive, DeletionFailureIsLoggedAndTheListsGoOn) {
  put(install_ / "folder/inner.txt", "x");
  ::testing::internal::CaptureStderr();
  fs::path archive = zip({{"patch.json", manifest(files({"folder"}), "[]", files({"n.txt"}), "[]")},
                          {"n.txt", "n"}});
  Status st = apply_patch_archive(install_, archive);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st) << st.error();
  EXPECT_NE(log.find("Failed to delete folder: "), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(install_ / "folder/inner.txt"));
  EXPECT_EQ(slurp(install_ / "n.txt"), "n");
}

TEST_F(PatchArchive, FailuresAndTheirTexts) {
  put(install_ / "f.bin", "abc");
  const std::string ok = manifest("[]", "[]", "[]", "[]");
  struct Case {
    const char* name;
    std::string json;  // empty: no patch.json in the archive
    const char* archive_name;
    std::string want_prefix;
  };
  // The first case has a good manifest and fails on its name alone, so the archive type is taken
  // from the ending and case counts. A repeated key is an error of its own rather than one list
  // silently replacing the other.
  const std::vector<Case> cases = {
      {"capital ending", ok, "patch.ZIP", "Unsupported archive type: "},
      {"no manifest", "", "patch.zip", std::string(texts::kManifestMissing)},
      {"list missing", R"({"deleted":[],"added":[],"replaced":[]})", "patch.zip",
       texts::missing_field("patched")},
      {"key twice", R"({"deleted":[],"added":[],"added":[],"replaced":[],"patched":[]})",
       "patch.zip", texts::duplicate_field("added")},
      {"entry without hash", manifest("[]", "[]", R"([{"filepath":"a","filetype":"file"}])", "[]"),
       "patch.zip", texts::missing_field("hash")},
      {"trailing text", ok + " x", "patch.zip", "[json.exception.parse_error"},
      {"patch too short for the old file", manifest("[]", "[]", "[]", files({"f.bin"})),
       "patch.zip", texts::failed_apply((install_ / "f.bin").string())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In every archive, though only the last case lists f.bin. The patch was made from six old
    // bytes while f.bin has three, so it cannot apply, and f.bin must come out unchanged.
    std::vector<ZipMember> members = {{"f.bin.patch", same_length_patch("abcdef", "uvwxyz")}};
    if (!c.json.empty()) members.push_back({"patch.json", c.json});
    Status st = apply_patch_archive(install_, zip(members, c.archive_name));
    ASSERT_FALSE(st);
    // Only the start is compared, since the JSON library's message goes on with the position of
    // the error.
    EXPECT_TRUE(st.error().starts_with(c.want_prefix)) << st.error();
    EXPECT_EQ(slurp(install_ / "f.bin"), "abc");
    EXPECT_TRUE(temp_left_empty());
  }
  // These archives have no manifest and would fail as well, so getting this text shows that the
  // installation folder is checked first. The next line passes a file where a folder is needed.
  EXPECT_EQ(apply_patch_archive(root_ / "nope", zip({})).error(), texts::kNotADirectory);
  EXPECT_EQ(apply_patch_archive(install_ / "f.bin", zip({})).error(), texts::kNotADirectory);
  EXPECT_EQ(apply_patch_archive(install_, root_ / "none.zip").error(), texts::kArchiveMissing);
}

TEST_F(PatchArchive, ArchivesThatWouldNotFitAreRefusedBeforeUnpacking) {
  put(install_ / "a.txt", "old");
  const std::string json = manifest("[]", files({"a.txt"}), "[]", "[]");
  // The sum of the unpacked sizes of both members. The probe offers one byte less, the narrowest
  // miss there is.
  const std::uint64_t declared = json.size() + 300;
  fs::path tgz = root_ / "p.tar.gz";
  quill::testing::write_tar_gz(tgz, {{"patch.json", json}, {"a.txt", std::string(300, 'n')}});
  const fs::path zipped = zip({{"patch.json", json}, {"a.txt", std::string(300, 'n')}});
  std::vector<fs::path> asked;
  testing::set_free_space_probe([&](const fs::path& dir) -> std::optional<std::uint64_t> {
    asked.push_back(dir);
    return declared - 1;
  });
  for (const fs::path& archive : {tgz, zipped}) {
    SCOPED_TRACE(archive.filename().string());
    asked.clear();
    Status st = apply_patch_archive(install_, archive);
    ASSERT_FALSE(st);
    // The probe is asked once per archive, for the total, not once for each member.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].parent_path(), tmp_);  // the private folder it unpacks into
    EXPECT_EQ(st.error(), texts::no_room(asked[0].string(), declared, declared - 1));
    EXPECT_EQ(slurp(install_ / "a.txt"), "old");
    EXPECT_TRUE(temp_left_empty());
  }

  // A member that grows past its declared size is cut off there.
  testing::set_free_space_probe(nullptr);
  // The member unpacks to 1,048,576 bytes but states 10. The real free space is in use again, and
  // ten bytes pass that check, so the refusal has to come while unpacking.
  ZipMember bomb{"a.txt", std::string(1 << 20, 'z')};
  bomb.stated_size = 10;
  Status st = apply_patch_archive(install_, zip({{"patch.json", json}, bomb}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), texts::grew_past_declared(10));
  EXPECT_EQ(slurp(install_ / "a.txt"), "old");
  EXPECT_TRUE(temp_left_empty());
}

// A folder that does not exist is answered for by its nearest existing parent, here three levels
// up. Only the presence of a figure is tested, because free space can change between two calls.
TEST_F(PatchArchive, FreeSpaceOfAFolderNotMadeYetIsItsParentsFilesystems) {
  auto here = free_space(root_);
  ASSERT_TRUE(here.has_value());
  EXPECT_TRUE(free_space(root_ / "not" / "made" / "yet").has_value());
  EXPECT_TRUE(check_room(root_, 0));
  // No filesystem has this much free, so the refusal does not depend on the machine, and it is
  // reached for a folder not yet made.
  EXPECT_FALSE(check_room(root_ / "not-made", UINT64_MAX));
}

TEST_F(PatchArchive, AMemberWhoseStoredNameHoldsANulIsSkipped) {
  const std::string json = manifest("[]", "[]", files({"keep.bin"}), "[]");
  // Both orders are needed. Read as a C string the odd name is "keep.bin" again, so its contents
  // could win by coming last or by coming first.
  for (bool evil_first : {false, true}) {
    SCOPED_TRACE(evil_first);
    std::vector<ZipMember> members = {{"patch.json", json}, {"keep.bin", "legit"}};
    // The length is given because a plain literal would end at the NUL: 8 bytes of keep.bin, the
    // NUL and 7 bytes of ../evil make 16.
    members.insert(evil_first ? members.begin() + 1 : members.end(),
                   ZipMember{std::string("keep.bin\0../evil", 16), "evil"});
    Status st = apply_patch_archive(install_, zip(members));
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(slurp(install_ / "keep.bin"), "legit");
  }
}

TEST_F(PatchArchive, RelativePathsAreTakenFromTheWorkingDirectory) {
  put(install_ / "a.txt", "old");
  put(install_ / "bin/game", "GAME-v1");
  // The returned path is dropped, as the test reaches the archive by its default name once root_
  // is the working directory.
  zip({{"patch.json", manifest("[]", files({"a.txt"}), "[]", files({"bin/game"}))},
       {"a.txt", "new"},
       {"bin/game.patch", same_length_patch("GAME-v1", "GAME-v2")}});
  quill::testing::InFolder here(root_);
  Status st = apply_patch_archive("game", "patch.zip");
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(slurp(install_ / "a.txt"), "new");
  EXPECT_EQ(slurp(install_ / "bin/game"), "GAME-v2");
}

// The short ending .tgz is accepted like .tar.gz. The zip is then applied over the result of the
// first patch, so the expected text differs each time.
TEST_F(PatchArchive, TgzAndStoredZipWork) {
  put(install_ / "a.txt", "old");
  const std::string json = manifest("[]", files({"a.txt"}), "[]", "[]");
  fs::path tgz = root_ / "p.tgz";
  quill::testing::write_tar_gz(tgz, {{"patch.json", json}, {"a.txt", "from tgz"}});
  ASSERT_TRUE(apply_patch_archive(install_, tgz));
  EXPECT_EQ(slurp(install_ / "a.txt"), "from tgz");
  fs::path stored = zip({{"patch.json", json, 0100644, Method::kStore},
                         {"a.txt", "from zip", 0100644, Method::kStore}});
  ASSERT_TRUE(apply_patch_archive(install_, stored));
  EXPECT_EQ(slurp(install_ / "a.txt"), "from zip");
}

}  // namespace
}  // namespace quill::patch

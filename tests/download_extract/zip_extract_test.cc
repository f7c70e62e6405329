#include "download/zip_extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>

#include "fakes/test_support.h"
#include "patch/archive_builder.h"
#include "patch/archive_io.h"
#include "patch/disk_room.h"
#include "patch/texts.h"
#include "util/base/files.h"
#include "util/base/manual_clock.h"

namespace quill::download {
namespace {
using fakes::slurp;
namespace fs = std::filesystem;
using quill::testing::Method;
using quill::testing::ZipMember;
using namespace std::chrono_literals;

unsigned perm_bits(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class ZipExtract : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    ::umask(022);  // before the first extraction reads it; the mode cases assume it
    std::string templ = (fs::temp_directory_path() / "quill-zip-XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    target_ = root_ / "game";
    outside_ = root_ / "outside";
    archive_ = root_ / "build.zip";
    fs::create_directories(target_);
    fs::create_directories(outside_);
  }
  void TearDown() override {
    patch::testing::set_free_space_probe(nullptr);
    fs::remove_all(root_);
  }

  Status extract(const std::vector<ZipMember>& members) {
    quill::testing::write_zip(archive_, members);
    return run();
  }
  Status run() {
    events_.clear();
    return extract_zip_archive(archive_, target_, [this](double p) { events_.push_back(p); });
  }
  bool outside_empty() const { return fs::is_empty(outside_); }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ClockOverride override_{clock_};
  fs::path root_, target_, outside_, archive_;
  std::vector<double> events_;
};

TEST_F(ZipExtract, EveryCompressionMethod) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += static_cast<char>("level data "[i % 11]);
  for (Method m : {Method::kStore, Method::kDeflate, Method::kBzip2, Method::kZstd}) {
    SCOPED_TRACE(static_cast<int>(m));
    Status st = extract({{"data/level.bin", big, 0100644, m}, {"empty.txt", "", 0100644, m}});
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(slurp(target_ / "data/level.bin"), big);  // folder made without its own entry
    EXPECT_EQ(slurp(target_ / "empty.txt"), "");
  }
}

TEST_F(ZipExtract, SkipsMacosxAndCountsOnlyExtractedEntries) {
  std::vector<ZipMember> members = {{"data/", "", 040755}};
  for (int i = 0; i < 7; ++i) members.push_back({"data/f" + std::to_string(i), "x"});
  members.push_back({"__MACOSX/", "", 040755});
  members.push_back({"__MACOSX/._f0", "resource fork"});
  ASSERT_TRUE(extract(members));
  EXPECT_FALSE(fs::exists(target_ / "__MACOSX"));
  EXPECT_TRUE(fs::is_regular_file(target_ / "data/f6"));
  EXPECT_EQ(events_, (std::vector<double>{10, 20, 30, 40, 50, 60, 70, 80}));
}

TEST_F(ZipExtract, EventScheduleWithAStoppedClock) {
  struct Case {
    int entries;
    std::size_t want_events;
    double want_last;
  };
  for (Case c : {Case{1000, 30, 100}, Case{20, 20, 100}, Case{7, 1, 100}}) {
    SCOPED_TRACE(c.entries);
    std::vector<ZipMember> members;
    for (int i = 0; i < c.entries; ++i)
      members.push_back({"f" + std::to_string(i), "", 0100644, Method::kStore});
    ASSERT_TRUE(extract(members));
    ASSERT_EQ(events_.size(), c.want_events);
    EXPECT_EQ(events_.back(), c.want_last);
  }
}

TEST(ExtractionSchedule, StepsAndTheOneSecondRule) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0{std::chrono::seconds(100)};
  {
    ExtractionSchedule s(1000, t0);
    std::vector<int> at;
    for (int i = 1; i <= 160; ++i)
      if (s.advance(t0)) at.push_back(i);
    EXPECT_EQ(at, (std::vector<int>{1, 50, 51, 100, 150, 151}));
  }
  {
    // 7 entries: only 100 is a step; a second without an event lets one through.
    ExtractionSchedule s(7, t0);
    EXPECT_FALSE(s.advance(t0 + 999ms));
    auto late = s.advance(t0 + 1000ms);
    ASSERT_TRUE(late);
    EXPECT_NEAR(*late, 200.0 / 7, 1e-9);
    EXPECT_FALSE(s.advance(t0 + 1500ms));  // measured from the last event, not the start
    EXPECT_TRUE(s.advance(t0 + 2000ms));
    EXPECT_FALSE(s.advance(t0 + 2100ms));
    EXPECT_FALSE(s.advance(t0 + 2200ms));
    EXPECT_EQ(s.advance(t0 + 2300ms), std::optional<double>(100));
  }
}

TEST_F(ZipExtract, HostileNamesAreSkipped) {
  const std::string abs = (outside_ / "abs.txt").string();
  Status st = extract({
      {"../escape.txt", "x"},
      {"../outside/climb.txt", "x"},
      {abs, "x"},
      {"C:/drive.txt", "x"},
      {"C:\\drive.txt", "x"},
      {"\\\\server\\share\\unc.txt", "x"},
      {"a\\..\\..\\outside\\back.txt", "x"},
      {"a/../../outside/deep.txt", "x"},
      {"a/../b.txt", "kept"},
      {"./c/./d.txt", "kept"},
  });
  ASSERT_TRUE(st) << st.error();
  EXPECT_TRUE(outside_empty());
  EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
  EXPECT_EQ(slurp(target_ / "b.txt"), "kept");
  EXPECT_EQ(slurp(target_ / "c/d.txt"), "kept");
  EXPECT_FALSE(fs::exists(target_ / "a"));
  EXPECT_EQ(events_.back(), 20);  // 2 of 10 entries written
}

TEST_F(ZipExtract, LinksAreNeverCreatedNorFollowed) {
  fs::create_directory_symlink(outside_, target_ / "linked");
  fs::create_symlink(outside_ / "victim.txt", target_ / "game.cfg");
  Status st = extract({
      {"evil", outside_.string(), 0120777},  // a symbolic link entry
      {"game.cfg", "config"},                 // replaces the link, never writes through it
  });
  ASSERT_TRUE(st) << st.error();
  EXPECT_FALSE(fs::exists(fs::symlink_status(target_ / "evil")));
  EXPECT_FALSE(fs::is_symlink(target_ / "game.cfg"));
  EXPECT_EQ(slurp(target_ / "game.cfg"), "config");
  EXPECT_TRUE(outside_empty());

  st = extract({{"linked/payload.txt", "x"}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), zip_texts::failed_create_file((target_ / "linked/payload.txt").string(),
                                                      zip_texts::kThroughLink));
  EXPECT_TRUE(outside_empty());
}

TEST_F(ZipExtract, RestoresPermissionBits) {
  Status st = extract({
      {"bin/", "", 040750},
      {"bin/game", "ELF", 0100755},
      {"bin/setuid", "ELF", 0104755},
      {"readme.txt", "r", 0},  // no Unix mode recorded
      {"plain/", "", 0},
      {"shared.txt", "s", 0100666},  // the umask applies
      {"doc.txt", "d", 0100600},
  });
  ASSERT_TRUE(st) << st.error();
  struct Case {
    const char* path;
    unsigned want;
  };
  for (Case c : {Case{"bin", 0750}, Case{"bin/game", 0755}, Case{"bin/setuid", 0755},
                 Case{"readme.txt", 0644}, Case{"plain", 0755}, Case{"doc.txt", 0600},
                 Case{"shared.txt", 0644}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(perm_bits(target_ / c.path), c.want);
  }
}

TEST_F(ZipExtract, AnExistingPathThatCannotBeWrittenStopsWithTheCreateText) {
  struct Case {
    const char* name;
    bool read_only_file;  // else a folder sits where the file goes
  };
  for (Case c : {Case{"read-only file", true}, Case{"folder in the way", false}}) {
    SCOPED_TRACE(c.name);
    // Root opens read-only files for writing anyway.
    if (c.read_only_file && ::geteuid() == 0) continue;
    fs::remove_all(target_);
    fs::create_directories(target_);
    const fs::path at = target_ / "game.cfg";
    if (c.read_only_file) {
      std::ofstream(at) << "old";
      fs::permissions(at, fs::perms::owner_read);
    } else {
      fs::create_directories(at);
    }
    Status st = extract({{"game.cfg", "new"}, {"later.txt", "x"}});
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().starts_with("Failed to create file " + at.string() + ": "))
        << st.error();
    EXPECT_FALSE(fs::exists(target_ / "later.txt"));  // extraction stops at the failing entry
  }
}

TEST_F(ZipExtract, AMemberWhoseStoredNameHoldsANulIsSkipped) {
  const std::string cut("keep.bin\0../evil", 16);
  const ZipMember keep{"keep.bin", "legit"};
  ZipMember in_both{cut, "evil"}, in_local{"keep.bin", "evil"}, in_central{cut, "evil"};
  in_local.local_name = cut;
  in_central.local_name = "keep.bin";
  struct Case {
    const char* name;
    std::vector<ZipMember> members;
  };
  const Case cases[] = {
      {"after the member it would replace", {keep, in_both, {"after.txt", "a"}}},
      {"before it", {in_both, keep, {"after.txt", "a"}}},
      {"only in the local header", {keep, in_local, {"after.txt", "a"}}},
      {"only in the central directory", {keep, in_central, {"after.txt", "a"}}},
  };
  // Data before the archive (a self-extracting stub) shifts every offset the directory gives.
  for (const std::string prefix : {"", "MZ\x90 stub of a self-extracting archive"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + std::string(prefix.empty() ? "" : ", behind a stub"));
      fs::remove_all(target_);
      fs::create_directories(target_);
      quill::testing::write_bytes(archive_, prefix + quill::testing::zip_bytes(c.members));
      Status st = run();
      ASSERT_TRUE(st) << st.error();
      EXPECT_EQ(slurp(target_ / "keep.bin"), "legit");
      EXPECT_EQ(slurp(target_ / "after.txt"), "a");
      EXPECT_EQ(std::distance(fs::directory_iterator(target_), fs::directory_iterator()), 2);
      EXPECT_TRUE(fs::is_empty(outside_));
    }
  }
}

TEST_F(ZipExtract, AFileNamedAsTheTargetItselfFailsToBeCreated) {
  Status st = extract({{"data/..", "x"}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), zip_texts::failed_create_file(target_.string(), os_error_text(EISDIR)));
}

TEST_F(ZipExtract, ARelativeTargetFolderIsTheOneBelowTheWorkingDirectory) {
  quill::testing::write_zip(archive_, {{"top.txt", "t"}, {"bin/game", "ELF", 0100755}, {"data/", "", 040755}});
  fs::create_directories(root_ / "sub");
  quill::testing::InFolder here(root_);
  for (const char* target : {"game", "./game", "game/", "sub/../game", "new/game"}) {
    SCOPED_TRACE(target);
    fs::remove_all(root_ / "game");
    fs::remove_all(root_ / "new");
    Status st = extract_zip_archive("build.zip", target, nullptr);
    ASSERT_TRUE(st) << st.error();
    const fs::path at = root_ / fs::path(target).lexically_normal();
    EXPECT_EQ(slurp(at / "bin/game"), "ELF");
    EXPECT_EQ(slurp(at / "top.txt"), "t");
    EXPECT_TRUE(fs::is_directory(at / "data"));
  }
}

TEST_F(ZipExtract, DeclaredSizesMustFitTheDiskAndBind) {
  std::vector<fs::path> asked;
  std::optional<std::uint64_t> free;
  patch::testing::set_free_space_probe([&](const fs::path& dir) {
    asked.push_back(dir);
    return free;
  });
  const std::vector<ZipMember> members = {{"a.bin", std::string(600, 'a')},
                                          {"b/", "", 040755},
                                          {"b/c.bin", std::string(400, 'c')}};
  struct Case {
    std::optional<std::uint64_t> free;
    bool fits;
  };
  for (Case c : {Case{999, false}, Case{1000, true}, Case{std::nullopt, true}}) {
    SCOPED_TRACE(c.free.value_or(0));
    fs::remove_all(target_);
    fs::create_directories(target_);
    free = c.free;
    asked.clear();
    Status st = extract(members);
    EXPECT_EQ(asked, std::vector<fs::path>{target_});
    if (c.fits) {
      EXPECT_TRUE(st) << st.error();
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), patch::texts::no_room(target_.string(), 1000, 999));
    EXPECT_TRUE(fs::is_empty(target_));
  }

  // An entry that unpacks to more than it declares is cut off where its size said it ends.
  fs::remove_all(target_);
  fs::create_directories(target_);
  free = 1000;
  ZipMember bomb{"bomb.bin", std::string(1 << 20, 'z')};
  bomb.stated_size = 10;
  Status st = extract({bomb, {"later.txt", "x"}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), zip_texts::failed_access(patch::texts::grew_past_declared(10)));
  EXPECT_LE(fs::file_size(target_ / "bomb.bin"), 10u);
  EXPECT_FALSE(fs::exists(target_ / "later.txt"));
}

// A build large enough to be unpacked on several threads: large files beside runs of small ones.
std::vector<ZipMember> sizeable_build() {
  std::vector<ZipMember> members;
  auto large = [](char seed) {
    std::string s((3 << 19) + 777, '\0');  // past the size that gets a thread of its own
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(seed + i * 31 % 251);
    return s;
  };
  members.push_back({"bin/game", large('g'), 0100755, Method::kDeflate});
  for (int i = 0; i < 700; ++i) {
    members.push_back({"assets/set" + std::to_string(i % 9) + "/a" + std::to_string(i),
                       "asset " + std::to_string(i), 0100644,
                       i % 2 ? Method::kStore : Method::kDeflate});
    if (i == 350) members.push_back({"data/pack.bin", large('p'), 0100644, Method::kStore});
  }
  members.push_back({"data/last.bin", large('l'), 0100644, Method::kZstd});
  return members;
}

// Threads side by side must leave what one thread would: every file with its bytes and mode,
// the same events, and after a failure the failing entry's text with nothing after it written.
TEST_F(ZipExtract, ABuildUnpackedOnSeveralThreadsEndsAsOnOne) {
  const std::vector<ZipMember> members = sizeable_build();
  ASSERT_TRUE(extract(members));
  for (const auto& m : members) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(slurp(target_ / m.name), m.data);
  }
  EXPECT_EQ(perm_bits(target_ / "bin/game"), 0755u);
  std::vector<double> want;
  ExtractionSchedule one(members.size(), clock_->mono_now());
  for (std::size_t i = 0; i < members.size(); ++i)
    if (auto pct = one.advance(clock_->mono_now())) want.push_back(*pct);
  EXPECT_EQ(events_, want);

  // A folder where a399 wants its file: that entry's text, and nothing from after it.
  fs::remove_all(target_);
  fs::create_directories(target_ / "assets/set3/a399");
  Status st = extract(members);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), zip_texts::failed_create_file((target_ / "assets/set3/a399").string(),
                                                      "Is a directory (os error 21)"));
  EXPECT_EQ(slurp(target_ / "data/pack.bin"), members[352].data);  // before it
  EXPECT_TRUE(fs::exists(target_ / "assets/set2/a398"));
  EXPECT_FALSE(fs::exists(target_ / "assets/set4/a400"));
  EXPECT_FALSE(fs::exists(target_ / "data/last.bin"));
}

// Several large members that deflate shrank well: the largest is decoded while the plan is
// made, the others meanwhile go through the zip reader or are decoded whole after it. Each file
// must end with its own bytes; when the plan stops the extraction, or the early bytes do not
// check out, nothing of them is used.
TEST_F(ZipExtract, LargeWellShrunkMembersEndWholeWhicheverWayTheyAreDecoded) {
  std::optional<std::uint64_t> free;
  patch::testing::set_free_space_probe([&](const fs::path&) { return free; });
  auto large = [](std::size_t size, char seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(seed + i * 13 % 97);
    return s;
  };
  std::vector<ZipMember> members;
  for (int i = 0; i < 600; ++i) {
    members.push_back({"assets/a" + std::to_string(i), "asset " + std::to_string(i)});
    if (i % 200 == 0)
      members.push_back(
          {"data/pack" + std::to_string(i), large((2 << 20) + 16384 * i, char('a' + i % 7))});
  }
  const std::string good = quill::testing::zip_bytes(members);
  std::string damaged = good, damaged_late = good;
  {
    // A byte inside the largest member's deflate data changed, near its start or its end (when
    // most of it has been written).
    const std::size_t data = good.find("data/pack400") + 12;
    std::uint32_t packed = 0;
    for (int b = 0; b < 4; ++b) packed |= std::uint32_t(std::uint8_t(good[data - 42 + 18 + b])) << (8 * b);
    damaged[data + 5000] ^= 0x55;
    damaged_late[data + packed - 200] ^= 0x55;
  }
  struct Case {
    const char* name;
    const std::string* bytes;
    std::optional<std::uint64_t> free;
    std::string want_prefix;  // empty: extracts
  };
  const std::vector<Case> cases = {
      {"whole", &good, std::nullopt, ""},
      {"no room", &good, 1000, "Not enough free disk space in "},
      {"largest damaged", &damaged, std::nullopt, "Error accessing file in zip: "},
      {"largest damaged near its end", &damaged_late, std::nullopt, "Error accessing file in zip: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target_);
    fs::create_directories(target_);
    free = c.free;
    quill::testing::write_bytes(archive_, *c.bytes);
    Status st = run();
    if (c.want_prefix.empty()) {
      ASSERT_TRUE(st) << st.error();
      for (const auto& m : members) ASSERT_EQ(slurp(target_ / m.name), m.data) << m.name;
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().starts_with(c.want_prefix)) << st.error();
    if (c.free) {
      EXPECT_TRUE(fs::is_empty(target_));
    }
  }
}

// When two entries write one place the order decides, so the later one must win, however
// large it is.
TEST_F(ZipExtract, AnEntryNamedTwiceEndsWithTheLaterOne) {
  std::vector<ZipMember> members = {{"bin/game", "an earlier game", 0100755, Method::kStore}};
  for (auto& m : sizeable_build()) members.push_back(std::move(m));
  Status st = extract(members);
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(slurp(target_ / "bin/game"), members[1].data);
}

// A file of tens of megabytes that hardly shrank is written as the zip reader gives it, a piece
// at a time: it ends with its own bytes, whatever size its headers claimed.
TEST_F(ZipExtract, ALargeFileThatHardlyShrankEndsWhereItsBytesDo) {
  std::string noise(17u << 20, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  struct Case {
    const char* name;
    ZipMember member;
    bool extracts;
  };
  const std::vector<Case> cases = {
      {"deflated", {"data/a.pak", noise}, true},
      {"claims more", {"data/a.pak", noise, 0100644, Method::kDeflate, false, (20u << 20)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target_);
    Status st = extract({{"a.txt", "small"}, c.member});
    ASSERT_EQ(bool(st), c.extracts) << (st ? "" : st.error());
    const fs::path out = target_ / "data/a.pak";
    if (c.extracts) {
      EXPECT_EQ(slurp(out), noise);
    } else if (fs::exists(out)) {
      EXPECT_LE(fs::file_size(out), noise.size());
    }
  }
}

TEST_F(ZipExtract, BrokenArchivesFailWithTheirTexts) {
  std::string good = quill::testing::zip_bytes({{"a.txt", std::string(4000, 'a')}});
  std::string corrupt = good;
  corrupt[30 + 5 + 10] ^= 0x55;  // inside the deflate data of a.txt
  // Members large enough for a thread of their own, whose CRC-32 is checked apart from the zip
  // reader: one stored and changed after its CRC was taken, one deflated and damaged.
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i * 7 % 23);
  big.replace(big.size() / 2, 6, "MARKER");
  std::string large_stored = quill::testing::zip_bytes({{"big.bin", big, 0100644, Method::kStore}});
  large_stored[large_stored.find("MARKER")] = 'm';
  std::string large_deflated = quill::testing::zip_bytes({{"big.bin", big}});
  // A small member, read apart from the zip reader, changed after its CRC-32 was taken.
  std::string small_stored =
      quill::testing::zip_bytes({{"a.txt", "keep MARKER here", 0100644, Method::kStore}});
  small_stored[small_stored.find("MARKER")] = 'm';
  large_deflated[30 + 7 + 200] ^= 0x55;
  struct Case {
    const char* name;
    std::string bytes;
    std::string want_prefix;
  };
  const std::vector<Case> cases = {
      {"zero length", "", "Failed to read zip archive: "},
      {"truncated", good.substr(0, good.size() - 30), "Failed to read zip archive: "},
      {"not a zip", "just some text that is no archive", "Failed to read zip archive: "},
      {"corrupt data", corrupt, "Error accessing file in zip: "},
      {"large stored member changed", large_stored, "Error accessing file in zip: ZIP bad CRC"},
      {"large deflated member damaged", large_deflated, "Error accessing file in zip: "},
      {"small stored member changed", small_stored, "Error accessing file in zip: ZIP bad CRC"},
      {"encrypted entry",
       quill::testing::zip_bytes({{"secret.bin", "xxxxxxxxxxxx", 0100644, Method::kStore, true}}),
       zip_texts::failed_access(zip_texts::encrypted_entry("secret.bin"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quill::testing::write_bytes(archive_, c.bytes);
    Status st = run();
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().starts_with(c.want_prefix)) << st.error();
    if (c.want_prefix.starts_with("Failed to read")) {
      EXPECT_TRUE(st.error().ends_with(". The download may be corrupted.")) << st.error();
    }
  }
  archive_ = root_ / "missing.zip";
  Status st = run();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with("Failed to open zip file: ")) << st.error();
}

}  // namespace
}  // namespace quill::download

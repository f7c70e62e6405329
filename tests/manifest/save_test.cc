// Manifest file names and the crash-safe save with its persistent-cache copy.
#include "fixture.h"
#include "manifest/save.h"

#include <sys/stat.h>

#include <chrono>
#include <map>

#include "util/base/text.h"

namespace quill::manifest::test {
namespace {

using SaveTest = ManifestFixture;

TEST_F(SaveTest, FileNamesAreOnePlainComponent) {
  struct Case {
    std::string game, lang;
    const char* want;  // nullptr: refused
  };
  // Separators of either kind, a colon, an empty id and a NUL are refused. So is the language
  // "..", although a_...json would be one plain component. The length 3 keeps the NUL in the
  // string; built from the literal alone it would end after the a.
  const std::vector<Case> cases = {
      {"quillmere-prod", "en", "quillmere-prod_en.json"},
      {"solo", "pt-BR", "solo_pt-BR.json"},
      {"..\\..\\evil", "en", nullptr},
      {"../evil", "en", nullptr},
      {"a", "en/../../x", nullptr},
      {"c:", "en", nullptr},
      {"", "en", nullptr},
      {"a", "..", nullptr},
      {std::string("a\0b", 3), "en", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.game + "|" + c.lang);
    auto got = manifest_file_name(c.game, c.lang);
    ASSERT_EQ(got.ok(), c.want != nullptr);
    if (c.want) {
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST_F(SaveTest, WritesTargetAndItsCacheCopy) {
  struct Case {
    fs::path target;
    fs::path copy;
  };
  // A target in a game-manifests folder keeps that folder's name in the cache; the other two go by
  // file name straight into the cache folder.
  const std::vector<Case> cases = {
      {manifests() / "game-manifests" / "solo_en.json", cache() / "game-manifests" / "solo_en.json"},
      {manifests() / "company_manifest.json", cache() / "company_manifest.json"},
      {root() / "fresh" / "deep" / "x.json", cache() / "x.json"},  // parents created
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    ASSERT_TRUE(save_manifest(c.target, "{\"v\":1}").ok());
    EXPECT_EQ(slurp(c.target), "{\"v\":1}");
    EXPECT_EQ(slurp(c.copy), "{\"v\":1}");
    // No temporary file is left beside either.
    for (const auto& dir : {c.target.parent_path(), c.copy.parent_path()})
      for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".tmp");
  }
}

TEST_F(SaveTest, AFailedSaveLeavesItsOwnTargetAsItWas) {
  const std::string big(4096, 'x');
  struct Case {
    const char* name;
    fs::path target;
    bool target_is_folder;  // else a file the disk cannot take the new text for
  };
  const std::vector<Case> cases = {
      {"file", manifests() / "game-manifests" / "solo_en.json", false},
      {"folder in its place", manifests() / "game-manifests" / "blocked.json", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = cache() / "game-manifests" / c.target.filename();
    if (c.target_is_folder) {
      fs::create_directories(c.target / "inside");
    } else {
      write_text(c.target, "{\"good\":1}");
      write_text(copy, "{\"good\":1}");
    }
    // The limit lives only inside the lambda, so it is lifted before the files are read back. The
    // new text is 4104 bytes and cannot pass 1024. The folder case runs without the limit, so its
    // failure comes from the folder that is not empty.
    Status st = [&] {
      std::optional<FileSizeLimit> full;
      if (!c.target_is_folder) full.emplace(1024);
      return save_manifest(c.target, "{\"v\":\"" + big + "\"}");
    }();
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().starts_with("Failed to write manifest to disk: ")) << st.error();
    if (c.target_is_folder) {
      EXPECT_TRUE(fs::is_directory(c.target / "inside"));
      // A save that fails on its target must not go on to the cache, or the two would disagree.
      EXPECT_FALSE(fs::exists(copy));
    } else {
      EXPECT_EQ(slurp(c.target), "{\"good\":1}");
      EXPECT_EQ(slurp(copy), "{\"good\":1}");
    }
  }
}

// A save that would change nothing writes nothing: the target and its cache copy stay the very
// files they were, with their time stamps, and the lines read as for any save. Any other text,
// or a link in a file's place, is written as ever: a fresh file renamed over the old one.
TEST_F(SaveTest, OnlyAChangeIsWritten) {
  const std::string text = "{\"v\":" + std::string(70000, ' ') + "1}";  // past one read's worth
  std::string changed_at_end = text;
  // This is index 70005 of 70007, the digit before the closing brace. A comparison that stopped
  // after 65536 bytes would call the texts equal.
  changed_at_end[changed_at_end.size() - 2] = '2';
  struct Case {
    const char* name;
    std::string before;
    bool link;  // each file a link to one elsewhere holding `before`
    bool kept;
  };
  // The third text matches for all its 65536 bytes and then ends, and the fourth holds the whole
  // text plus a space, so equal beginnings are not enough and length counts too.
  const std::vector<Case> cases = {
      {"the same text", text, false, true},
      {"one byte differs near the end", changed_at_end, false, false},
      {"its start only", text.substr(0, 65536), false, false},
      {"a longer text", text + " ", false, false},
      {"links to the same text", text, true, false},
  };
  const fs::path target = manifests() / "game-manifests" / "solo_en.json";
  const fs::path copy = cache() / "game-manifests" / "solo_en.json";
  // A file written during the test cannot carry a stamp a day old, so finding it afterwards means
  // no write took place.
  const auto old_stamp = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // lstat looks at a link itself and not at the file behind it, so replacing the link shows as a
  // new number.
  auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(root() / "elsewhere", ec);
    std::map<fs::path, ino_t> inodes;
    for (const fs::path& p : {target, copy}) {
      fs::remove(p, ec);
      if (c.link) {
        // The name comes from two levels up, manifests for the target and manifest-cache for the
        // copy, which keeps the two real files apart though both links are called solo_en.json.
        const fs::path real = root() / "elsewhere" / p.parent_path().parent_path().filename();
        write_text(real, c.before);
        fs::create_symlink(real, p);
      } else {
        write_text(p, c.before);
        fs::last_write_time(p, old_stamp);
      }
      inodes[p] = inode(p);
    }
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(save_manifest(target, text).ok());
    std::string out = ::testing::internal::GetCapturedStderr();
    // These lines are expected even where nothing was written, so the log cannot tell a skipped
    // save from a real one.
    EXPECT_NE(out.find("Saving manifest to: " + quoted_path(target) + "\nSuccessfully wrote to temp file (" +
                       std::to_string(text.size()) + " bytes)\nSuccessfully renamed temp file to final destination\n" +
                       "Saving manifest to persistent cache: " + quoted_path(copy) +
                       "\nSuccessfully saved manifest to persistent cache\n"),
              std::string::npos) << out;
    for (const fs::path& p : {target, copy}) {
      SCOPED_TRACE(p.string());
      EXPECT_FALSE(fs::is_symlink(p));
      EXPECT_EQ(slurp(p), text);
      // The fresh file exists beside the old one until the rename, so the two cannot share an
      // inode number.
      EXPECT_EQ(inode(p) == inodes[p], c.kept);
      EXPECT_EQ(fs::last_write_time(p) == old_stamp, c.kept);
    }
    if (c.link) {
      for (const auto& e : fs::directory_iterator(root() / "elsewhere")) EXPECT_EQ(slurp(e.path()), c.before);
    }
  }
}

TEST_F(SaveTest, CacheCopyFailureIsOnlyAWarning) {
  fs::create_directories(cache().parent_path());
  // A plain file where the cache folder should be makes creating that folder fail for any user,
  // root included. The target is still saved and the status stays ok.
  write_text(cache(), "not a directory");
  fs::path target = manifests() / "game-manifests" / "solo_en.json";
  ::testing::internal::CaptureStderr();
  Status st = save_manifest(target, "{}");
  std::string out = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(slurp(target), "{}");
  EXPECT_NE(out.find("WARNING: Failed to create cache directory: "), std::string::npos) << out;
}

}  // namespace
}  // namespace quill::manifest::test

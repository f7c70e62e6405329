// Manifest file names and the crash-safe save with its persistent-cache copy.
#include "fixture.h"
#include "manifest/save.h"

namespace quill::manifest::test {
namespace {

using SaveTest = ManifestFixture;

TEST_F(SaveTest, FileNamesAreOnePlainComponent) {
  struct Case {
    std::string game, lang;
    const char* want;  // nullptr: refused
  };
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
    Status st = [&] {
      std::optional<FileSizeLimit> full;
      if (!c.target_is_folder) full.emplace(1024);
      return save_manifest(c.target, "{\"v\":\"" + big + "\"}");
    }();
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().starts_with("Failed to write manifest to disk: ")) << st.error();
    if (c.target_is_folder) {
      EXPECT_TRUE(fs::is_directory(c.target / "inside"));
      EXPECT_FALSE(fs::exists(copy));
    } else {
      EXPECT_EQ(slurp(c.target), "{\"good\":1}");
      EXPECT_EQ(slurp(copy), "{\"good\":1}");
    }
  }
}

TEST_F(SaveTest, CacheCopyFailureIsOnlyAWarning) {
  fs::create_directories(cache().parent_path());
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

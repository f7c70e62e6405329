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

TEST_F(SaveTest, FailedWriteKeepsTheOldFile) {
  fs::path target = manifests() / "game-manifests" / "solo_en.json";
  write_text(target, "{\"good\":1}");
  fs::path dir = target.parent_path();
  // A target that cannot be replaced: a directory in its place.
  fs::path blocked = dir / "blocked.json";
  fs::create_directories(blocked / "inside");
  auto st = save_manifest(blocked, "{}");
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().starts_with("Failed to write manifest to disk: ")) << st.error();
  EXPECT_EQ(slurp(target), "{\"good\":1}");
  EXPECT_FALSE(fs::exists(cache() / "game-manifests" / "blocked.json"));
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

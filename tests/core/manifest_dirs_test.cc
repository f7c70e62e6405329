/*
 * Checks how the manifest folders are picked, created and removed, comparing returned paths, files
 * on disk and the text written to stderr. The fixture builds a scratch tree named by process id
 * and test name, then points the executable directory and XDG_DATA_HOME into it before the test
 * body calls the functions directly. Those settings belong to the whole process, so the fixture
 * clears them again after the test. Stderr is captured just around the calls whose messages are
 * compared, because the messages are part of the expected behaviour.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "manifest/dirs.h"
#include "util/base/text.h"

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace quill::manifest {
namespace {

class ManifestDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quill-dirs-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A tree left by an interrupted run with the same process id and test name would change the
    // results, so it goes before bin is made.
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    testing::set_executable_dir(root_ / "bin");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::unsetenv(kClientManifestDirVar);
  }
  void TearDown() override {
    // The variables are unset, not put back to what they held before the test.
    testing::set_executable_dir(std::nullopt);
    ::unsetenv(kClientManifestDirVar);
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(root_);
  }
  fs::path embedded() const { return root_ / "bin" / "manifests"; }
  fs::path root_;
};

TEST_F(ManifestDirs, SourceDirectoryFollowsTheOverrideVariable) {
  std::ofstream(root_ / "plain-file") << "x";
  fs::create_directories(root_ / "client");
  struct Case {
    std::optional<std::string> value;  // none: unset
    fs::path want;
    std::string lines;
  };
  const std::string prod = "Using manifests path for production: " + quoted_path(embedded()) + "\n";
  // Falling back prints the warning first and the production line second. The plain-file row shows
  // that an existing path is accepted as the override even when it is not a directory.
  const Case cases[] = {
      {std::nullopt, embedded(), prod},
      {"", embedded(), "WARNING: KAVRO_CLIENT_MANIFEST_DIR points to a missing directory: \"\"\n" + prod},
      {"/nowhere/at/all", embedded(),
       "WARNING: KAVRO_CLIENT_MANIFEST_DIR points to a missing directory: \"/nowhere/at/all\"\n" + prod},
      {(root_ / "client").string(), root_ / "client",
       "Using client manifest directory from KAVRO_CLIENT_MANIFEST_DIR: " + quoted_path(root_ / "client") + "\n"},
      {(root_ / "plain-file").string(), root_ / "plain-file",
       "Using client manifest directory from KAVRO_CLIENT_MANIFEST_DIR: " + quoted_path(root_ / "plain-file") + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    if (c.value) ::setenv(kClientManifestDirVar, c.value->c_str(), 1);
    else ::unsetenv(kClientManifestDirVar);
    CaptureStderr();
    fs::path got = source_manifests_dir();
    EXPECT_EQ(GetCapturedStderr(), c.lines);
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(ManifestDirs, PersistentCacheIsRecreatedAfterDeletion) {
  fs::path want = root_ / "data" / "Kavrowerk" / "GameLauncher" / "manifest-cache";
  EXPECT_EQ(persistent_cache_dir(), want);
  EXPECT_TRUE(fs::is_directory(want));
  // Deleting the tree between the calls proves that the second call creates the folders again
  // instead of just returning a remembered path.
  fs::remove_all(root_ / "data");
  EXPECT_EQ(persistent_cache_dir(), want);
  EXPECT_TRUE(fs::is_directory(want));
}

TEST_F(ManifestDirs, CacheCreationFailureWarnsAndStillReturnsThePath) {
  // XDG_DATA_HOME now names a regular file, so no directory can be created beneath it.
  std::ofstream(root_ / "data") << "a file where a folder should be";
  CaptureStderr();
  fs::path got = persistent_cache_dir();
  std::string err = GetCapturedStderr();
  EXPECT_EQ(got, root_ / "data" / "Kavrowerk" / "GameLauncher" / "manifest-cache");
  // rfind with position 0 is a prefix test; the reason after the prefix is left open.
  EXPECT_EQ(err.rfind("WARNING: Failed to create persistent cache directory: ", 0), 0u) << err;
}

TEST_F(ManifestDirs, CleanBundleRemovesTheEmbeddedFolderOnlyWhenPresent) {
  CaptureStderr();
  clean_bundle_for_update();
  EXPECT_EQ(GetCapturedStderr(), "");

  fs::create_directories(embedded() / "game-manifests");
  std::ofstream(embedded() / "company_manifest.json") << "{}";
  CaptureStderr();
  clean_bundle_for_update();
  EXPECT_EQ(GetCapturedStderr(),
            "[updater] removing stale manifests dir before update: " + quoted_path(embedded()) + "\n");
  EXPECT_FALSE(fs::exists(embedded()));

  // A folder that cannot be emptied is announced all the same and the command carries on.
  fs::create_directories(embedded() / "game-manifests");
  std::ofstream(embedded() / "game-manifests" / "g.json") << "{}";
  // Without write permission on the folder an ordinary user cannot unlink g.json. A privileged
  // process still can, so the test does not assert whether the folder survives.
  fs::permissions(embedded() / "game-manifests", fs::perms::owner_read | fs::perms::owner_exec);
  CaptureStderr();
  EXPECT_NO_THROW(clean_bundle_for_update());
  EXPECT_EQ(GetCapturedStderr(),
            "[updater] removing stale manifests dir before update: " + quoted_path(embedded()) + "\n");
  // Gives the owner full rights back so that remove_all in TearDown can delete what is left.
  if (fs::exists(embedded() / "game-manifests"))
    fs::permissions(embedded() / "game-manifests", fs::perms::owner_all);
}

TEST_F(ManifestDirs, ManifestsDirCommandAnswersTheEmbeddedFolder) {
  EXPECT_EQ(get_manifests_dir(core::AppHandle{}), embedded().string());
}

}  // namespace
}  // namespace quill::manifest

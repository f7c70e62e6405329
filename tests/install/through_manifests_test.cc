// The installation commands reading real manifest files, with no test source in between: the
// company manifest beside the executable and the game manifest's persistent-cache copy.
#include <gtest/gtest.h>

#include "fixture.h"
#include "install/commands.h"
#include "install/version_status.h"

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

namespace quill::install::test {
namespace {

// Runs the commands with both manifest sources unset, so an answer can come only from the files
// SetUp writes below root_ and cache_dir().
class ThroughManifests : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    testing::set_manifest_sources(nullptr, nullptr);
    // The folder for game manifests beside the executable is created but stays empty; the cache
    // copy is the only game manifest written here.
    fs::create_directories(root_ / "bin/manifests/game-manifests");
    std::ofstream(root_ / "bin/manifests/company_manifest.json")
        << R"({"clientId":"t","games":[{"gameId":"testgame","requireLatestForLaunch":true}]})";
    fs::create_directories(cache_dir() / "game-manifests");
    std::ofstream(cache_dir() / "game-manifests/testgame_en.json")
        << R"({"game":"Test","builds":[
             {"version":"2.0","released":"2024-03-01T00:00:00Z","platforms":{"linux":{"executable":"v2/run"}}},
             {"version":"1.0","released":"2024-01-01T00:00:00Z","platforms":{"linux":{"executable":"v1/run"}}}]})";
  }
};

TEST_F(ThroughManifests, VersionStatusAndRepairUseTheStoredManifests) {
  const std::string games = dir("games");
  const std::string moved = touch("games/testgame/v1/run");
  // The record points at an executable that was never created, while version 1.0's manifest entry
  // names v1/run, which was. The installation check can succeed only by finding that file through
  // the manifest, and it must store the path it found.
  put_records({{"testgame", "1.0", games, games + "/testgame/old", "linux"}});
  core::AppHandle app;
  // Both captures end before the first assertion, so a failing ASSERT cannot return with one still
  // open.
  CaptureStdout();
  CaptureStderr();
  auto status = get_game_version_status(app, "testgame", std::nullopt);
  auto installed = check_game_installation(app, "testgame");
  GetCapturedStderr();
  GetCapturedStdout();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status,
            R"({"game_id":"testgame","installed_version":"1.0","latest_version":"2.0","update_available":true,"update_required":true,"require_latest_for_launch":true})");
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_TRUE(*installed);
  EXPECT_EQ(find_installation("testgame")->executable_path, moved);
}

}  // namespace
}  // namespace quill::install::test

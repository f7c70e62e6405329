// Where the manifests live: beside the executable while its folder is writable, else (a package
// manager's /usr/bin) in the player's own data folder, and every user of the folder follows.
#include <gtest/gtest.h>
#include <unistd.h>

#include "fakes/ordinary_user.h"
#include "fixture.h"
#include "manifest/company_manifests.h"
#include "manifest/texts.h"
#include "util/base/text.h"

namespace quill::manifest::test {
namespace {

using ManifestDirsTest = ManifestFixture;

// In the normal case the folder beside the executable is used and there is no line to tell the
// player about another place.
TEST_F(ManifestDirsTest, AWritableFolderKeepsTheManifestsBesideTheExecutable) {
  EXPECT_EQ(embedded_manifests_dir(), manifests());
  EXPECT_EQ(manifests_place_line(), std::nullopt);
  ASSERT_TRUE(init_manifests(app_));
  EXPECT_TRUE(fs::exists(manifests() / "company_manifest.json"));
}

TEST_F(ManifestDirsTest, APlayerWhoMayNotWriteThereGetsAFolderOfTheirOwn) {
  const fs::path app = root() / "app", data = root() / "data";
  const fs::path own = data / "Kavrowerk" / "GameLauncher" / "manifests";
  // The other user must be able to pass through the root folder, while app loses its write
  // permission. That makes the executable's folder readable but not writable.
  fs::permissions(root(), fs::perms(0755));
  fs::permissions(app, fs::perms(0555));
  // The callback gathers its results as lines of text, which are compared in one go below, so no
  // assertion has to run as the other user.
  auto lines = fakes::as_ordinary_user(
      [&] {
        std::string out;
        auto say = [&](const std::string& s) { out += s + "\n"; };
        say(embedded_manifests_dir().string());
        say(manifests_place_line().value_or("no line"));
        Status init = init_manifests(app_);
        say(init ? "initialised" : init.error());
        say(get_manifests_dir(app_));
        // Both the manifest file and the game-manifests folder must exist in the player's own
        // folder for this line to say "filled".
        say(fs::exists(own / "company_manifest.json") && fs::is_directory(own / "game-manifests") ? "filled" : "empty");
        Status wrote = write_company_manifest(app_, "{\"written\":true}");
        say(wrote ? slurp(own / "company_manifest.json") : wrote.error());
        // The cleanup has to follow the same choice of folder. It removes the player's own one,
        // hence "removed" as the last line.
        clean_bundle_for_update();
        say(fs::exists(own) ? "kept" : "removed");
        return out;
      },
      [&] {  // the player's home is their own
        // The data folder is created first and then given to user and group 65534, so that the
        // folders below it can be made without special rights.
        fs::create_directories(data);
        if (::chown(data.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown");
      });
  fs::permissions(app, fs::perms(0755));
  EXPECT_EQ(lines, own.string() + "\n" +
                       texts::manifests_for_this_user(quoted_path(own), quoted_path(app)) + "\n" +
                       "initialised\n" + own.string() + "\nfilled\n{\"written\":true}\nremoved\n");
  // Nothing may have been left beside the executable by init, the write or the cleanup.
  EXPECT_TRUE(fs::is_empty(app));
}

}  // namespace
}  // namespace quill::manifest::test

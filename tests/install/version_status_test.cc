/*
 * Checks how the launcher picks a platform's latest build, when the company manifest demands that
 * build, and how both are combined with the installation record into one JSON status. The first
 * two tests feed literal manifests straight to the two deciding functions. The fixture tests go
 * through the whole command instead, taking records and manifests from the state InstallTest
 * holds, and compare its text exactly or look for one field in it.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "install/version_status.h"

namespace quill::install::test {
namespace {

// The release instant decides first, and only equal instants fall back to comparing the version as
// plain text, character by character. So 9.0 beats 10.0 because '9' sorts after '1'; version
// numbers are not parsed.
TEST(LatestVersion, OrdersByReleaseThenVersionText) {
  struct Case {
    const char* name;
    const char* builds;  // the builds array
    const char* platform;
    std::optional<std::string> want;
  };
  // Dates compare as instants, not as text: 14:00+02:00 is 12:00Z, so those two builds tie and 1.1
  // wins by its version. In the null and invalid case, 1.5 lies one millisecond after the 1970
  // default and so beats 3.0, whose text is greater. Platform values are 1 in some cases and {} in
  // others because only the key's presence counts, and its case matters: "Linux" does not offer
  // linux.
  const Case cases[] = {
      {"a missing date counts as 1970",
       R"([{"version":"1.0","released":"2024-01-01T00:00:00Z","platforms":{"linux":1}},
           {"version":"1.1","platforms":{"linux":1}}])", "linux", "1.0"},
      {"null and invalid dates count as 1970 too",
       R"([{"version":"2.0","released":null,"platforms":{"linux":1}},
           {"version":"1.5","released":"1970-01-01T00:00:00.001Z","platforms":{"linux":1}},
           {"version":"3.0","released":"yesterday","platforms":{"linux":1}}])", "linux", "1.5"},
      {"same instant, other offsets: version text decides",
       R"([{"version":"1.0","released":"2024-05-01T14:00:00+02:00","platforms":{"linux":1}},
           {"version":"1.1","released":"2024-05-01T12:00:00Z","platforms":{"linux":1}}])", "linux", "1.1"},
      {"9.0 is greater than 10.0",
       R"([{"version":"10.0","released":"2024-05-01T12:00:00Z","platforms":{"linux":1}},
           {"version":"9.0","released":"2024-05-01T12:00:00Z","platforms":{"linux":1}}])", "linux", "9.0"},
      {"a prefix is smaller",
       R"([{"version":"1.0.1","platforms":{"linux":1}},{"version":"1.0","platforms":{"linux":1}}])",
       "linux", "1.0.1"},
      {"sub-millisecond fractions are dropped",
       R"([{"version":"b","released":"2024-05-01T12:00:00.0019Z","platforms":{"linux":1}},
           {"version":"a","released":"2024-05-01T12:00:00.0011Z","platforms":{"linux":1}}])", "linux", "b"},
      {"later date beats greater version",
       R"([{"version":"9","released":"2023-01-01T00:00:00Z","platforms":{"linux":{}}},
           {"version":"1","released":"2024-01-01T00:00:00Z","platforms":{"linux":{}}}])", "linux", "1"},
      {"other platforms ignored, exact key",
       R"([{"version":"2","platforms":{"Linux":1,"macos":1}},{"version":"1","platforms":{"linux":1}}])",
       "linux", "1"},
      {"no build offers the platform", R"([{"version":"2","platforms":{"macos":1}}])", "linux",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto manifest =
        manifest::deserialize_game_manifest_version_data(std::string(R"({"builds":)") + c.builds + "}");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(latest_version_for(*manifest, c.platform), c.want);
  }
}

// The first entry with the wanted gameId settles the answer, even when it lacks the flag and a
// later duplicate sets it; entries for other games are passed over. Truthy values such as 1 or
// "true" do not count, and a company text that has the wrong shape or does not parse yields false,
// not an error.
TEST(RequireLatest, OnlyTheLiteralTrueOfTheFirstEntryDemands) {
  struct Case {
    const char* company;
    bool want;
  };
  const Case cases[] = {
      {R"({"games":[{"gameId":"g","requireLatestForLaunch":true}]})", true},
      {R"({"games":[{"gameId":"g","requireLatestForLaunch":"true"}]})", false},
      {R"({"games":[{"gameId":"g","requireLatestForLaunch":1}]})", false},
      {R"({"games":[{"gameId":"g","requireLatestForLaunch":null}]})", false},
      {R"({"games":[{"gameId":"g"},{"gameId":"g","requireLatestForLaunch":true}]})", false},
      {R"({"games":[{"gameId":"h","requireLatestForLaunch":true},{"gameId":"g","requireLatestForLaunch":true}]})", true},
      {R"({"games":{"gameId":"g","requireLatestForLaunch":true}})", false},
      {R"({"games":[{"gameId":"g","requireLatestForLaunch":true}])", false},  // not JSON
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.company);
    EXPECT_EQ(require_latest_for_launch(c.company, "g"), c.want);
  }
}

class VersionStatus : public InstallTest {
 protected:
  // On failure the error text is returned in place of the status, so the caller's comparison also
  // shows what went wrong. Without a language the command asks for "en".
  std::string status(const std::optional<std::string>& language = std::nullopt) {
    auto s = get_game_version_status(core::AppHandle{}, "g", language);
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : s.error();
  }
};

TEST_F(VersionStatus, ComparesTheRecordWithTheLatestBuild) {
  // Release date and version text disagree here on purpose: 1.10 is newer by date but smaller than
  // 1.2 as text, so a linux answer of 1.10 shows that the date decided. Only 1.2 offers macos.
  const std::string two_builds =
      R"({"builds":[{"version":"1.10","released":"2024-02-01T00:00:00Z","platforms":{"linux":{}}},
                    {"version":"1.2","released":"2024-01-01T00:00:00Z","platforms":{"linux":{},"macos":{}}}]})";
  const std::string required = R"({"games":[{"gameId":"g","requireLatestForLaunch":true}]})";
  struct Case {
    const char* name;
    std::vector<GameInstallation> records;
    std::string manifest;  // empty: cannot be read
    std::string company;
    std::string want;
  };
  // An update is available only when both versions are known and differ, and it is required only
  // when it is available and the company manifest demands the latest. That is why the first case
  // reports the demand as true but the update as not required. A game manifest that is missing or
  // malformed makes latest_version null while the command still succeeds. The empty platform case
  // expects the linux build, so it presumes a Linux host.
  const Case cases[] = {
      {"no record, latest still reported", {}, two_builds, required,
       R"({"game_id":"g","installed_version":null,"latest_version":"1.10","update_available":false,"update_required":false,"require_latest_for_launch":true})"},
      {"any difference is an update", {{"g", "1.2", "/d", "/d/g/x", "linux"}}, two_builds, "{}",
       R"({"game_id":"g","installed_version":"1.2","latest_version":"1.10","update_available":true,"update_required":false,"require_latest_for_launch":false})"},
      {"required update", {{"g", "1.2", "/d", "/d/g/x", "linux"}}, two_builds, required,
       R"({"game_id":"g","installed_version":"1.2","latest_version":"1.10","update_available":true,"update_required":true,"require_latest_for_launch":true})"},
      {"record platform used", {{"g", "1.2", "/d", "/d/g/x", "macos"}}, two_builds, required,
       R"({"game_id":"g","installed_version":"1.2","latest_version":"1.2","update_available":false,"update_required":false,"require_latest_for_launch":true})"},
      {"no build offers the platform", {{"g", "1.2", "/d", "", "windows"}}, two_builds, required,
       R"({"game_id":"g","installed_version":"1.2","latest_version":null,"update_available":false,"update_required":false,"require_latest_for_launch":true})"},
      {"empty platform means the host's", {{"g", "1.2", "/d", "", ""}}, two_builds, "{}",
       R"({"game_id":"g","installed_version":"1.2","latest_version":"1.10","update_available":true,"update_required":false,"require_latest_for_launch":false})"},
      {"empty version is none", {{"g", "", "/d", "", "linux"}}, two_builds, "{}",
       R"({"game_id":"g","installed_version":null,"latest_version":"1.10","update_available":false,"update_required":false,"require_latest_for_launch":false})"},
      {"one build without platforms spoils the manifest", {{"g", "1.2", "/d", "", "linux"}},
       R"({"builds":[{"version":"1.10","platforms":{"linux":{}}},{"version":"1.2"}]})", required,
       R"({"game_id":"g","installed_version":"1.2","latest_version":null,"update_available":false,"update_required":false,"require_latest_for_launch":true})"},
      {"a number as release date spoils it too", {{"g", "1.2", "/d", "", "linux"}},
       R"({"builds":[{"version":"1.10","released":5,"platforms":{"linux":{}}}]})", "{}",
       R"({"game_id":"g","installed_version":"1.2","latest_version":null,"update_available":false,"update_required":false,"require_latest_for_launch":false})"},
      {"no manifest", {{"g", "1.2", "/d", "", "linux"}}, "", required,
       R"({"game_id":"g","installed_version":"1.2","latest_version":null,"update_available":false,"update_required":false,"require_latest_for_launch":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_records(c.records);
    // The map outlives each round of the loop; without clearing it, the "no manifest" case would
    // read the manifest of the case before.
    game_manifests_.clear();
    if (!c.manifest.empty()) game_manifests_["g/en"] = c.manifest;
    company_manifest_ = c.company;
    EXPECT_EQ(status(), c.want);
  }
}

TEST_F(VersionStatus, ReadsTheManifestOfTheRequestedLanguage) {
  game_manifests_["g/de"] = R"({"builds":[{"version":"de-1","platforms":{"linux":{}}}]})";
  EXPECT_NE(status("de").find(R"("latest_version":"de-1")"), std::string::npos);
  (void)status();
  // Exactly one request per call, in call order: the German lookup does not also ask for English,
  // and the call without a language goes to "en". No "g/en" manifest is set, yet that second call
  // must still succeed, as status() checks.
  EXPECT_EQ(requested_, (std::vector<std::string>{"g/de", "g/en"}));
}

}  // namespace
}  // namespace quill::install::test

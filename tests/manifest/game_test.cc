// The game manifest commands: remote first, the offline fallbacks and the file-name rule.
#include <atomic>
#include <functional>

#include "fakes/loopback_server.h"
#include <nlohmann/json.hpp>

#include "fixture.h"
#include "install/installation.h"
#include "manifest/game_manifests.h"

namespace quill::manifest::test {
namespace {

// Two fake servers stand behind these tests, one reached by the product's https host and one by
// its own URL. The company manifest written in SetUp ties them to game ids.
class GameTest : public ManifestFixture {
 protected:
  // The base SetUp has to run first: it makes the temporary root that company() writes under, and
  // it resets the HTTP test state before prod_ is routed.
  void SetUp() override {
    ManifestFixture::SetUp();
    prod_.route(kProdHost);
    prod_.on("GET", "/launcher/manifest/quillmere-prod_en.json",
             [](const fakes::RecordedRequest&, httplib::Response& res) {
               res.set_content("{\"game\":\"prod\"}", "application/json");
             });
    // Mode 0 numbers its answers, so "n":2 in a body means the server was asked twice. Mode 1 is
    // no JSON, mode 3 is valid JSON of 4106 bytes for the disk-limit test, and any other value (2
    // in these tests) is a 404.
    solo_.on("GET", "/solo_en.json", [this](const fakes::RecordedRequest&, httplib::Response& res) {
      if (solo_mode_ == 0) res.set_content("{\"game\":\"solo\",\"n\":" + std::to_string(++served_) + "}", "application/json");
      else if (solo_mode_ == 1) res.set_content("garbage", "text/plain");
      else if (solo_mode_ == 3) res.set_content("{\"pad\":\"" + std::string(4096, 'x') + "\"}", "application/json");
      else res.status = 404;
    });
    company({{"quillmere-prod", kProdManifestUrl}, {"solo", solo_.url("/solo_{lang}.json")}});
  }

  // Replaces the whole list, so a game left out is no longer listed. Ids go through dump(), which
  // escapes them: the backslashes of ..\..\evil are doubled in the file.
  void company(const std::vector<std::pair<std::string, std::string>>& games) {
    std::string text = "{\"games\":[";
    for (size_t i = 0; i < games.size(); ++i) {
      nlohmann::json g = {{"gameId", games[i].first}, {"manifestUrl", games[i].second}};
      text += (i ? "," : "") + g.dump();
    }
    write_text(manifests() / "company_manifest.json", text + "]}");
  }
  fs::path local(const std::string& name) const { return manifests() / "game-manifests" / name; }
  fs::path cached(const std::string& name) const { return cache() / "game-manifests" / name; }

  fakes::LoopbackServer prod_{{.https = true}};
  fakes::LoopbackServer solo_;
  std::atomic<int> solo_mode_{0};
  std::atomic<int> served_{0};
};

TEST_F(GameTest, RemoteCopyIsSavedBesideAndInTheCache) {
  sign_in("tok");
  // The n of 1 shows that the returned text and both saved files come from the first fetch. The
  // sign-in above lets the product through; without it the read ends in noEntitlement.
  for (const auto& [game, want] : std::vector<std::pair<std::string, std::string>>{
           {"quillmere-prod", "{\"game\":\"prod\"}"}, {"solo", "{\"game\":\"solo\",\"n\":1}"}}) {
    SCOPED_TRACE(game);
    auto got = read_game_manifest(app_, game, "en");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, want);
    EXPECT_EQ(slurp(local(game + "_en.json")), want);
    EXPECT_EQ(slurp(cached(game + "_en.json")), want);
  }
}

// Between two reads the company manifest may change in every way it can: written by the
// command, copied over on disk (same length, same time stamp, as a sync leaves it), or fetched
// anew once its cached copy is old. Each read looks the game up in the text of that moment.
TEST_F(GameTest, EveryReadLooksTheGameUpInTheCompanyManifestOfNow) {
  const fs::path file = manifests() / "company_manifest.json";
  const std::string remote_url = "\"manifestUrl\":\"" + solo_.url("/company.json") + "\",";
  auto listing = [&](const std::string& id, const std::string& head = "") {
    return "{" + head + "\"games\":[{\"gameId\":\"" + id + "\",\"manifestUrl\":\"" +
           solo_.url("/solo_{lang}.json") + "\"}]}";
  };
  // A remote copy names itself, as a firm's does, so it stays the one fetched once saved.
  std::atomic<bool> remote_lists_solo{true};
  solo_.on("GET", "/company.json", [&](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content(listing(remote_lists_solo ? "solo" : "sola", remote_url), "application/json");
  });
  const auto stamp = fs::last_write_time(file);
  // The ids solo and sola are both four letters, so two copies put down this way differ in neither
  // size nor time stamp. A cache that judged the file by those two would miss the change.
  auto copy_over = [&](const std::string& id) {
    write_text(file, listing(id));
    fs::last_write_time(file, stamp);
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool listed;
  };
  // The cases run in order, each starting from what the last one left behind, so moving one
  // changes what the others prove. In the sixth the local list is empty and solo can be found only
  // through the fetched copy. The seventh moves the clock by exactly kCompanyCacheSeconds, so an
  // age equal to the limit already counts as old.
  const std::vector<Case> cases = {
      {"as the fixture wrote it", [] {}, true},
      {"written without the game", [&] { ASSERT_TRUE(write_company_manifest(app_, listing("sola")).ok()); }, false},
      {"copied over with it", [&] { copy_over("solo"); }, true},
      {"copied over without it", [&] { copy_over("sola"); }, false},
      {"written as no JSON", [&] { ASSERT_TRUE(write_company_manifest(app_, "{\"games\":").ok()); }, false},
      {"naming a remote copy with it", [&] { write_text(file, "{" + remote_url + "\"games\":[]}"); }, true},
      {"its remote copy changed, seen once the cached one is old",
       [&] { remote_lists_solo = false; clock_->advance(std::chrono::seconds(kCompanyCacheSeconds)); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    ::testing::internal::CaptureStderr();
    (void)read_game_manifest(app_, "solo", "en");
    std::string out = ::testing::internal::GetCapturedStderr();
    // The log line shows whether the lookup found the game, whatever text the read then came back
    // with.
    EXPECT_EQ(out.find("Found manifest URL for game solo: ") != std::string::npos, c.listed) << out;
  }
}

// Nobody is signed in here, so the read stops before any request, and the old cache copy must not
// stand in for the refused product.
TEST_F(GameTest, ProductFailureIsFinalEvenWithACacheCopy) {
  write_text(cached("quillmere-prod_en.json"), "{\"old\":1}");
  auto got = read_game_manifest(app_, "quillmere-prod", "en");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "noEntitlement");
  EXPECT_EQ(prod_.request_count(), 0u);
}

TEST_F(GameTest, OtherGamesFallBackToTheCacheCopy) {
  struct Case {
    const char* name;
    int mode;
    std::optional<std::string> cache_copy;
    bool ok;
    std::string want;
  };
  // Mode 2 gives the 404. The byte FF cannot occur in UTF-8, so that cache copy is present yet
  // refused, with the same error as when there is no copy at all.
  const std::vector<Case> cases = {
      {"404 with a cache copy", 2, "{\"old\":1}", true, "{\"old\":1}"},
      {"garbage keeps the good copy", 1, "{\"old\":1}", true, "{\"old\":1}"},
      {"cache copy not UTF-8", 2, std::string("\xFF"), false,
       "Could not find a valid game manifest for 'solo' (language: en)"},
      {"no cache copy", 2, std::nullopt, false,
       "Could not find a valid game manifest for 'solo' (language: en)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset a text kept from an earlier case could answer instead of the server or
    // the cache copy under test.
    clear_manifest_caches();
    std::error_code ec;
    fs::remove_all(cache() / "game-manifests", ec);
    if (c.cache_copy) write_text(cached("solo_en.json"), *c.cache_copy);
    solo_mode_ = c.mode;
    auto got = read_game_manifest(app_, "solo", "en");
    ASSERT_EQ(got.ok(), c.ok);
    EXPECT_EQ(c.ok ? *got : got.error(), c.want);
    if (c.cache_copy) {
      EXPECT_EQ(slurp(cached("solo_en.json")), *c.cache_copy);
    }
  }
}

// The id ghost is not in the company manifest and has no cache copy, so only the file beside the
// executable could supply its text.
TEST_F(GameTest, TheLocalCopyIsNeverRead) {
  write_text(local("ghost_en.json"), "{\"local\":1}");
  auto got = read_game_manifest(app_, "ghost", "en");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Could not find a valid game manifest for 'ghost' (language: en)");
}

TEST_F(GameTest, FetchedTextIsReturnedWhenItsSaveFails) {
  // A folder with something in it sits where the file should go, so a rename onto it fails
  // whatever the user's permissions.
  fs::create_directories(local("solo_en.json") / "blocker");
  auto got = read_game_manifest(app_, "solo", "en");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "{\"game\":\"solo\",\"n\":1}");
}

TEST_F(GameTest, HostileIdsWriteNothingOutsideTheManifestFolders) {
  std::string evil = "..\\..\\evil";
  solo_.on("GET", "/evil.json", [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  // Reads of both ids succeed with the fetched {}, since a refused file name costs the save and
  // not the text. Writing and forced reload need the name and fail.
  company({{evil, solo_.url("/evil.json")}, {"../up", solo_.url("/evil.json")}});
  EXPECT_TRUE(read_game_manifest(app_, evil, "en").ok());
  EXPECT_TRUE(read_game_manifest(app_, "../up", "en").ok());
  EXPECT_FALSE(write_game_manifest(app_, "../up", "en", "{}").ok());
  EXPECT_FALSE(write_game_manifest(app_, "solo", "../../x", "{}").ok());
  EXPECT_FALSE(force_reload_manifest(app_, "../up", "en").ok());
  // A path built from "../up" would step from game-manifests to manifests/up_en.json, and one from
  // "../../x" would end in x.json, both inside this walk. The backslash id would be one long Linux
  // file name, hence ends_with.
  for (const auto& e : fs::recursive_directory_iterator(root())) {
    std::string name = e.path().filename().string();
    EXPECT_FALSE(name.ends_with("evil_en.json") || name.ends_with("up_en.json") || name == "x.json")
        << e.path();
  }
}

TEST_F(GameTest, WriteGameManifestWritesAnyText) {
  ASSERT_TRUE(write_game_manifest(app_, "solo", "de", "not json").ok());
  EXPECT_EQ(slurp(local("solo_de.json")), "not json");
}

TEST_F(GameTest, ForceReloadAlwaysAsksTheServer) {
  ASSERT_EQ(*read_game_manifest(app_, "solo", "en"), "{\"game\":\"solo\",\"n\":1}");
  // The second read still says n 1, so it was answered without the server; n 2 from the forced
  // reload therefore proves a new request.
  ASSERT_EQ(*read_game_manifest(app_, "solo", "en"), "{\"game\":\"solo\",\"n\":1}");
  auto got = force_reload_manifest(app_, "solo", "en");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "{\"game\":\"solo\",\"n\":2}");
  EXPECT_EQ(slurp(local("solo_en.json")), *got);
  EXPECT_EQ(slurp(cached("solo_en.json")), *got);
}

TEST_F(GameTest, ForceReloadFallbacks) {
  fs::path source = root() / "source";
  ::setenv(kClientManifestDirVar, source.c_str(), 1);
  // This names an executable for version 1 on linux, matching the installation saved below, so the
  // reload can replace "old" with games/solo/bin/solo.
  const std::string src = R"({"builds":[{"version":"1","platforms":{"linux":{"executable":"bin/solo"}}}]})";
  write_text(source / "game-manifests" / "solo_en.json", src);
  write_text(local("solo_en.json"), src);
  const fs::path games = root() / "games";
  ASSERT_TRUE(install::save_installations({{"solo", "1", games.string(), "old", "linux"}}).ok());
  solo_mode_ = 2;

  ::testing::internal::CaptureStderr();
  auto got = force_reload_manifest(app_, "solo", "en");
  std::string out = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, src);
  EXPECT_NE(out.find("Remote fetch failed, falling back to local source files\n"), std::string::npos);
  EXPECT_NE(out.rfind("Successfully synced and verified manifest\n"), std::string::npos) << out;
  EXPECT_EQ(install::find_installation("solo")->executable_path, (games / "solo" / "bin/solo").string());

  // A fetched text that cannot be stored locally is dropped for the source copy.
  solo_mode_ = 3;
  {
    // The 4106-byte answer goes past the limit while the source copy, under 100 bytes, fits. The
    // block lifts the limit before the later writes.
    FileSizeLimit full(1024);
    got = force_reload_manifest(app_, "solo", "en");
  }
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, src);
  EXPECT_EQ(slurp(local("solo_en.json")), src);

  // No source copy; and a product never copies one.
  auto missing = force_reload_manifest(app_, "solo", "de");
  EXPECT_TRUE(missing.error().starts_with("Source file not found: ")) << missing.error();
  // This list drops the product, leaving no URL to fetch it from. The source copy written next
  // would do for an ordinary game, but here the error stands.
  company({{"solo", solo_.url("/solo_{lang}.json")}});
  write_text(source / "game-manifests" / "quillmere-prod_en.json", "{\"src\":1}");
  auto product = force_reload_manifest(app_, "quillmere-prod", "en");
  EXPECT_EQ(product.error(), "Quillmere Pellucine could not securely load this game. Please try again.");
  EXPECT_FALSE(fs::exists(local("quillmere-prod_en.json")));
}

}  // namespace
}  // namespace quill::manifest::test

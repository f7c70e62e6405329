// The sync and refresh reports, line by line against golden runs.
#include "fakes/loopback_server.h"
#include <nlohmann/json.hpp>

#include "fixture.h"
#include "manifest/company_manifests.h"
#include "manifest/sync.h"
#include "util/base/text.h"

namespace quill::manifest::test {
namespace {

using ReportTest = ManifestFixture;

// Expected paths go through quoted_path, so the tests check where a path stands in the report and
// not how it is quoted.
std::string q(const fs::path& p) { return quoted_path(p); }

TEST_F(ReportTest, SyncGoldenRun) {
  fs::path s = root() / "source";
  ::setenv(kClientManifestDirVar, s.c_str(), 1);
  write_text(s / "company_manifest.json", "{\"c\":1}");
  write_text(s / "game-manifests" / "a_en.json", "{\"builds\":[]}");
  // Neither this file nor the folder named x.json below may be copied or counted: the summary has
  // one file and no errors.
  write_text(s / "game-manifests" / "readme.txt", "skip me");
  fs::create_directories(s / "game-manifests" / "x.json");
  fs::path d = manifests(), g = manifests() / "game-manifests";

  // Neither target folder exists yet, which is why both Creating lines are expected. The company
  // manifest, the 7 bytes {"c":1}, is left out of the summary, which counts the one game manifest.
  // The id a is a_en.json without its language, and its Updated line appears though this test
  // records no installation.
  std::string want = "MANIFEST SYNC RESULTS \n\n"
                     "Creating target directory: " + q(d) + "\n"
                     "Creating game manifests target directory: " + q(g) + "\n"
                     "Copying company manifest:\n"
                     "  From: " + q(s / "company_manifest.json") + "\n"
                     "  To: " + q(d / "company_manifest.json") + "\n"
                     "Company manifest copied: 7 bytes\n"
                     "\n"
                     "Syncing game manifests:\n"
                     "Copying game manifest: a_en.json\n"
                     "Successfully wrote to: " + q(g / "a_en.json") + "\n"
                     "Updated installed game executables for a\n"
                     "\n"
                     " SUMMARY: 1 files copied successfully, 0 errors\n"
                     "\n"
                     " MANIFEST SYNC COMPLETE\n";
  EXPECT_EQ(sync_manifests_command(app_), want);
  EXPECT_EQ(slurp(g / "a_en.json"), "{\"builds\":[]}");
  EXPECT_EQ(slurp(d / "company_manifest.json"), "{\"c\":1}");
}

// Three runs share one set of folders, and each adds something the last one lacked, so their order
// matters.
TEST_F(ReportTest, SyncEndings) {
  fs::path s = root() / "source";
  ::setenv(kClientManifestDirVar, s.c_str(), 1);
  // With the targets made beforehand, the reports below have no Creating lines.
  fs::create_directories(manifests() / "game-manifests");
  fs::create_directories(s);  // the source folder exists, its game-manifests does not
  fs::path sg = s / "game-manifests";

  // A missing game-manifests source ends the run right there, with no summary and no closing line.
  EXPECT_EQ(sync_manifests_command(app_),
            "MANIFEST SYNC RESULTS \n\nSource manifests directory not found: " + q(sg) + "\n");

  fs::create_directories(sg);
  // A missing company manifest is reported but not counted as an error. The run still ends as
  // FAILED because nothing was copied; zero errors are not enough.
  EXPECT_EQ(sync_manifests_command(app_),
            "MANIFEST SYNC RESULTS \n\n"
            "Company manifest not found at source: " + q(s / "company_manifest.json") + "\n\n"
            "Syncing game manifests:\n\n"
            " SUMMARY: 0 files copied successfully, 0 errors\n\n"
            " MANIFEST SYNC FAILED\n");

  // One copy and one failure (a file that is not UTF-8) still completes.
  write_text(sg / "quillmere-prod_en.json", "{}");
  // The byte FF is never valid in UTF-8, so this file fails on reading, after its Copying line is
  // already out.
  write_text(sg / "solo.json", "\xFF");
  std::string report = sync_manifests_command(app_);
  EXPECT_NE(report.find("Updated installed game executables for quillmere-prod\n"), std::string::npos);
  EXPECT_NE(report.find("Copying game manifest: solo.json\nFailed to read source file: "),
            std::string::npos) << report;
  // One error does not spoil the ending: a single copied file is enough for COMPLETE, even with
  // the company manifest still absent.
  EXPECT_TRUE(report.ends_with(" SUMMARY: 1 files copied successfully, 1 errors\n\n"
                               " MANIFEST SYNC COMPLETE\n")) << report;
}

TEST_F(ReportTest, RefreshGoldenRun) {
  fakes::LoopbackServer server;
  // The games differ in their languages. For solo the number between the two strings is dropped;
  // duo lists none and gets en; empty has an empty array and gets 0/0, not the default. That array
  // is spelled out because bare braces would not make one in nlohmann::json.
  nlohmann::ordered_json remote = {
      {"games",
       {{{"gameId", "solo"}, {"manifestUrl", server.url("/solo_{lang}.json")},
         {"supportedLanguages", {"en", 7, "de"}}},
        {{"gameId", "duo"}, {"manifestUrl", server.url("/duo_{lang}.json")}},
        {{"gameId", "empty"}, {"manifestUrl", server.url("/empty_{lang}.json")},
         {"supportedLanguages", nlohmann::ordered_json::array()}}}}};
  const std::string remote_text = remote.dump();
  server.on("GET", "/company.json", [&](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content(remote_text, "application/json");
  });
  // No handler answers solo_de.json, so that language gets the 404 the report shows.
  for (const char* path : {"/solo_en.json", "/duo_en.json"})
    server.on("GET", path, [](const fakes::RecordedRequest&, httplib::Response& res) {
      res.set_content("{\"builds\":[]}", "application/json");
    });
  std::string url = server.url("/company.json");
  // The local manifest holds only the URL, so the three games in the report must come from the
  // fetched one.
  write_text(manifests() / "company_manifest.json", "{\"manifestUrl\":\"" + url + "\"}");
  // A warm cache must not answer: the refresh asks the server for everything.
  ASSERT_TRUE(fetch_remote_company_manifest(url).ok());

  // The games come sorted by id (duo, empty, solo) and not in the order of the listing. Each
  // fetched body, {"builds":[]}, is 13 bytes. A failed language only lowers its own game's count,
  // here to 1/2, and the run still reaches COMPLETE.
  std::string want =
      "REFRESH MANIFESTS RESULTS\n\n"
      "Found company manifest URL: " + url + "\n"
      "Successfully fetched remote company manifest (" + std::to_string(remote_text.size()) + " bytes)\n"
      "Saved remote company manifest locally\n"
      "Also saved company manifest to persistent cache\n"
      "\n"
      "Found 3 game manifest URLs\n"
      "\n"
      "Refreshing game: duo\n"
      "  - Language: en\n"
      "    Also saved to persistent cache\n"
      "    Successfully refreshed from remote (13 bytes)\n"
      "  Successfully refreshed 1/1 languages\n"
      "\n"
      "Refreshing game: empty\n"
      "Found supported languages: []\n"
      "  Successfully refreshed 0/0 languages\n"
      "\n"
      "Refreshing game: solo\n"
      "Found supported languages: [\"en\", \"de\"]\n"
      "  - Language: en\n"
      "    Also saved to persistent cache\n"
      "    Successfully refreshed from remote (13 bytes)\n"
      "  - Language: de\n"
      "    Failed to fetch from remote: Failed to fetch game manifest for solo (de): HTTP error "
      "after 1 attempts: 404 Not Found\n"
      "  Successfully refreshed 1/2 languages\n"
      "\n"
      "MANIFEST REFRESH COMPLETE\n";
  EXPECT_EQ(force_refresh_all_manifests(app_), want);
  EXPECT_EQ(server.requests().size(), 5u);  // company twice, duo, solo en and de
  EXPECT_EQ(slurp(manifests() / "company_manifest.json"), remote_text);
  EXPECT_EQ(slurp(cache() / "company_manifest.json"), remote_text);
  EXPECT_EQ(slurp(manifests() / "game-manifests" / "solo_en.json"), "{\"builds\":[]}");
  EXPECT_EQ(slurp(cache() / "game-manifests" / "duo_en.json"), "{\"builds\":[]}");
  // A language that failed leaves no file behind, not even an empty one.
  EXPECT_FALSE(fs::exists(manifests() / "game-manifests" / "solo_de.json"));
}

TEST_F(ReportTest, RefreshEarlyEndings) {
  // The heading and the closing line are printed however early the refresh ends. The steps below
  // reuse one local file: absent, then without a URL, then broken JSON, then with a URL whose
  // answer lists no usable games.
  const std::string head = "REFRESH MANIFESTS RESULTS\n\n";
  const std::string tail = "\nMANIFEST REFRESH COMPLETE\n";
  fs::path local = manifests() / "company_manifest.json";
  EXPECT_EQ(force_refresh_all_manifests(app_),
            head + "Local company manifest not found at: " + q(local) + "\n" + tail);

  ASSERT_TRUE(init_manifests(app_).ok());  // the compiled-in manifest has no manifestUrl
  EXPECT_EQ(force_refresh_all_manifests(app_),
            head + "No company manifest URL found in local manifest\n" + tail);

  write_text(local, "{");
  EXPECT_EQ(force_refresh_all_manifests(app_),
            head + "Failed to parse local company manifest JSON: EOF while parsing an object at "
                   "line 1 column 1\n" + tail);

  fakes::LoopbackServer server;
  server.on("GET", "/c.json", [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content("{\"games\":{}}", "application/json");
  });
  // Here games is an object and not an array, which counts as no games. That is found only after
  // the save, so the fetched text has already replaced this local manifest.
  write_text(local, "{\"manifestUrl\":\"" + server.url("/c.json") + "\"}");
  std::string report = force_refresh_all_manifests(app_);
  EXPECT_TRUE(report.ends_with("Also saved company manifest to persistent cache\n"
                               "Failed to extract game manifest URLs: No games found in company "
                               "manifest\n" + tail)) << report;
}

}  // namespace
}  // namespace quill::manifest::test

// The game-manifest (600 s) and company-manifest (300 s) caches, and the URL map.
#include <atomic>
#include <chrono>

#include "fakes/loopback_server.h"
#include "fixture.h"
#include "manifest/remote.h"

namespace quill::manifest::test {
namespace {

using namespace std::chrono_literals;

// Serves {"n":<request number>} so each answer tells which request made it.
void counting(fakes::LoopbackServer& server, const std::string& path) {
  // The handler holds the counter by shared pointer, so it lives on after this function returns.
  // Each call makes a new counter, so every path counts its own requests from 1.
  auto n = std::make_shared<std::atomic<int>>(0);
  server.on("GET", path, [n](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content("{\"n\":" + std::to_string(++*n) + "}", "application/json");
  });
}

using CacheTest = ManifestFixture;

// An entry is fresh while its age is below 600 s: at 599.9 s the first answer comes back, at
// exactly 600 s the server is asked again. A negative age also counts as expired, so a clock that
// was set back cannot keep an entry alive.
TEST_F(CacheTest, GameEntryAges) {
  struct Case {
    const char* name;
    std::chrono::milliseconds step;
    std::string second;  // what the second read returns
  };
  const std::vector<Case> cases = {
      {"10 s later", 10s, "{\"n\":1}"},
      {"599.9 s later", 599900ms, "{\"n\":1}"},
      {"600 s later", 600s, "{\"n\":2}"},
      {"clock set back", -1s, "{\"n\":2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one game and language, and the entry is not tied to the URL. Without
    // clearing, a row could be served the answer of the previous row's server.
    clear_manifest_caches();
    fakes::LoopbackServer server;
    counting(server, "/solo_en.json");
    std::string tmpl = server.url("/solo_{lang}.json");
    ASSERT_EQ(*fetch_remote_game_manifest(tmpl, "solo", "en"), "{\"n\":1}");
    // Moves only the test clock, so a ten-minute age costs no real time.
    clock_->advance(c.step);
    auto again = fetch_remote_game_manifest(tmpl, "solo", "en");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, c.second);
  }
}

// Each language has its own path and its own counter, so the number in an answer shows whether
// that language was fetched again.
TEST_F(CacheTest, EntriesAreKeyedByGameAndLanguageAndCanBeForgotten) {
  fakes::LoopbackServer server;
  counting(server, "/solo_en_en.json");
  counting(server, "/solo_de_de.json");
  std::string tmpl = server.url("/solo_{lang}_{lang}.json");  // both placeholders replaced
  EXPECT_EQ(*fetch_remote_game_manifest(tmpl, "solo", "en"), "{\"n\":1}");
  EXPECT_EQ(*fetch_remote_game_manifest(tmpl, "solo", "de"), "{\"n\":1}");
  // Forgets the English entry only. The next English read makes request 2 on its path, while
  // German still returns its first answer, for three requests in total.
  invalidate_game_manifest_cache("solo", "en");
  EXPECT_EQ(*fetch_remote_game_manifest(tmpl, "solo", "en"), "{\"n\":2}");
  EXPECT_EQ(*fetch_remote_game_manifest(tmpl, "solo", "de"), "{\"n\":1}");
  EXPECT_EQ(server.request_count(), 3u);
}

// A cached product manifest needs no token while it is fresh. The token matters again only when
// the entry has expired and a real fetch is due.
TEST_F(CacheTest, ProductEntryIsServedAfterTheSessionEnds) {
  fakes::LoopbackServer server({.https = true});
  server.route(kProdHost);
  counting(server, "/launcher/manifest/quillmere-prod_en.json");
  sign_in("tok");
  ASSERT_TRUE(fetch_remote_game_manifest(kProdManifestUrl, "quillmere-prod", "en").ok());
  // With no token source left, any further fetch of the product would fail, so the answer below
  // can only come from the cache.
  auth0::testing::set_id_token_source(nullptr);
  EXPECT_EQ(*fetch_remote_game_manifest(kProdManifestUrl, "quillmere-prod", "en"), "{\"n\":1}");
  // The entry is now exactly 600 s old and counts as expired. The old copy is not offered as a
  // fallback, and the caller gets the entitlement error unchanged.
  clock_->advance(600s);
  auto later = fetch_remote_game_manifest(kProdManifestUrl, "quillmere-prod", "en");
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "noEntitlement");
}

// A failed fetch is reported as such even while an older good copy is held, and the next read asks
// the server again.
TEST_F(CacheTest, FailuresAreNeitherCachedNorEvictAnything) {
  fakes::LoopbackServer server;
  // Selects what the server sends: 0 for good JSON, 1 for HTML with a success status, 2 for a 404.
  // It is atomic because the handler may run on another thread.
  auto mode = std::make_shared<std::atomic<int>>(0);
  server.on("GET", "/solo_en.json", [mode](const fakes::RecordedRequest&, httplib::Response& res) {
    if (*mode == 0) res.set_content("{\"good\":1}", "application/json");
    else if (*mode == 1) res.set_content("<html>oops", "text/html");
    else res.status = 404;
  });
  std::string tmpl = server.url("/solo_{lang}.json");
  ASSERT_TRUE(fetch_remote_game_manifest(tmpl, "solo", "en").ok());
  // 601 s is past the 600 s limit, so the next read has to go to the server and meets the bad
  // answer.
  clock_->advance(601s);  // stale, still held
  *mode = 1;
  auto garbage = fetch_remote_game_manifest(tmpl, "solo", "en");
  ASSERT_FALSE(garbage.ok());
  EXPECT_TRUE(garbage.error().starts_with(
      "Failed to fetch game manifest for solo (en): the server's manifest is not valid JSON: "))
      << garbage.error();
  *mode = 2;
  // The 404 text shows that the earlier garbage answer was not stored, since a cached failure
  // would have repeated the JSON error.
  EXPECT_EQ(fetch_remote_game_manifest(tmpl, "solo", "en").error(),
            "Failed to fetch game manifest for solo (en): HTTP error after 1 attempts: 404 Not Found");
}

// Only a JSON object is handed on; anything else is refused with the reader's own words.
TEST_F(CacheTest, OnlyAJsonObjectIsHandedOn) {
  const std::string prefix = "Failed to fetch game manifest for solo (en): the server's manifest is not valid JSON: ";
  struct Case {
    std::string body;
    std::string error;  // empty: handed on as it came
  };
  // Columns count bytes from 1. In {"a":1} x the object fills columns 1 to 7, the space is column
  // 8 and the stray x is column 9. Broken syntax is reported before a wrong top-level type, so
  // "[1," gives an end-of-input error and not the one about the object.
  const std::vector<Case> cases = {
      {"{\"a\":[1,{\"b\":\"caf\xc3\xa9\"}]}", ""},
      {" \r\n\t{} \n", ""},
      {"[{\"a\":1}]", "the top level is not an object"},
      {"\"{}\"", "the top level is not an object"},
      {"\n 7", "the top level is not an object"},
      {"null", "the top level is not an object"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":tru}", "expected ident at line 1 column 9"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
  };
  fakes::LoopbackServer server;
  // The handler reads this index to pick the body for the current row, so one server can serve the
  // whole table.
  auto at = std::make_shared<std::atomic<std::size_t>>(0);
  auto bodies = std::make_shared<std::vector<std::string>>();
  for (const auto& c : cases) bodies->push_back(c.body);
  server.on("GET", "/solo_en.json", [at, bodies](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content((*bodies)[*at], "application/json");
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.body));
    // All rows use the same game and language, so the first good body would otherwise be served
    // for every later row.
    clear_manifest_caches();
    auto got = fetch_remote_game_manifest(server.url("/solo_{lang}.json"), "solo", "en");
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error();
      // The text is returned byte for byte. The second row keeps its surrounding blanks and line
      // breaks, so nothing is trimmed or written anew.
      EXPECT_EQ(*got, c.body);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), prefix + c.error);
    }
    // Moves on only after the row has been checked. A fatal failure above leaves the whole test,
    // so row and body cannot drift apart.
    ++*at;
  }
}

// For the product the caller gets one general sentence, and the reason appears only on stderr.
// Both halves are checked for each row.
TEST_F(CacheTest, ProductErrorsHideTheirDetail) {
  fakes::LoopbackServer server({.https = true});
  server.route(kProdHost);
  server.on("GET", "/launcher/manifest/quillmere-prod_en.json",
            [](const fakes::RecordedRequest&, httplib::Response& res) { res.status = 503; });
  sign_in("tok");
  // The first URL is allowed and uses up all three attempts on the 503. The second is refused by
  // the URL rule before anything is sent.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kProdManifestUrl, "Quillmere manifest failed: secure native request"},  // 3 x 503
      {"https://api.quillmere.example/other_{lang}.json",
       "Quillmere manifest rejected: native URL policy mismatch"},
  };
  for (const auto& [tmpl, line] : cases) {
    SCOPED_TRACE(tmpl);
    ::testing::internal::CaptureStderr();
    auto got = fetch_remote_game_manifest(tmpl, "quillmere-prod", "en");
    std::string out = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Quillmere Pellucine could not securely load this game. Please try again.");
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
  }
  // All three requests belong to the first row, which proves that the refused URL never reached
  // the server.
  EXPECT_EQ(server.request_count(), 3u);
}

// The company cache is a single slot that ignores the URL: while it is fresh, asking for b returns
// what a had answered.
TEST_F(CacheTest, CompanySlotAnswersAnyUrlWhileFresh) {
  fakes::LoopbackServer server;
  counting(server, "/a.json");
  counting(server, "/b.json");
  EXPECT_EQ(*fetch_remote_company_manifest(server.url("/a.json")), "{\"n\":1}");
  clock_->advance(299s);
  EXPECT_EQ(*fetch_remote_company_manifest(server.url("/b.json")), "{\"n\":1}");
  // The total is now 299 + 1 = 300 s, the point where the slot expires. Only now is b fetched, and
  // its own counter gives 1.
  clock_->advance(1s);
  EXPECT_EQ(*fetch_remote_company_manifest(server.url("/b.json")), "{\"n\":1}");  // b's first
  EXPECT_EQ(server.request_count(), 2u);
  clear_company_manifest_cache();
  EXPECT_EQ(*fetch_remote_company_manifest(server.url("/a.json")), "{\"n\":2}");
  // The address is not one of the server's, but the slot was filled just above, so the call
  // succeeds without using it.
  EXPECT_EQ(fetch_remote_company_manifest("http://127.0.0.1:1/x").ok(), true);  // still fresh
}

TEST_F(CacheTest, ExtractGameManifestUrls) {
  struct Case {
    const char* text;
    std::map<std::string, std::string> want;
    const char* error;
  };
  // For a repeated gameId the last URL wins. Entries that are not objects, have a gameId that is
  // not a string, or lack a manifestUrl are skipped without an error. An empty games array gives
  // an empty map, while an object under games is treated like a missing list.
  const std::vector<Case> cases = {
      {R"({"games":[{"gameId":"a","manifestUrl":"u1"},{"gameId":"a","manifestUrl":"u2"},{"gameId":"b"}]})",
       {{"a", "u2"}}, nullptr},
      {R"({"games":[]})", {}, nullptr},
      {R"({"games":[5,{"gameId":1,"manifestUrl":"x"},{"gameId":"c","manifestUrl":"y","supportedLanguages":["de"]}]})",
       {{"c", "y"}}, nullptr},
      {R"({"games":{}})", {}, "No games found in company manifest"},
      {R"({"nogames":1})", {}, "No games found in company manifest"},
      {"{", {}, "Failed to parse company manifest JSON: EOF while parsing an object at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = extract_game_manifest_urls(c.text);
    // A null error marks a row that must succeed, which keeps the valid but empty map apart from a
    // failure.
    if (c.error) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
    } else {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace quill::manifest::test

// The authenticated fetch: its retry ladder, waits and texts, and who gets which token.
#include <atomic>
#include <chrono>
#include <vector>

#include "auth/stored_tokens.h"
#include "fakes/loopback_server.h"
#include "fixture.h"
#include "manifest/remote.h"
#include "manifest/texts.h"

namespace quill::manifest::test {
namespace {

using std::chrono::milliseconds;

// Only the status is required, so {503} is a complete reply with "{}" as its body. An empty
// location means that no Location header is sent.
struct Reply {
  int status;
  std::string body = "{}";
  std::string location = {};
};

// Answers `path` with the script, one reply per request; the last reply repeats.
void script(fakes::LoopbackServer& server, const std::string& path, std::vector<Reply> replies) {
  auto next = std::make_shared<std::atomic<size_t>>(0);
  server.on("GET", path, [replies, next](const fakes::RecordedRequest&, httplib::Response& res) {
    // fetch_add returns the old value, so the first request gets reply 0. The index is capped at
    // the last reply: with two replies, the third request has index 2 and is answered by reply 1
    // again.
    size_t i = std::min(next->fetch_add(1), replies.size() - 1);
    res.status = replies[i].status;
    if (!replies[i].location.empty()) res.set_header("Location", replies[i].location);
    res.set_content(replies[i].body, "application/json");
  });
}

using FetchTest = ManifestFixture;

// At most three attempts are made. 408, 429 and the 5xx codes in the table are tried again, while
// 401, 403 and 404 end the fetch at once, and the first two have short texts of their own.
TEST_F(FetchTest, RetryLadder) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::string want;  // the body, or the error text
    bool ok;
    size_t requests;
    // The base waits are 500 ms and then 1000 ms, with up to 99 ms on top, so only a range can be
    // checked. The number of ranges is also the number of waits expected.
    std::vector<std::pair<int, int>> waits;  // inclusive ranges in ms
  };
  // The error names the last status and the attempt that met it: 500 followed by 404 reads "after
  // 2 attempts: 404", although a third attempt was still left.
  const std::vector<Case> cases = {
      {"503 three times", {{503}}, "HTTP error after 3 attempts: 503 Service Unavailable", false, 3,
       {{500, 599}, {1000, 1099}}},
      {"503 then 200", {{503}, {200, "{\"v\":1}"}}, "{\"v\":1}", true, 2, {{500, 599}}},
      {"429 408 then 200", {{429}, {408}, {200, "{}"}}, "{}", true, 3, {{500, 599}, {1000, 1099}}},
      {"401", {{401}}, "unauthorized", false, 1, {}},
      {"403", {{403}}, "noEntitlement", false, 1, {}},
      {"404 at attempt 1", {{404}}, "HTTP error after 1 attempts: 404 Not Found", false, 1, {}},
      {"500 then 404", {{500}, {404}}, "HTTP error after 2 attempts: 404 Not Found", false, 2,
       {{500, 599}}},
      {"unknown status", {{599}}, "HTTP error after 3 attempts: 599 <unknown status code>", false,
       3, {{500, 599}, {1000, 1099}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clock for each row keeps its list of waits free of those from earlier rows.
    auto clock = std::make_shared<ManualClock>();
    ClockOverride over(clock);
    fakes::LoopbackServer server;
    script(server, "/m.json", c.replies);
    auto got = fetch_with_auth(server.url("/m.json"), std::string("solo"));
    ASSERT_EQ(got.ok(), c.ok);
    EXPECT_EQ(c.ok ? *got : got.error(), c.want);
    EXPECT_EQ(server.request_count(), c.requests);
    auto sleeps = clock->sleeps();
    // Has to be fatal, because the loop below uses the same index for both lists.
    ASSERT_EQ(sleeps.size(), c.waits.size());
    for (size_t i = 0; i < sleeps.size(); ++i) {
      EXPECT_GE(sleeps[i].count(), c.waits[i].first);
      EXPECT_LE(sleeps[i].count(), c.waits[i].second);
    }
  }
}

TEST_F(FetchTest, LinesOfOneRetryAreExact) {
  fakes::LoopbackServer server;
  script(server, "/m.json", {{503}, {200, "{\"a\":2}"}});
  std::string url = server.url("/m.json");
  ::testing::internal::CaptureStderr();
  auto got = fetch_with_auth(url, std::nullopt);
  std::string out = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok());
  // The wait has a varying part, so its value is read back from the clock and put into the
  // expected text. The 7 bytes in the last line are the length of {"a":2}.
  std::string wait = std::to_string(clock_->sleeps().at(0).count());
  EXPECT_EQ(out, "Fetching URL: " + url + " (attempt 1/3)\n"
                 "Response status: 503 Service Unavailable\n"
                 "Retryable HTTP error: 503 Service Unavailable, will retry\n"
                 "Waiting " + wait + "ms before retry...\n"
                 "Fetching URL: " + url + " (attempt 2/3)\n"
                 "Response status: 200 OK\n"
                 "Successfully fetched content (7 bytes)\n");
}

TEST_F(FetchTest, TransportFailureRetriesThenGivesUp) {
  std::string url;
  {
    // The server exists only inside this block. Afterwards its address is still well formed, but
    // nothing answers there, which gives a failure without any HTTP status.
    fakes::LoopbackServer gone;
    url = gone.url("/m.json");
  }
  auto got = fetch_with_auth(url, std::string("solo"));
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().starts_with("Request failed after 3 attempts: ")) << got.error();
  // Three attempts have two waits between them, and there is none after the last.
  EXPECT_EQ(clock_->sleeps().size(), 2u);
}

// The token is needed before a product request can be sent. Without one the fetch ends in its
// first attempt, after the log line but before any traffic, and it is not retried.
TEST_F(FetchTest, ProductWithoutSessionSendsNothing) {
  fakes::LoopbackServer server({.https = true});
  server.route(kProdHost);
  std::string url = "https://api.quillmere.example/launcher/manifest/quillmere-prod_en.json";
  ::testing::internal::CaptureStderr();
  auto got = fetch_with_auth(url, std::string("quillmere-prod"));
  std::string out = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "noEntitlement");
  EXPECT_EQ(out, "Fetching URL: " + url + " (attempt 1/3)\n");
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(clock_->sleeps().empty());
}

// Product requests carry the identity token and do not follow redirects. Each row must end after
// exactly one request, whatever the answer.
TEST_F(FetchTest, ProductAnswers) {
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
    std::string want;
    std::string url = "https://dev-api.quillmere.example/launcher/manifest/quillmere-dev_en.json";
  };
  const std::vector<Case> cases = {
      {"200", {200, "{\"game\":\"Q\"}"}, true, "{\"game\":\"Q\"}"},
      {"401", {401}, false, "unauthorized"},
      {"403", {403}, false, "noEntitlement"},
      {"302 is refused", {302, "", "https://dev-api.quillmere.example/elsewhere"}, false,
       "HTTP error after 1 attempts: 302 Found"},
      // Vetted as a URL, so it is requested in that form, not as the text curl would misread.
      {"backslashes", {200, "{}"}, true, "{}",
       "HTTPS://DEV-API.quillmere.example\\launcher\\manifest\\quillmere-dev_en.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::LoopbackServer server({.https = true});
    server.route("dev-api.quillmere.example");
    script(server, "/launcher/manifest/quillmere-dev_en.json", {c.reply});
    // If the redirect were followed, it would find a good answer here. The row would then succeed
    // with two requests, and the checks below would notice.
    script(server, "/elsewhere", {{200}});
    std::vector<std::string> asked;
    // Records each request for a token, to show that the fetch asks once and with the entitlement
    // that belongs to the dev game.
    auth0::testing::set_id_token_source([&](const std::string& game, const std::string& ent) {
      asked.push_back(game + "/" + ent);
      return std::optional<std::string>("id-tok");
    });
    auto got = fetch_with_auth(c.url, std::string("quillmere-dev"));
    ASSERT_EQ(got.ok(), c.ok);
    EXPECT_EQ(c.ok ? *got : got.error(), c.want);
    // Fatal, because the next line reads the first recorded request.
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer id-tok");
    EXPECT_EQ(asked, std::vector<std::string>{"quillmere-dev/dev_access"});
  }
}

TEST_F(FetchTest, ProductUrlOutsideItsEndpointIsNotRequested) {
  fakes::LoopbackServer server({.https = true});
  server.route(kProdHost);
  // A token is available, so the refusals below can only come from the URLs themselves.
  sign_in("id-tok");
  // A query string is enough for a refusal, and so is the dev game's manifest on the prod host.
  // Text that cannot be parsed as a URL gets a different message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://api.quillmere.example/launcher/manifest/quillmere-prod_en.json?x=1",
       std::string(texts::kProductLoadFailed)},
      {"https://api.quillmere.example/launcher/manifest/quillmere-dev_en.json",
       std::string(texts::kProductLoadFailed)},
      {"not a url", std::string(texts::kProductUrlInvalid)},
  };
  for (const auto& [url, want] : cases) {
    SCOPED_TRACE(url);
    auto got = fetch_with_auth(url, std::string("quillmere-prod"));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), want);
  }
  EXPECT_EQ(server.request_count(), 0u);
}

// The stored token goes along with redirects inside the first origin and is dropped when one leads
// elsewhere. The second server differs only in its port, which already makes it another origin.
TEST_F(FetchTest, StoredTokenStaysOnTheRequestedOrigin) {
  ASSERT_TRUE(auth::save_stored_token("solo", "gs-token").ok());
  fakes::LoopbackServer other;
  script(other, "/final.json", {{200, "{\"o\":1}"}});
  fakes::LoopbackServer server;
  script(server, "/start.json", {{302, "", "/hop.json"}});
  // The chain is start.json, then hop.json on the same server, then final.json on the other one.
  // It needs an absolute URL for the last step.
  script(server, "/hop.json", {{302, "", other.url("/final.json")}});

  auto got = fetch_with_auth(server.url("/start.json"), std::string("solo"));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, "{\"o\":1}");
  auto own = server.requests();
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].header("Authorization"), "Bearer gs-token");
  EXPECT_EQ(own[1].header("Authorization"), "Bearer gs-token");
  ASSERT_EQ(other.request_count(), 1u);
  // The redirect itself is still followed and its body returned; only the Authorization header is
  // left out.
  EXPECT_EQ(other.requests()[0].header("Authorization"), std::nullopt);

  // Without a game id nothing is sent, token or not.
  ASSERT_TRUE(fetch_with_auth(other.url("/final.json"), std::nullopt).ok());
  EXPECT_EQ(other.requests()[1].header("Authorization"), std::nullopt);
}

// Ten redirects are accepted and the eleventh is too many. Both sides of the limit are tested, so
// a shift by one in either direction would show.
TEST_F(FetchTest, OtherGamesFollowUpToTenRedirects) {
  struct Case {
    int hops;
    bool ok;
  };
  for (const Case& c : {Case{10, true}, Case{11, false}}) {
    SCOPED_TRACE(c.hops);
    fakes::LoopbackServer server;
    // With 10 hops, /r0 to /r9 each redirect to the next number and /r10 gives the answer, so the
    // fetch follows exactly 10 redirects.
    for (int i = 0; i < c.hops; ++i)
      script(server, "/r" + std::to_string(i), {{302, "", "/r" + std::to_string(i + 1)}});
    script(server, "/r" + std::to_string(c.hops), {{200, "{\"end\":1}"}});
    auto got = fetch_with_auth(server.url("/r0"), std::string("solo"));
    ASSERT_EQ(got.ok(), c.ok) << (got ? *got : got.error());
    if (c.ok) {
      EXPECT_EQ(*got, "{\"end\":1}");
    } else {
      // Too many redirects count as a failed request and not as an HTTP status, so the whole chain
      // is tried three times.
      EXPECT_TRUE(got.error().starts_with("Request failed after 3 attempts: ")) << got.error();
    }
  }
}

// The body is always returned as UTF-8. A charset in the content type decides how the bytes are
// read, and without one they are taken as UTF-8.
TEST_F(FetchTest, BodyIsDecodedByItsCharset) {
  fakes::LoopbackServer server;
  server.on("GET", "/latin.json", [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content(std::string("{\"n\":\"caf\xE9\"}"), "application/json; charset=ISO-8859-1");
  });
  server.on("GET", "/bad.json", [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content(std::string("{\"n\":\"\xFF\"}"), "application/json");
  });
  // In ISO-8859-1 the single byte E9 is an e with an acute accent, which becomes the two bytes C3
  // A9.
  EXPECT_EQ(*fetch_with_auth(server.url("/latin.json"), std::nullopt), "{\"n\":\"caf\xC3\xA9\"}");
  // FF can never occur in UTF-8. It is replaced by the three bytes of U+FFFD, and the fetch still
  // succeeds.
  EXPECT_EQ(*fetch_with_auth(server.url("/bad.json"), std::nullopt), "{\"n\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace quill::manifest::test

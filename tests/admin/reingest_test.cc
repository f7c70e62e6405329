// Card-data re-ingest with the Auth0 account's "cardUpload" access.
#include <gmock/gmock.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "admin/commands.h"
#include "auth0/id_token.h"
#include "fakes/loopback_server.h"
#include "security/testing.h"
#include "util/http/testing.h"

namespace quill::admin {
namespace {

using ::testing::StartsWith;

// The tests expect this text when the address is refused or the token lookup throws, and kNoAccess
// when the lookup works but yields no token.
constexpr const char* kCouldNotAuthorize =
    "Quillmere Pellucine could not authorize Card Data access. Please try again.";
constexpr const char* kNoAccess = "This Quillmere Pellucine account does not have Card Data access.";
constexpr const char* kPath = "/admin/quillmere/card-data/reingest";
constexpr const char* kApi = "https://api.quillmere.example";
constexpr const char* kToken = "aaa.bbb.ccc";

// The company manifest with its API hosts moved under a name the test certificate covers.
std::string test_manifest() {
  std::ifstream in(std::string(QUILL_SOURCE_DIR) + "/manifests/company_manifest.json");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  const std::string from = "quillmere-varnholt.example", to = "quillmere.example";
  // The search resumes after the text just written, so a replacement is never scanned again. With
  // a match at 100, the 26 old characters become 17 and the next search starts at 117.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class ReingestTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the security configuration is in place before the
  // server starts, and it outlives the server on the way down.
  ReingestTest() : config_(test_manifest()), server_(https()) {}

  static fakes::LoopbackServer::Options https() {
    fakes::LoopbackServer::Options o;
    o.https = true;
    return o;
  }

  void SetUp() override {
    http::testing::reset();
    server_.route("api.quillmere.example");
    // The stub reads token_ and throws_ at call time, so a test can set them any time before
    // run().
    auth0::testing::set_id_token_source([this](const std::string& game, const std::string& name) {
      // Counted before the throw, so a lookup that fails still shows up. last_lookup_ changes only
      // when the lookup does not throw.
      ++lookups_;
      if (throws_) throw std::runtime_error("session store gone");
      last_lookup_ = game + "/" + name;
      return token_;
    });
  }
  void TearDown() override {
    // The stub holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed, or a later lookup would use a dead object.
    auth0::testing::set_id_token_source(nullptr);
    http::testing::reset();
  }

  void answer(int status, std::string body) {
    // Status and body are captured by value because the handler runs after answer() has returned.
    server_.on("POST", kPath, [status, body](const fakes::RecordedRequest&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }

  // Runs the command and returns its outcome together with what it wrote to stderr.
  std::pair<Result<std::string>, std::string> run(const std::string& api_uri,
                                                  const std::string& game = "quillmere-prod") {
    ::testing::internal::CaptureStderr();
    auto r = admin_reingest_quillmere_card_data(api_uri, game);
    // The command has already returned here, so the captured text is everything it wrote to stderr
    // while running. Each capture has to be ended before the next run() can start one.
    return {std::move(r), ::testing::internal::GetCapturedStderr()};
  }

  security::testing::ScopedSecurityConfig config_;
  fakes::LoopbackServer server_;
  // An empty optional plays an account that has no token for the requested access.
  std::optional<std::string> token_ = kToken;
  bool throws_ = false;
  std::atomic<int> lookups_{0};
  std::string last_lookup_;
};

// The accepted rows differ from the configured address only in letter case, a trailing slash or
// the default port 443. Another host, port, scheme, path, query or fragment is refused, and so is
// a valid address paired with the wrong game.
TEST_F(ReingestTest, OnlyTheProductsConfiguredAddressIsAccepted) {
  struct Case {
    std::string api_uri;
    std::string game;
    bool accepted;
  };
  const Case cases[] = {
      {"https://api.quillmere.example", "quillmere-prod", true},
      {"https://api.quillmere.example/", "quillmere-prod", true},
      {"HTTPS://API.Quillmere.Example", "quillmere-prod", true},
      {"https://api.quillmere.example:443", "quillmere-prod", true},
      {"https://api.quillmere.example", "fluxmoren-playtest", false},
      {"https://api.quillmere.example", "quillmere-dev", false},  // another product's origin
      {"https://evil.quillmere.example", "quillmere-prod", false},
      {"https://api.quillmere.example:8443", "quillmere-prod", false},
      {"http://api.quillmere.example", "quillmere-prod", false},
      {"https://api.quillmere.example/v1", "quillmere-prod", false},
      {"https://api.quillmere.example/?a=1", "quillmere-prod", false},
      {"https://api.quillmere.example/#x", "quillmere-prod", false},
      {"", "quillmere-prod", false},
  };
  answer(200, R"({"success":true})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.api_uri + " " + c.game);
    // Both counters run on through the whole table, so each round compares with its own starting
    // values.
    const int lookups = lookups_;
    const auto sent = server_.request_count();
    auto [r, err_line] = run(c.api_uri, c.game);
    if (c.accepted) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(err_line, "");
      EXPECT_EQ(server_.request_count(), sent + 1);
      // Whatever the page wrote, the request goes to the configured endpoint.
      EXPECT_EQ(server_.requests().back().target, kPath);
    } else {
      EXPECT_EQ(r.error(), kCouldNotAuthorize);
      EXPECT_EQ(err_line, "Quillmere card refresh rejected: untrusted API destination\n");
      // An unchanged lookup count shows that the address is checked before the token is fetched: a
      // refused destination never causes a token to be read.
      EXPECT_EQ(lookups_, lookups);
      EXPECT_EQ(server_.request_count(), sent);
    }
  }
}

TEST_F(ReingestTest, SendsTheIdTokenAsBearerWithNoBody) {
  answer(200, R"({"success":false,"totalCards":2})");
  auto [r, err_line] = run(kApi, "quillmere-prod");
  ASSERT_TRUE(r.ok()) << r.error();
  // A 2xx answer counts as a result even when its success field is false. Fields the server left
  // out come back as null, in a fixed order.
  EXPECT_EQ(*r, R"({"success":false,"totalCards":2,"insertedSkus":null,"removedCards":null,"message":null})");
  // The stub joins its two arguments with a slash, so this checks both the game and the access
  // name the command asked for.
  EXPECT_EQ(last_lookup_, "quillmere-prod/cardUpload");
  const auto got = server_.requests().back();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.header("Authorization"), std::string("Bearer ") + kToken);
  // header() gives an optional, so this demands that the header is absent, not merely empty.
  EXPECT_FALSE(got.header("Content-Type"));
  EXPECT_EQ(got.body, "");
}

TEST_F(ReingestTest, NoTokenMeansNoAccessAndNothingSent) {
  token_ = std::nullopt;
  auto [r, err_line] = run(kApi);
  EXPECT_EQ(r.error(), kNoAccess);
  // Missing access is an ordinary outcome and leaves stderr empty, unlike a refused address or a
  // lookup that throws.
  EXPECT_EQ(err_line, "");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(ReingestTest, AFailedLookupTaskCannotAuthorize) {
  throws_ = true;
  auto [r, err_line] = run(kApi);
  // The exception is turned into an error result. Its own text, "session store gone", appears
  // neither in the result nor on stderr.
  EXPECT_EQ(r.error(), kCouldNotAuthorize);
  EXPECT_EQ(err_line, "Quillmere card refresh failed: native session lookup\n");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(ReingestTest, AnswersOtherThan2xxFillTheTemplate) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {401, "expired", "Card refresh failed (401): expired"},
      {403, "forbidden", "Card refresh failed (403): forbidden"},
      // The server's words never pass for our own failure to start.
      {500, "could not start an HTTP transfer", "Card refresh failed (500): could not start an HTTP transfer"},
      {200, "", "Invalid response: error decoding response body: EOF while parsing a value"},
      {204, "", "Invalid response: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    answer(c.status, c.body);
    auto [r, err_line] = run(kApi);
    // Only the beginning is compared, because a decoding error may go on after the quoted part.
    // For the 204 row just the prefix is fixed.
    EXPECT_THAT(r.error(), StartsWith(c.want));
  }
}

// The target would answer with a valid success, so following the redirect would turn this into a
// passing result. The invite listing in request_test.cc does follow redirects, which makes this a
// rule of the re-ingest command.
TEST_F(ReingestTest, RedirectsAreAnswersNotFollowed) {
  server_.on("POST", kPath, [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/elsewhere");
    res.set_content("moved", "text/plain");
  });
  server_.on("POST", "/elsewhere", [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.set_content(R"({"success":true})", "application/json");
  });
  auto [r, err_line] = run(kApi);
  EXPECT_EQ(r.error(), "Card refresh failed (302): moved");
  // One request in total means that /elsewhere was never asked.
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(ReingestTest, UnreadableFailureBodyLeavesTheTextEmpty) {
  server_.on("POST", kPath, [](const fakes::RecordedRequest&, httplib::Response& res) {
    res.status = 500;
    // The handler announces 50 bytes, delivers 3 and then gives up, so the body breaks off after
    // the status has arrived. The three bytes must not show up in the message.
    res.set_content_provider(50, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      sink.write("par", 3);
      return false;
    });
  });
  auto [r, err_line] = run(kApi);
  EXPECT_EQ(r.error(), "Card refresh failed (500): ");
}

}  // namespace
}  // namespace quill::admin

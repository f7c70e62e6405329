// The artifact fetch: redirects walked by hand, each hop vetted, tokens only where they belong.
#include <gtest/gtest.h>

#include "download/fetch.h"
#include "download/texts.h"
#include "fakes/loopback_server.h"
#include "fixture.h"
#include "security/texts.h"

namespace quill::download {
namespace {
using fakes::LoopbackServer;

// SetUp routes both host names to loopback servers, so these URLs never need real DNS.
// kTrustedPath spells out the game id, platform and version that product() fills in, so the two
// must change together.
constexpr const char* kApi = "https://api.quillmere.example";
constexpr const char* kStorage = "https://storage.quillmere.example";
constexpr const char* kTrustedPath = "/launcher/download/quillmere-prod/linux/2.0";

void redirect(httplib::Response& res, const std::string& location) {
  res.status = 302;
  res.set_header("Location", location);
}

// The outcome starts as an error, so a Fetched that was never filled in can't pass for a success.
struct Fetched {
  Result<ArtifactOutcome> outcome = err("not run");
  std::string body;
};

// Runs one fetch to its end and gathers the body chunk by chunk. Both callbacks return true
// whatever they get, so an error in the outcome comes from the fetch and not from a callback
// turning it down.
Fetched fetch(ArtifactRequest req) {
  Fetched f;
  f.outcome = fetch_artifact(
      req, [](int, const http::Headers&, std::optional<std::uint64_t>) { return true; },
      [&](std::string_view chunk) {
        f.body += chunk;
        return true;
      });
  return f;
}

// A request on the product rules, carrying the id token. The fields match the segments of
// kTrustedPath, which is what lets the first test tell endpoint hops from the rest.
ArtifactRequest product(std::string url) {
  ArtifactRequest r;
  r.url = std::move(url);
  r.product = true;
  r.game_id = "quillmere-prod";
  r.platform = "linux";
  r.version = "2.0";
  r.token = "id-token";
  return r;
}

// A request that leaves the product flag, platform and version at their defaults and carries a
// stored token instead of an id token.
ArtifactRequest other(std::string url) {
  ArtifactRequest r;
  r.url = std::move(url);
  r.game_id = "fluxmoren";
  r.token = "stored-token";
  return r;
}

class FetchTest : public test::DownloadFixture {
 protected:
  // The base SetUp has to run too, since it builds the data home and hooks that the base TearDown
  // takes down again.
  void SetUp() override {
    DownloadFixture::SetUp();
    api_.route("api.quillmere.example");
    storage_.route("storage.quillmere.example");
  }
  LoopbackServer api_{{.https = true}};
  // A second loopback address gives storage an origin of its own even before ports are compared.
  LoopbackServer storage_{{.https = true, .bind_ip = "127.0.0.2"}};
};

// Four redirects make five requests: three reach the API server and two reach storage. The token
// has to come back after it was withheld, so the decision is made for each hop and not once for
// the whole chain.
TEST_F(FetchTest, IdTokenGoesOnlyToTheTrustedEndpointHops) {
  // api trusted -> api untrusted path -> storage -> back to the trusted endpoint -> storage.
  std::string trusted_zip = std::string(kTrustedPath) + "/quillmere-prod-linux.zip";
  // The relative Location keeps the chain on the API host, so the next request differs from the
  // first only in its path.
  api_.on("GET", kTrustedPath, [](auto&, auto& res) { redirect(res, "/elsewhere"); });
  api_.on("GET", "/elsewhere",
          [](auto&, auto& res) { redirect(res, std::string(kStorage) + "/hop"); });
  storage_.on("GET", "/hop", [&](auto&, auto& res) {
    redirect(res, std::string(kApi) + trusted_zip);
  });
  api_.on("GET", trusted_zip,
          [](auto&, auto& res) { redirect(res, std::string(kStorage) + "/b/build.zip"); });
  storage_.on("GET", "/b/build.zip",
              [](auto&, auto& res) { res.set_content("PK-bytes", "application/zip"); });

  auto f = fetch(product(std::string(kApi) + kTrustedPath));
  ASSERT_TRUE(f.outcome) << f.outcome.error();
  EXPECT_EQ(f.outcome->status, 200);
  EXPECT_EQ(f.body, "PK-bytes");

  auto api = api_.requests();
  auto storage = storage_.requests();
  // The sizes are asserted first because the lines below index into the recorded requests.
  ASSERT_EQ(api.size(), 3u);
  ASSERT_EQ(storage.size(), 2u);
  EXPECT_EQ(api[0].header("authorization"), "Bearer id-token");
  EXPECT_EQ(api[1].header("authorization"), std::nullopt);  // same host, not the endpoint
  EXPECT_EQ(api[2].header("authorization"), "Bearer id-token");
  for (const auto& r : storage) EXPECT_EQ(r.header("authorization"), std::nullopt) << r.path;
}

// With /ladder/10/0 the tenth redirect leads to n = 10 and the eleventh request gets the body.
// With /ladder/11/0 that eleventh request is answered by one more redirect, and the fetch ends
// without asking for n = 11.
TEST_F(FetchTest, TenRedirectsAreFollowedTheEleventhFails) {
  LoopbackServer plain;
  for (auto* server : {&storage_, &plain}) {
    server->on_unmatched([](const fakes::RecordedRequest& req, httplib::Response& res) {
      // /ladder/<hops>/<n>: redirect relatively until n reaches hops.
      auto rest = req.path.substr(std::string("/ladder/").size());
      // For /ladder/10/3 the rest is "10/3", which gives hops = 10 and n = 3.
      int hops = std::stoi(rest.substr(0, rest.find('/')));
      int n = std::stoi(rest.substr(rest.find('/') + 1));
      if (n == hops) return res.set_content("done", "application/zip");
      // A bare number replaces just the last path segment, so "4" seen from /ladder/10/3 leads to
      // /ladder/10/4 and the hop limit in the path is kept.
      redirect(res, std::to_string(n + 1));
    });
  }
  struct Case {
    bool product;
    int hops;
    bool ok;
  } cases[] = {{true, 10, true}, {true, 11, false}, {false, 10, true}, {false, 11, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hops) + (c.product ? " product" : " other"));
    std::string path = "/ladder/" + std::to_string(c.hops) + "/0";
    auto f = c.product ? fetch(product(std::string(kStorage) + path))
                       : fetch(other(plain.url(path)));
    ASSERT_EQ(bool(f.outcome), c.ok);
    if (c.ok) EXPECT_EQ(f.body, "done");
    else EXPECT_EQ(f.outcome.error(), texts::kRedirectLimit);
  }
  // At most 11 requests per fetch: 11 + 11 for the two product cases.
  EXPECT_EQ(storage_.request_count(), 22u);
}

// The same target can be judged differently by request kind: "/ok#top" is refused for a product
// but followed for the other kind, and an ftp target fails with a different text in each.
TEST_F(FetchTest, BadRedirectTargetsEndTheFetch) {
  LoopbackServer plain;
  // The DEL literal is split in two because a hex escape takes in every hex digit after it, and
  // the "b" would otherwise become part of the escape.
  struct Case {
    const char* name;
    bool product;
    // With nullopt the 302 is sent with no Location header at all.
    std::optional<std::string> location;
    std::string_view error;  // empty: the hop is followed
  } cases[] = {
      {"no Location", true, std::nullopt, texts::kNoLocation},
      {"DEL byte", true, "/a\x7f" "b", texts::kBadLocation},
      {"non-ASCII", true, "/caf\xc3\xa9.zip", texts::kBadLocation},
      {"unparsable", true, "https://[::1", texts::kBadRedirectUrl},
      {"ftp", true, "ftp://storage.quillmere.example/x.zip", security::texts::kArtifactForm},
      {"user name", true, "https://u@storage.quillmere.example/ok", security::texts::kArtifactForm},
      {"password", true, "https://u:p@storage.quillmere.example/ok",
       security::texts::kArtifactForm},
      {"fragment", true, "/ok#top", security::texts::kArtifactForm},
      {"relative with tab", true, "\t/ok", ""},
      {"other: file", false, "file:///etc/passwd", texts::kRedirectScheme},
      {"other: ftp", false, "ftp://127.0.0.1/x", texts::kRedirectScheme},
      {"other: fragment", false, "/ok#top", ""},
  };
  // Both servers answer /ok, so a refused target such as the one with a user name would yield
  // "fine" if it were followed, and the case would fail.
  for (auto* server : {&storage_, &plain})
    server->on("GET", "/ok", [](auto&, auto& res) { res.set_content("fine", "text/plain"); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler refers to the current case, and /bad is registered anew on each turn. The fetch
    // finishes within the turn, so the reference is still good when the handler runs.
    auto handler = [&](const fakes::RecordedRequest&, httplib::Response& res) {
      res.status = 302;
      if (c.location) res.set_header("Location", *c.location);
    };
    auto* server = c.product ? &storage_ : &plain;
    server->on("GET", "/bad", handler);
    auto f = c.product ? fetch(product(std::string(kStorage) + "/bad"))
                       : fetch(other(plain.url("/bad")));
    if (c.error.empty()) {
      ASSERT_TRUE(f.outcome) << f.outcome.error();
      EXPECT_EQ(f.body, "fine");
    } else {
      ASSERT_FALSE(f.outcome);
      EXPECT_EQ(f.outcome.error(), c.error);
    }
  }
}

// The token survives a redirect to another path on the first server and is dropped once the chain
// moves to the second, which differs in address.
TEST_F(FetchTest, StoredTokenStaysWithTheRequestedOrigin) {
  LoopbackServer first;
  LoopbackServer second({.bind_ip = "127.0.0.2"});
  first.on("GET", "/start", [](auto&, auto& res) { redirect(res, "/same"); });
  first.on("GET", "/same", [&](auto&, auto& res) { redirect(res, second.url("/file")); });
  second.on("GET", "/file", [](auto&, auto& res) { res.set_content("zip", "application/zip"); });

  auto f = fetch(other(first.url("/start")));
  ASSERT_TRUE(f.outcome) << f.outcome.error();
  EXPECT_EQ(f.body, "zip");
  auto a = first.requests();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].header("authorization"), "Bearer stored-token");
  EXPECT_EQ(a[1].header("authorization"), "Bearer stored-token");
  ASSERT_EQ(second.request_count(), 1u);
  EXPECT_EQ(second.requests()[0].header("authorization"), std::nullopt);
}

// A 404 still counts as a finished fetch: the outcome holds the status and the body reaches the
// caller. Only a request that gets no response turns into an error.
TEST_F(FetchTest, FinalStatusIsPassedOnAndFailedRequestsAreErrors) {
  storage_.on("GET", "/missing", [](auto&, auto& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  auto f = fetch(product(std::string(kStorage) + "/missing"));
  ASSERT_TRUE(f.outcome);
  EXPECT_EQ(f.outcome->status, 404);
  EXPECT_EQ(f.body, "not here");

  // The server lives only inside the lambda, so its port number outlasts it and the requests below
  // find nothing listening.
  int closed_port = [] {
    LoopbackServer gone;
    return gone.port();
  }();
  std::string dead = "http://127.0.0.1:" + std::to_string(closed_port) + "/x.zip";
  auto p = fetch(product(dead));
  ASSERT_FALSE(p.outcome);
  // A product request reports one fixed text, while the other kind includes the URL error wording,
  // which is why that one is searched and not compared whole.
  EXPECT_EQ(p.outcome.error(), texts::kRequestFailed);
  auto o = fetch(other(dead));
  ASSERT_FALSE(o.outcome);
  EXPECT_NE(o.outcome.error().find("error sending request for url"), std::string::npos);

  // The same URL gave a 404 outcome above, so the missing token is the sole difference. It is
  // demanded even for a storage URL, where the first test shows it isn't sent.
  auto no_token = product(std::string(kStorage) + "/missing");
  no_token.token.reset();
  EXPECT_EQ(fetch(no_token).outcome.error(), texts::kNoToken);
}

}  // namespace
}  // namespace quill::download

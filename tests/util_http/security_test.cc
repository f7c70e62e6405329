#include "fakes/test_certs.h"
#include "fixture.h"

namespace quill::http {
namespace {

using fakes::LoopbackServer;
using fakes::RecordedRequest;

void redirect_to(LoopbackServer& server, const std::string& path, std::string location) {
  server.on("GET", path, [location](const RecordedRequest&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", location);
  });
}

void answer_ok(LoopbackServer& server, const std::string& path) {
  server.on("GET", path, [](const RecordedRequest&, httplib::Response& res) {
    res.set_content("ok", "text/plain");
  });
}

TEST_F(HttpTest, CredentialsStayWithTheirOrigin) {
  LoopbackServer first;
  LoopbackServer other_host({.bind_ip = "127.0.0.2"});
  LoopbackServer other_port;
  answer_ok(first, "/land");
  answer_ok(other_host, "/land");
  answer_ok(other_port, "/land");
  struct Case {
    const char* name;
    LoopbackServer* target;
    bool forwarded;
  };
  const Case cases[] = {
      {"same origin", &first, true},
      {"another host", &other_host, false},
      {"another port", &other_port, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    redirect_to(first, "/go", c.target->url("/land"));
    Request req = get(first.url("/go"));
    req.bearer("secret-token");
    req.headers.add("Cookie", "session=secret-cookie");
    auto r = send(req);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->body, "ok");
    auto seen = c.target->requests();
    ASSERT_FALSE(seen.empty());
    const RecordedRequest& landed = seen.back();
    EXPECT_EQ(landed.path, "/land");
    EXPECT_EQ(landed.header("Authorization").has_value(), c.forwarded);
    EXPECT_EQ(landed.header("Cookie").has_value(), c.forwarded);
  }
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreReachable) {
  LoopbackServer server;
  redirect_to(server, "/to-file", "file:///etc/hostname");
  redirect_to(server, "/to-ftp", "ftp://127.0.0.1/x");
  struct Case {
    std::string url;
  };
  const Case cases[] = {
      {"file:///etc/hostname"},
      {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/"},
      {"gopher://127.0.0.1:" + std::to_string(server.port()) + "/"},
      {server.url("/to-file")},
      {server.url("/to-ftp")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = send(get(c.url));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().kind, FailureKind::Transport);
    EXPECT_TRUE(contains(r.error(), texts::kSchemeRefused)) << r.error();
  }
}

TEST_F(HttpTest, HttpsThroughTheSeamWithTheTestCa) {
  LoopbackServer server({.https = true});
  answer_ok(server, "/ping");
  server.route("quillmere.example");
  auto r = send(get("https://quillmere.example/ping"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->body, "ok");
  EXPECT_EQ(r->effective_url, "https://quillmere.example/ping");
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].header("Host"), "quillmere.example");
}

TEST_F(HttpTest, UntrustedCertificatesAreRefused) {
  LoopbackServer server({.https = true});
  answer_ok(server, "/ping");
  struct Case {
    const char* name;
    std::optional<std::string> ca;  // nothing: the system's trust store
  };
  const Case cases[] = {
      {"system trust store", std::nullopt},
      {"another CA", fakes::test_certificates().untrusted_ca_pem.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::reset();
    testing::route_host("quillmere.example", 443, server.ip(), server.port());
    if (c.ca) testing::trust_ca(*c.ca);
    auto r = send(get("https://quillmere.example/ping"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().kind, FailureKind::Transport);
    EXPECT_TRUE(contains(r.error(), texts::kCertificate)) << r.error();
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpTest, ResetForgetsRoutes) {
  LoopbackServer server;
  answer_ok(server, "/ping");
  server.route("quillmere.example", 80);
  ASSERT_TRUE(send(get("http://quillmere.example/ping")).ok());
  testing::reset();
  // Unresolvable without the route; .invalid names never resolve.
  testing::route_host("quillmere.invalid", 80, server.ip(), server.port());
  ASSERT_TRUE(send(get("http://quillmere.invalid/ping")).ok());
  testing::reset();
  auto r = send(get("http://quillmere.invalid/ping"));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(server.request_count(), 2u);
}

}  // namespace
}  // namespace quill::http

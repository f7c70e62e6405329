#include <chrono>

#include "fixture.h"

namespace quill::http {
namespace {

using namespace std::chrono_literals;
using fakes::LoopbackServer;
using fakes::RecordedRequest;

TEST_F(HttpTest, ResponseHeadBodyAndWhatTheServerSaw) {
  LoopbackServer server;
  server.on("GET", "/q", [](const RecordedRequest&, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Thing", "Yes");
    res.set_content("hello", "text/plain");
  });
  Request req = get(server.url("/q?a=1&b=%20x"));
  req.bearer("tok-123");
  auto r = send(req);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->reason, "Created");
  EXPECT_EQ(r->status_text(), "201 Created");
  EXPECT_EQ(r->headers.get("x-THING"), "Yes");
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->content_length, 5u);
  EXPECT_FALSE(r->over_limit);
  EXPECT_EQ(r->effective_url, server.url("/q?a=1&b=%20x"));

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "a=1&b=%20x");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(seen[0].header("Accept"), "*/*");
}

TEST_F(HttpTest, BodiesArriveAsSent) {
  LoopbackServer server;
  server.on_unmatched([](const RecordedRequest&, httplib::Response& res) { res.status = 204; });
  struct Case {
    const char* name;
    Request req;
    std::string_view method, body;
    std::optional<std::string> content_type;
  };
  Request form;
  form.form({{"grant_type", "refresh_token"}, {"refresh_token", "r t&x"}});
  Request json;
  json.json(R"({"email":"a@b"})");
  Request put;
  put.method = "PUT";
  put.body = "raw";
  Request empty_post;
  empty_post.method = "POST";
  Request del;
  del.method = "DELETE";
  const Case cases[] = {
      {"form", form, "POST", "grant_type=refresh_token&refresh_token=r+t%26x",
       "application/x-www-form-urlencoded"},
      {"json", json, "POST", R"({"email":"a@b"})", "application/json"},
      {"put", put, "PUT", "raw", std::nullopt},
      {"empty post", empty_post, "POST", "", std::nullopt},
      {"delete", del, "DELETE", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request req = c.req;
    req.url = server.url("/b");
    auto before = server.request_count();
    auto r = send(req);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 204);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().method, c.method);
    EXPECT_EQ(seen.back().body, c.body);
    EXPECT_EQ(seen.back().header("Content-Type"), c.content_type);
  }
}

TEST_F(HttpTest, UnsafeRequestPartsAreRefusedBeforeSending) {
  LoopbackServer server;
  struct Case {
    const char* name;
    std::string method, header_name, header_value;
  };
  const Case cases[] = {
      {"line break in value", "GET", "X-A", "v\r\nX-Injected: 1"},
      {"bare LF in value", "GET", "X-A", "v\nX-Injected: 1"},
      {"space in name", "GET", "Bad Name", "v"},
      {"colon in name", "GET", "X-A: b", "v"},
      {"method with space", "GET /x HTTP/1.1\r\n", "X-A", "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request req = get(server.url("/"));
    req.method = c.method;
    req.headers.add(c.header_name, c.header_value);
    auto r = send(req);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().kind, FailureKind::Invalid);
    EXPECT_TRUE(contains(r.error(), texts::kBuildStage));
  }
  EXPECT_EQ(server.request_count(), 0u);
}

// /hop/N answers with a redirect to /hop/N-1; /hop/0 answers 200.
void install_hops(LoopbackServer& server, int max) {
  for (int n = 0; n <= max; ++n) {
    server.on("GET", "/hop/" + std::to_string(n), [n](const RecordedRequest&, httplib::Response& res) {
      if (n == 0) {
        res.set_content("landed", "text/plain");
      } else {
        res.status = 302;
        res.set_header("Location", "/hop/" + std::to_string(n - 1));
      }
    });
  }
}

TEST_F(HttpTest, RedirectPolicies) {
  LoopbackServer server;
  install_hops(server, 12);
  struct Case {
    const char* name;
    RedirectPolicy policy;
    int hops;
    int want_status;  // 0: fails with too many redirects
  };
  const Case cases[] = {
      {"none returns the redirect", RedirectPolicy::none(), 1, 302},
      {"follow 10 takes 10", RedirectPolicy::follow(10), 10, 200},
      {"follow 10 refuses 11", RedirectPolicy::follow(10), 11, 0},
      {"follow 2 takes 2", RedirectPolicy::follow(2), 2, 200},
      {"follow 2 refuses 3", RedirectPolicy::follow(2), 3, 0},
      {"follow 0 refuses 1", RedirectPolicy::follow(0), 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request req = get(server.url("/hop/" + std::to_string(c.hops)));
    req.redirects = c.policy;
    auto r = send(req);
    if (c.want_status == 0) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.failure().kind, FailureKind::Transport);
      EXPECT_TRUE(contains(r.error(), texts::kTooManyRedirects)) << r.error();
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, c.want_status);
    if (c.want_status == 302) {
      EXPECT_EQ(r->location, "/hop/0");
      EXPECT_EQ(r->status_text(), "302 Found");
    } else {
      EXPECT_EQ(r->body, "landed");
      EXPECT_EQ(r->location, std::nullopt);
      EXPECT_EQ(r->effective_url, server.url("/hop/0"));
    }
  }
}

TEST_F(HttpTest, StallsEndInTimeouts) {
  LoopbackServer server;
  // No head at all until released.
  server.on("GET", "/no-head", [&](const RecordedRequest&, httplib::Response& res) {
    server.wait_for_release();
    res.set_content("late", "text/plain");
  });
  // A head and the first bytes of the body, then nothing.
  server.on("GET", "/stuck-body", [&](const RecordedRequest&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("first", 5);
      server.wait_for_release();
      sink.done();
      return true;
    });
  });
  struct Case {
    const char* name;
    const char* path;
    std::chrono::milliseconds Request::*limit;
    std::string_view stage;
    int status;
  };
  const Case cases[] = {
      {"total, before the head", "/no-head", &Request::timeout, texts::kSendStage, 0},
      {"head", "/no-head", &Request::head_timeout, texts::kSendStage, 0},
      {"total, in the body", "/stuck-body", &Request::timeout, texts::kBodyStage, 200},
      {"body", "/stuck-body", &Request::body_timeout, texts::kBodyStage, 200},
      {"read", "/stuck-body", &Request::read_timeout, texts::kBodyStage, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request req = get(server.url(c.path));
    req.*(c.limit) = 300ms;
    auto r = send(req);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.is_timeout());
    EXPECT_EQ(r.failure().status, c.status);
    EXPECT_EQ(r.error(), std::string(c.stage) + " (" + req.url + "): " + std::string(texts::kTimedOut));
  }
}

TEST_F(HttpTest, RefusedConnectionIsATransportFailureWithoutCredentials) {
  int dead_port;
  {
    LoopbackServer server;
    dead_port = server.port();
  }
  auto r = send(get("http://user:secret@127.0.0.1:" + std::to_string(dead_port) + "/x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().kind, FailureKind::Transport);
  EXPECT_FALSE(r.is_timeout());
  EXPECT_FALSE(r.failure().head_received());
  EXPECT_TRUE(r.error().starts_with(std::string(texts::kSendStage) + " (http://127.0.0.1:" +
                                    std::to_string(dead_port) + "/x): "))
      << r.error();
  EXPECT_FALSE(contains(r.error(), "secret"));
}

TEST_F(HttpTest, BoundedBodyRead) {
  LoopbackServer server;
  constexpr std::uint64_t kLimit = 4096;
  // Declared lengths: set_content sends Content-Length.
  server.on("GET", "/sized", [](const RecordedRequest& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.query), 'x'), "text/plain");
  });
  // No declared length, and a body that never ends: only the limit stops it.
  server.on("GET", "/endless", [](const RecordedRequest&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      static const std::string block(1000, 'y');
      return sink.write(block.data(), block.size());
    });
  });
  struct Case {
    std::string target;
    bool over;
    std::size_t body_size;
  };
  const Case cases[] = {
      {"/sized?4096", false, 4096},  // exactly the limit is accepted
      {"/sized?0", false, 0},
      {"/sized?4097", true, 0},     // declared too large: refused unread
      {"/sized?900000", true, 0},
      {"/endless", true, kLimit + 1},  // undeclared: stops at limit + 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Request req = get(server.url(c.target));
    req.body_limit = kLimit;
    auto r = send(req);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->over_limit, c.over);
    EXPECT_EQ(r->body.size(), c.body_size);
  }
}

// The declared length is only the peer's word: one far beyond what arrives (or what memory
// holds) ends as a body that broke off, with what did arrive counted.
TEST_F(HttpTest, ABodyShorterThanDeclaredBreaksOff) {
  LoopbackServer server;
  server.on("GET", "/claims", [](const RecordedRequest& req, httplib::Response& res) {
    res.set_content_provider(std::stoull(req.query), "text/plain",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               return sink.write("0123456789", 10);
                             });
  });
  for (const char* declared : {"11", "20000000", "1099511627776"}) {
    SCOPED_TRACE(declared);
    auto r = send(get(server.url(std::string("/claims?") + declared)));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.failure().head_received());
    EXPECT_EQ(r.failure().status, 200);
  }
}

}  // namespace
}  // namespace quill::http

// The feed and artifact requests against loopback servers: https only, redirects too, bodies
// capped, and a feed that stalls or is not there ends the request instead of hanging it.
#include <gtest/gtest.h>

#include "fakes/loopback_server.h"
#include "updater/texts.h"
#include "updater/transfer.h"
#include "util/http/testing.h"

namespace quill::updater {
namespace {

using fakes::LoopbackServer;
using namespace std::chrono_literals;

constexpr const char* kFeed = "https://updates.quillmere.example/clients/quillmere/latest.json";

void redirect(httplib::Response& res, const std::string& to) {
  res.status = 302;
  res.set_header("Location", to);
}

class UpdateTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.route("updates.quillmere.example");
    limits_.artifact_bytes = 1000;
    limits_.feed_bytes = 100;
  }
  void TearDown() override { http::testing::reset(); }

  LoopbackServer server_{{.https = true}};
  TransferLimits limits_;
};

TEST_F(UpdateTransferTest, FeedFollowsHttpsRedirectsOnly) {
  server_.on("GET", "/clients/quillmere/latest.json", [](auto&, auto& res) { redirect(res, "/moved"); });
  server_.on("GET", "/moved", [](auto&, auto& res) { res.set_content("{\"version\":\"1.0.0\"}", "application/json"); });
  server_.on("GET", "/to-http", [](auto&, auto& res) { redirect(res, "http://updates.quillmere.example/x"); });
  server_.on("GET", "/to-file", [](auto&, auto& res) { redirect(res, "file:///etc/passwd"); });
  server_.on("GET", "/loop", [](auto&, auto& res) { redirect(res, "/loop"); });
  server_.on("GET", "/nowhere", [](auto&, auto& res) { res.status = 302; });
  server_.on("GET", "/missing", [](auto&, auto& res) { res.status = 404; res.set_content("gone", "text/plain"); });

  const std::string base = "https://updates.quillmere.example";
  struct Case {
    std::string url;
    std::string want;  // body, or the error text
    bool ok;
  };
  const Case cases[] = {
      {kFeed, "{\"version\":\"1.0.0\"}", true},
      {base + "/to-http", texts::redirect_refused("http://updates.quillmere.example/x"), false},
      {base + "/to-file", texts::redirect_refused("file:///etc/passwd"), false},
      {base + "/loop", std::string(texts::kTooManyRedirects), false},
      {base + "/nowhere", std::string(texts::kRedirectWithoutTarget), false},
      {base + "/missing", "The update feed answered HTTP 404 Not Found", false},
      {"http://updates.quillmere.example/moved", texts::not_https("http://updates.quillmere.example/moved"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = fetch_feed(c.url, limits_);
    ASSERT_EQ(got.ok(), c.ok) << (got ? *got : got.error());
    EXPECT_EQ(c.ok ? *got : got.error(), c.want);
  }
  for (const auto& r : server_.requests()) EXPECT_NE(r.path, "/x");

  // As in test builds: hosts the seam does not route are never asked, redirects included.
  server_.on("GET", "/away", [](auto&, auto& res) { redirect(res, "https://elsewhere.example/feed"); });
  limits_.routed_hosts_only = true;
  EXPECT_TRUE(fetch_feed(kFeed, limits_));
  EXPECT_EQ(fetch_feed("https://elsewhere.example/feed", limits_).error(),
            texts::not_routed("https://elsewhere.example/feed"));
  EXPECT_EQ(fetch_feed(base + "/away", limits_).error(), texts::not_routed("https://elsewhere.example/feed"));
}

TEST_F(UpdateTransferTest, BodiesBeyondTheCapAreCutOff) {
  server_.on("GET", "/big-feed", [](auto&, auto& res) { res.set_content(std::string(101, ' '), "application/json"); });
  server_.on("GET", "/declared", [](auto&, auto& res) { res.set_content(std::string(1001, 'x'), "application/gzip"); });
  server_.on("GET", "/undeclared", [](auto&, auto& res) {
    res.set_chunked_content_provider("application/gzip", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= 4000) {
        sink.done();
        return true;
      }
      std::string piece(500, 'x');
      return sink.write(piece.data(), piece.size());
    });
  });
  server_.on("GET", "/fits", [](auto&, auto& res) { res.set_content(std::string(1000, 'x'), "application/gzip"); });

  const std::string base = "https://updates.quillmere.example";
  auto feed = fetch_feed(base + "/big-feed", limits_);
  EXPECT_EQ(feed.error(), texts::too_large(texts::kFeed, 100));

  for (const char* path : {"/declared", "/undeclared"}) {
    SCOPED_TRACE(path);
    std::uint64_t seen = 0;
    DownloadEvents events;
    bool finished = false;
    events.progress = [&](std::size_t n) { seen += n; };
    events.finished = [&] { finished = true; };
    auto got = download_artifact(base + path, limits_, events);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), texts::too_large(texts::kArtifact, 1000));
    EXPECT_LE(seen, 1000u);
    EXPECT_FALSE(finished);
  }

  EXPECT_EQ(download_artifact(base + "/gone", limits_, {}).error(), "The update download answered HTTP 404 Not Found");

  std::vector<std::string> seen;
  DownloadEvents events;
  events.started = [&](std::optional<std::uint64_t> n) { seen.push_back("started " + std::to_string(n.value_or(0))); };
  std::uint64_t bytes = 0;
  events.progress = [&](std::size_t n) { bytes += n; };
  events.finished = [&] { seen.push_back("finished " + std::to_string(bytes)); };
  auto fits = download_artifact(base + "/fits", limits_, events);
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits->size(), 1000u);
  EXPECT_EQ(seen, (std::vector<std::string>{"started 1000", "finished 1000"}));
}

TEST_F(UpdateTransferTest, AStallingOrAbsentFeedEndsTheRequest) {
  server_.on("GET", "/stall", [&](auto&, auto& res) {
    server_.wait_for_release();
    res.set_content("{}", "application/json");
  });
  limits_.head = 200ms;
  limits_.read = 200ms;
  auto stalled = fetch_feed("https://updates.quillmere.example/stall", limits_);
  server_.release();
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().rfind("The update feed could not be read: ", 0), 0u) << stalled.error();

  int closed_port;
  {
    LoopbackServer gone{{.https = true}};
    closed_port = gone.port();
  }
  http::testing::route_host("down.quillmere.example", 443, "127.0.0.1", closed_port);
  auto absent = fetch_feed("https://down.quillmere.example/latest.json", limits_);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().rfind("The update feed could not be read: ", 0), 0u) << absent.error();
}

}  // namespace
}  // namespace quill::updater

// The feed and artifact requests against loopback servers: https only, redirects too, bodies
// capped, and a feed that stalls or is not there ends the request instead of hanging it.
#include <gtest/gtest.h>

#include <condition_variable>

#include "fakes/loopback_server.h"
#include "updater/texts.h"
#include "updater/transfer.h"
#include "util/base/manual_clock.h"
#include "util/http/testing.h"

namespace quill::updater {
namespace {

using fakes::LoopbackServer;
using namespace std::chrono_literals;

// Runs feed and artifact requests against a loopback HTTPS server and compares the body or the
// exact error text. The fixture sets small size caps, and single tests tighten other limits before
// they make a request. Download callbacks count what arrives, which shows both the order of events
// and where a transfer was cut off. Slow transfers are measured on a manual clock that the
// progress callback moves forward, so they need no real waiting.
constexpr const char* kFeed = "https://updates.quillmere.example/clients/quillmere/latest.json";

// `to` is sent as it stands, so it can be a path on the same host or a complete URL.
void redirect(httplib::Response& res, const std::string& to) {
  res.status = 302;
  res.set_header("Location", to);
}

class UpdateTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.route("updates.quillmere.example");
    // Small caps let a body go over by a single byte: 101 for a feed, 1001 for an artifact.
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
  // A redirect status with no Location header.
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
    // The assertion stops the test on a mismatch, so the next line reads the value or the error
    // that is really there.
    ASSERT_EQ(got.ok(), c.ok) << (got ? *got : got.error());
    EXPECT_EQ(c.ok ? *got : got.error(), c.want);
  }
  for (const auto& r : server_.requests()) EXPECT_NE(r.path, "/x");

  // As in test builds: hosts the seam does not route are never asked, redirects included.
  server_.on("GET", "/away", [](auto&, auto& res) { redirect(res, "https://elsewhere.example/feed"); });
  // From here on an unrouted host must be refused. The first call shows that the routed feed still
  // works, the last that a redirect target is held to the same rule as the first URL.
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
    // Chunked, so no length is announced and the cap can act just on the bytes received. In pieces
    // of 500 the total reaches 1500 with the third, well before the 4000 at which this body ends.
    res.set_chunked_content_provider("application/gzip", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= 4000) {
        sink.done();
        return true;
      }
      std::string piece(500, 'x');
      return sink.write(piece.data(), piece.size());
    });
  });
  // Exactly at the cap, which is still allowed.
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
    // Progress must not report bytes beyond the cap, even when the piece that crosses it has
    // arrived.
    EXPECT_LE(seen, 1000u);
    EXPECT_FALSE(finished);
  }

  // No handler is registered for this path, so the server answers 404.
  EXPECT_EQ(download_artifact(base + "/gone", limits_, {}).error(), "The update download answered HTTP 404 Not Found");

  std::vector<std::string> seen;
  DownloadEvents events;
  // A missing length would be recorded as 0, so "started 1000" also shows that the declared length
  // was passed on.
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
    // The handler answers after `release`, which the test calls once the fetch has given up.
    // Without that call the server's thread would be left waiting here.
    server_.wait_for_release();
    res.set_content("{}", "application/json");
  });
  limits_.head = 200ms;
  limits_.read = 200ms;
  auto stalled = fetch_feed("https://updates.quillmere.example/stall", limits_);
  server_.release();
  ASSERT_FALSE(stalled);
  // `rfind` with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(stalled.error().rfind("The update feed could not be read: ", 0), 0u) << stalled.error();

  int closed_port;
  {
    // This server exists just long enough to lend its port. After the block nothing of ours
    // listens there, and a connection has nobody to answer it.
    LoopbackServer gone{{.https = true}};
    closed_port = gone.port();
  }
  http::testing::route_host("down.quillmere.example", 443, "127.0.0.1", closed_port);
  auto absent = fetch_feed("https://down.quillmere.example/latest.json", limits_);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().rfind("The update feed could not be read: ", 0), 0u) << absent.error();
}

// A server that sends the artifact in pieces, each only once the client has taken the one
// before; the client's clock says how long each piece took.
TEST_F(UpdateTransferTest, ATricklingOrEndlessDownloadIsStopped) {
  struct Case {
    const char* name;
    std::size_t size, piece;
    std::chrono::milliseconds per_piece;
    TransferLimits limits;
    std::string want;  // empty: the whole artifact arrives
  };
  // Default limits: at one byte every 5 s, 30 s bring about 6 bytes, far below the 4096 named in
  // the error.
  TransferLimits trickle_limits;  // as shipped
  TransferLimits deadline_limits;
  deadline_limits.low_speed_bytes = 50;
  deadline_limits.deadline_base = 10s;
  // 10 s plus 20000 / 1000 gives 30 s. At 100 bytes a second the artifact would need 200 s and is
  // stopped; at 1000 a second it needs 20 s and arrives.
  deadline_limits.deadline_rate = 1000;  // 20000 bytes: 30 s in all
  const Case cases[] = {
      {"one byte every 5 s", 2000, 1, 5s, trickle_limits, texts::too_slow(4096, 30s)},
      {"steady, but slower than its size allows", 20000, 100, 1s, deadline_limits, texts::past_deadline(30s)},
      {"fast enough", 20000, 1000, 1s, deadline_limits, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto clock = std::make_shared<ManualClock>();
    // Lasts for one round of the loop, so each case starts with a clock of its own.
    ClockOverride use_clock(clock);
    // Shared with the server's threads, which may outlive this round.
    struct Gate {
      std::mutex mu;
      std::condition_variable cv;
      // Bytes the client has reported through `progress` so far.
      std::size_t taken = 0;
    };
    auto gate = std::make_shared<Gate>();
    server_.on("GET", "/slow", [gate, size = c.size, piece = c.piece](auto&, auto& res) {
      res.set_content_provider(size, "application/gzip", [gate, size, piece, sent = std::size_t{0}](std::size_t, std::size_t, httplib::DataSink& sink) mutable {
        std::unique_lock lock(gate->mu);
        // The first piece goes out at once, since 0 >= 0. Each later one waits until everything
        // sent before has been counted by the client; after 10 s of real time the provider gives
        // up and the transfer fails.
        if (!gate->cv.wait_for(lock, 10s, [&] { return gate->taken >= sent; })) return false;
        std::string bytes(std::min(piece, size - sent), 'x');
        sent += bytes.size();
        // Released before writing, so the progress callback can take the mutex while the write is
        // still under way.
        lock.unlock();
        return sink.write(bytes.data(), bytes.size());
      });
    });
    DownloadEvents events;
    std::uint64_t seen = 0;
    events.progress = [&](std::size_t n) {
      // Rounds up to whole pieces: 1500 bytes in pieces of 1000 count as two, so 2 s at one second
      // each. The clock moves before `taken` does, so the time is already charged when the next
      // piece is let out.
      clock->advance(c.per_piece * ((n + c.piece - 1) / c.piece));
      seen += n;
      std::lock_guard lock(gate->mu);
      gate->taken += n;
      gate->cv.notify_all();
    };
    limits_ = c.limits;
    auto got = download_artifact("https://updates.quillmere.example/slow", limits_, events);
    if (c.want.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->size(), c.size);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.want);
      EXPECT_LT(seen, c.size);
    }
    std::lock_guard lock(gate->mu);
    // `sent` cannot exceed the size, so this value satisfies the wait of a provider whose client
    // has already stopped.
    gate->taken = c.size;  // a provider still waiting lets go
    gate->cv.notify_all();
  }
}

}  // namespace
}  // namespace quill::updater

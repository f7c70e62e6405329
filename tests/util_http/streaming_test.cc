/*
 * Runs send_streaming against a loopback server and checks the order and content of what its two
 * handlers receive. The head handler gets status, headers and length once, then the body handler
 * gets the bytes in pieces, and either can end the transfer by returning false. The routes set up
 * in the fixture cover a body of known length, a chunked one and an empty error reply.
 */
#include "fixture.h"

namespace quill::http {
namespace {

using fakes::LoopbackServer;
using fakes::RecordedRequest;

// Repeats the alphabet, so pattern(28) ends in "ab". A lost or doubled piece changes the length,
// and a shift shows unless it is a multiple of 26.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
  return s;
}

class StreamingTest : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    server_.on("GET", "/artifact", [](const RecordedRequest&, httplib::Response& res) {
      res.set_content(pattern(50000), "application/zip");
    });
    server_.on("GET", "/chunked", [](const RecordedRequest&, httplib::Response& res) {
      // httplib passes the count of bytes already sent, so the calls see 0, 10000, 20000 and then
      // 30000, where done() ends the body. No total is declared, which is why the client reports
      // no length.
      res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 30000) {
          sink.done();
          return true;
        }
        auto part = pattern(30000).substr(offset, 10000);
        return sink.write(part.data(), part.size());
      });
    });
    server_.on("GET", "/empty", [](const RecordedRequest&, httplib::Response& res) {
      res.status = 404;
      res.set_content("", "text/plain");
    });
  }

  LoopbackServer server_;
};

TEST_F(StreamingTest, DeliversHeadThenBoundedChunks) {
  struct Case {
    const char* path;
    int status;
    // nullopt means the reply declared no length; 0 is a declared length of an empty body.
    std::optional<std::uint64_t> length;
    std::size_t size;
  };
  const Case cases[] = {
      {"/artifact", 200, 50000, 50000},
      {"/chunked", 200, std::nullopt, 30000},
      {"/empty", 404, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int heads = 0, seen_status = 0;
    std::optional<std::uint64_t> seen_length;
    std::string got;
    std::size_t largest = 0;
    auto r = send_streaming(
        get(server_.url(c.path)),
        [&](int status, const Headers& headers, std::optional<std::uint64_t> length) {
          ++heads;
          seen_status = status;
          seen_length = length;
          EXPECT_TRUE(headers.has("content-type"));
          // Nothing may have reached the body handler before the head.
          EXPECT_TRUE(got.empty());
          return true;
        },
        [&](std::string_view chunk) {
          largest = std::max(largest, chunk.size());
          got.append(chunk);
          return true;
        });
    // An HTTP error status is still a completed transfer: the 404 row must be ok() too.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(seen_status, c.status);
    EXPECT_EQ(seen_length, c.length);
    EXPECT_EQ(r->status, c.status);
    // The body goes to the handler alone and is not also collected in the result.
    EXPECT_TRUE(r->body.empty());
    EXPECT_EQ(got, pattern(c.size));
    EXPECT_LE(largest, kChunkSize);
  }
}

TEST_F(StreamingTest, HandlersStopTheTransferCleanly) {
  struct Case {
    const char* name;
    bool stop_at_head;
    // Counts the chunks accepted before the handler refuses one. The last row needs /artifact to
    // arrive in at least three chunks, so a much larger kChunkSize would break it.
    int chunks_before_stop;
  };
  const Case cases[] = {
      {"at the head", true, 0},
      {"at the first chunk", false, 0},
      {"after two chunks", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int chunks = 0;
    auto r = send_streaming(
        get(server_.url("/artifact")),
        [&](int, const Headers&, std::optional<std::uint64_t>) { return !c.stop_at_head; },
        [&](std::string_view) { return chunks++ < c.chunks_before_stop; });
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.failure().is_aborted());
    EXPECT_FALSE(r.is_timeout());
    // The status was known before the stop, so the failure still carries it.
    EXPECT_EQ(r.failure().status, 200);
    EXPECT_TRUE(contains(r.error(), texts::kAborted)) << r.error();
    // The refusing call is counted as well: with 2 accepted chunks the handler runs three times. A
    // stop at the head must leave it uncalled.
    EXPECT_EQ(chunks, c.stop_at_head ? 0 : c.chunks_before_stop + 1);
  }
}

TEST_F(StreamingTest, FollowedRedirectsReachTheHandlersOnce) {
  // The redirect has a body of its own, so the checks below would notice if its bytes, its 302 or
  // its length leaked to the handlers.
  server_.on("GET", "/moved", [&](const RecordedRequest&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/artifact");
    res.set_content("redirect body", "text/plain");
  });
  int heads = 0;
  std::string got;
  auto r = send_streaming(
      get(server_.url("/moved")),
      [&](int status, const Headers&, std::optional<std::uint64_t> length) {
        ++heads;
        EXPECT_EQ(status, 200);
        EXPECT_EQ(length, 50000u);
        return true;
      },
      [&](std::string_view chunk) {
        got.append(chunk);
        return true;
      });
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(got, pattern(50000));
}

}  // namespace
}  // namespace quill::http

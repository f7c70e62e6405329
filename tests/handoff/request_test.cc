// Request rules of the handoff server, judged without sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>

#include <deque>
#include <gtest/gtest.h>

#include "handoff/handoff.h"
#include "handoff/request.h"
#include "util/base/manual_clock.h"

namespace quill::handoff {
namespace {

// Plain values stand in for a connection here: whole heads go to judge_request, strings to
// secret_matches and token_shape_ok, filled-in addresses to is_loopback_peer. Only read_head needs
// a peer, which ScriptedSource plays while it moves a ManualClock on with every read, so deadlines
// pass without real waiting. The tables share kSecret as the expected secret, and SCOPED_TRACE
// labels the row in a failure.
const std::string kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kLine = "POST /v1/quillmere-auth HTTP/1.1\r\n";

std::string with_secret(const std::string& value) {
  return kLine + "x-velmorant-handoff-secret: " + value + "\r\n\r\n";
}

TEST(JudgeRequest, Rules) {
  std::string wrong_digit = kSecret;
  // Position 40 holds '8' (40 mod 16 is 8), so exactly one digit differs and the length stays 64.
  wrong_digit[40] = 'f';
  struct Case {
    const char* name;
    std::string head;
    Reply want;
  };
  // Rows are grouped by reply, and some fix which rule wins. GET on another path is NotFound, so
  // the path counts before the method. The 404 and 405 rows carry no secret yet are not Forbidden,
  // so the request line counts before the headers. A malformed line after a right secret still
  // gives BadRequest, so finding the secret must not end the header check.
  const Case cases[] = {
      {"right secret", with_secret(kSecret), Reply::Ok},
      {"http 1.0", "POST /v1/quillmere-auth HTTP/1.0\r\nx-velmorant-handoff-secret: " + kSecret +
                       "\r\n\r\n", Reply::Ok},
      {"runs of blanks in request line",
       "POST  /v1/quillmere-auth\tHTTP/1.1\r\nx-velmorant-handoff-secret:" + kSecret + "\r\n\r\n",
       Reply::Ok},
      {"name in mixed case", kLine + "X-Velmorant-HANDOFF-Secret: " + kSecret + "\r\n\r\n",
       Reply::Ok},
      {"blanks around value", with_secret(" \t" + kSecret + "\t  "), Reply::Ok},
      {"unicode blanks around value", with_secret("\xc2\xa0" + kSecret + "\xe3\x80\x80"),
       Reply::Ok},
      {"bare LF lines", "POST /v1/quillmere-auth HTTP/1.1\nHost: x\nx-velmorant-handoff-secret: " +
                            kSecret + "\n\r\n\r\n", Reply::Ok},
      {"extra CRs at line end", kLine + "x-velmorant-handoff-secret: " + kSecret + "\r\r\n\r\n",
       Reply::Ok},
      {"other headers ignored", kLine + "Host: 127.0.0.1\r\nx-velmorant-handoff-secret: " + kSecret +
                                    "\r\nContent-Length: 0\r\n\r\n", Reply::Ok},
      {"body after empty line ignored", with_secret(kSecret) + "no colon here", Reply::Ok},

      {"space before colon", kLine + "x-velmorant-handoff-secret : " + kSecret + "\r\n\r\n",
       Reply::Forbidden},
      {"no secret header", kLine + "Host: 127.0.0.1\r\n\r\n", Reply::Forbidden},
      {"empty value", with_secret(""), Reply::Forbidden},
      {"one extra character", with_secret(kSecret + "0"), Reply::Forbidden},
      {"256 extra characters", with_secret(kSecret + std::string(256, '0')), Reply::Forbidden},
      {"prefix", with_secret(kSecret.substr(0, 63)), Reply::Forbidden},
      {"one wrong digit", with_secret(wrong_digit), Reply::Forbidden},
      {"upper-case secret", with_secret("0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"
                                        "0123456789ABCDEF"), Reply::Forbidden},

      {"secret twice, both right",
       kLine + "x-velmorant-handoff-secret: " + kSecret + "\r\nX-Velmorant-Handoff-Secret: " +
           kSecret + "\r\n\r\n", Reply::BadRequest},
      {"line without colon before secret",
       kLine + "garbage\r\nx-velmorant-handoff-secret: " + kSecret + "\r\n\r\n", Reply::BadRequest},
      {"line without colon after secret",
       kLine + "x-velmorant-handoff-secret: " + kSecret + "\r\ngarbage\r\n\r\n", Reply::BadRequest},
      {"invalid utf-8", kLine + "X-A: \xff\r\nx-velmorant-handoff-secret: " + kSecret + "\r\n\r\n",
       Reply::BadRequest},

      {"GET right path", "GET /v1/quillmere-auth HTTP/1.1\r\n\r\n", Reply::MethodNotAllowed},
      {"lower-case post", "post /v1/quillmere-auth HTTP/1.1\r\n\r\n", Reply::MethodNotAllowed},
      {"GET other path", "GET / HTTP/1.1\r\n\r\n", Reply::NotFound},
      {"query string", "POST /v1/quillmere-auth?x=1 HTTP/1.1\r\n\r\n", Reply::NotFound},
      {"path case", "POST /v1/Quillmere-auth HTTP/1.1\r\n\r\n", Reply::NotFound},
      {"http 2", "POST /v1/quillmere-auth HTTP/2\r\n\r\n", Reply::NotFound},
      {"fourth word", "POST /v1/quillmere-auth HTTP/1.1 x\r\n\r\n", Reply::NotFound},
      {"two words", "POST /v1/quillmere-auth\r\n\r\n", Reply::NotFound},
      {"empty head", "\r\n\r\n", Reply::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge_request(c.head, kSecret), c.want);
  }
}

// The long values all begin with the whole secret, so a comparison over the shorter length would
// accept them. The '\0' filling also catches a loop that reads positions past the secret's end as
// zero.
TEST(SecretMatches, WholeLengthCounts) {
  struct Case {
    std::string value;
    bool want;
  };
  // A length difference of 256 vanishes in an 8-bit accumulator; it must still refuse.
  const Case cases[] = {
      {kSecret, true},
      {kSecret + std::string(256, 'x'), false},
      {kSecret + std::string(256, '\0'), false},
      {kSecret + std::string(512, 'a'), false},
      {kSecret.substr(0, 32), false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.size());
    EXPECT_EQ(secret_matches(c.value, kSecret), c.want);
  }
}

TEST(ReplyHead, ExactBytes) {
  // All headers are compared once, with a length of 17; the table below then checks just the
  // status line and the body of each listed reply.
  EXPECT_EQ(reply_head(Reply::TooLarge, 17),
            "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: application/json\r\n"
            "Content-Length: 17\r\nCache-Control: no-store\r\nPragma: no-cache\r\n"
            "Connection: close\r\nX-Content-Type-Options: nosniff\r\n\r\n");
  struct Case {
    Reply r;
    const char* status;
    const char* body;
  };
  const Case cases[] = {
      {Reply::Ok, "200 OK", ""},
      {Reply::BadRequest, "400 Bad Request", "bad request"},
      {Reply::Forbidden, "403 Forbidden", "forbidden"},
      {Reply::NotFound, "404 Not Found", "not found"},
      {Reply::MethodNotAllowed, "405 Method Not Allowed", "method not allowed"},
      {Reply::TooLarge, "431 Request Header Fields Too Large", "request too large"},
      {Reply::Failed, "500 Internal Server Error", "handoff failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(reply_head(c.r, 0).rfind(std::string("HTTP/1.1 ") + c.status + "\r\n", 0), 0u);
    EXPECT_EQ(reply_body(c.r), c.body);
  }
}

// Hands out scripted chunks; each read costs the given time on the manual clock.
class ScriptedSource : public HeadSource {
 public:
  ScriptedSource(ManualClock& clock, std::chrono::milliseconds per_read)
      : clock_(clock), per_read_(per_read) {}
  std::deque<std::string> chunks;  // an empty chunk means end of stream
  std::string repeat;              // served forever once chunks run out (a trickling client)
  // The wait the caller allowed for each read, in call order.
  std::vector<std::chrono::milliseconds> timeouts;

  // Serves chunks first, then repeat, then a failure. The clock moves before the outcome is
  // chosen, so a failed read costs time too. The timeout is recorded but does not limit per_read_.
  ssize_t read(char* buf, std::size_t n, std::chrono::milliseconds timeout) override {
    timeouts.push_back(timeout);
    clock_.advance(per_read_);
    std::string c;
    if (!chunks.empty()) {
      c = chunks.front();
      chunks.pop_front();
      // What does not fit the caller's buffer goes back to the front of the queue: with n = 8192
      // and a chunk of 8196 bytes, 4 remain for the next read.
      if (c.size() > n) chunks.push_front(c.substr(n));
    } else if (!repeat.empty()) {
      c = repeat;
    } else {
      return -1;  // as a read that timed out
    }
    c = c.substr(0, n);
    std::copy(c.begin(), c.end(), buf);
    // An empty chunk returns 0 here, which the reader can tell apart from the -1 of a time-out.
    return static_cast<ssize_t>(c.size());
  }

 private:
  // A reference, because read_head must see the time spent here on the same clock; the clock has
  // to outlive the source.
  ManualClock& clock_;
  std::chrono::milliseconds per_read_;
};

TEST(ReadHead, EndsAtEmptyLineLimitOrFailure) {
  using namespace std::chrono_literals;
  // The 11 is the 7 bytes of "X-Pad: " plus the 4 of the closing line ends. kLine has 34 bytes, so
  // the padding is 8147 and the head comes to 8192.
  const std::string k8192 = kLine + "X-Pad: " + std::string(8192 - kLine.size() - 11, 'p') +
                            "\r\n\r\n";
  ASSERT_EQ(k8192.size(), 8192u);
  struct Case {
    const char* name;
    std::deque<std::string> chunks;
    // Either the bytes read or the reply that the failure calls for.
    std::variant<std::string, Reply> want;
  };
  // The limit counts bytes read, not just the head: a short head keeps the body that came with it,
  // while a head of 8192 bytes comes back without the four after it. With 8193 bytes the limit is
  // reached one byte before the empty line is complete, hence TooLarge.
  const Case cases[] = {
      {"one read", {"POST / HTTP/1.1\r\n\r\nbody"}, std::string("POST / HTTP/1.1\r\n\r\nbody")},
      {"empty line split over reads", {"POST / HTTP/1.1\r\n", "\r", "\n"},
       std::string("POST / HTTP/1.1\r\n\r\n")},
      {"exactly 8192 bytes", {k8192}, k8192},
      {"bytes after an 8192-byte head stay unread", {k8192 + "body"}, k8192},
      {"8193-byte head", {"X" + k8192}, Reply::TooLarge},
      {"never ends", {std::string(5000, 'a'), std::string(5000, 'a')}, Reply::TooLarge},
      {"closed before end of head", {"POST / HTTP/1.1\r\n", ""}, Reply::BadRequest},
      {"silent", {}, Reply::BadRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    // At 1ms a read, the 2000ms deadline stays out of play and the content decides each row.
    ScriptedSource src(clock, 1ms);
    src.chunks = c.chunks;
    auto got = read_head(src, clock, clock.mono_now() + 2000ms, 2000ms);
    EXPECT_EQ(got, c.want);
  }
}

TEST(ReadHead, TricklingClientStopsAtConnectionDeadline) {
  using namespace std::chrono_literals;
  ManualClock clock;
  ScriptedSource src(clock, 500ms);  // a byte now and then, always inside the read time-out
  src.repeat = "a";
  // Four reads of 500ms use up the 2000ms, so no fifth is tried. The answer is the same BadRequest
  // a silent client gets, although bytes kept arriving.
  auto got = read_head(src, clock, clock.mono_now() + 2000ms, 2000ms);
  EXPECT_EQ(got, (std::variant<std::string, Reply>(Reply::BadRequest)));
  // Each read may wait no longer than what is left of the connection's time.
  EXPECT_EQ(src.timeouts, (std::vector<std::chrono::milliseconds>{2000ms, 1500ms, 1000ms, 500ms}));
}

TEST(TokenShape, Table) {
  struct Case {
    std::string token;
    bool want;
  };
  // A good token has three non-empty parts and at most 16384 bytes: 16380 plus the 4 of ".b.c"
  // just fits, one more does not. Letters outside ASCII pass, but blanks, including Unicode ones,
  // control characters and invalid UTF-8 are refused wherever they stand.
  const Case cases[] = {
      {"aaa.bbb.ccc", true},
      {"a.\xc3\xa9.c", true},
      {std::string(16380, 'a') + ".b.c", true},
      {std::string(16381, 'a') + ".b.c", false},
      {"", false},
      {"abc", false},
      {"a.b", false},
      {"a.b.c.d", false},
      {".b.c", false},
      {"a..c", false},
      {"a.b.", false},
      {"a.b.c ", false},
      {"\ta.b.c", false},
      {"a.b\xc2\xa0.c", false},
      {"a.b\xe2\x80\xa8.c", false},
      {"a.b\xc2\x85.c", false},
      {"a.b\x01.c", false},
      {"a.b\x7f.c", false},
      {"a.b\xff.c", false},
  };
  for (const Case& c : cases) {
    // Cut short so that the 16 KB tokens do not fill the failure message.
    SCOPED_TRACE(c.token.substr(0, 20));
    EXPECT_EQ(token_shape_ok(c.token), c.want);
  }
}

TEST(LoopbackPeer, Table) {
  struct Case {
    int family;
    const char* addr;
    bool want;
  };
  // For IPv4 the whole 127 network counts as loopback, for IPv6 just ::1; an IPv4 loopback address
  // mapped into IPv6 is refused.
  const Case cases[] = {
      {AF_INET, "127.0.0.1", true},   {AF_INET, "127.200.3.4", true},
      {AF_INET, "128.0.0.1", false},  {AF_INET, "10.0.0.1", false},
      {AF_INET6, "::1", true},        {AF_INET6, "::ffff:127.0.0.1", false},
      {AF_INET6, "::", false},        {AF_UNIX, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    // Zeroed because only the family and the address are filled in. The AF_UNIX row sets the
    // family alone and must be refused for that.
    sockaddr_storage ss{};
    ss.ss_family = static_cast<sa_family_t>(c.family);
    if (c.family == AF_INET) {
      inet_pton(AF_INET, c.addr, &reinterpret_cast<sockaddr_in&>(ss).sin_addr);
    } else if (c.family == AF_INET6) {
      inet_pton(AF_INET6, c.addr, &reinterpret_cast<sockaddr_in6&>(ss).sin6_addr);
    }
    EXPECT_EQ(is_loopback_peer(ss), c.want);
  }
}

TEST(HandoffResponse, CompactJsonInOrder) {
  // The token's real text is a"b.c\d.e; both special characters must come out escaped.
  auto j = HandoffResponse{"quillmere-dev", "a\"b.c\\d.e"}.to_json();
  ASSERT_TRUE(j.ok());
  EXPECT_EQ(*j, R"({"gameId":"quillmere-dev","idToken":"a\"b.c\\d.e"})");
  // A byte that is not UTF-8 has no place in JSON text, so the conversion fails instead of passing
  // it on.
  EXPECT_FALSE((HandoffResponse{"quillmere-dev", "a.\xff.c"}.to_json().ok()));
}

}  // namespace
}  // namespace quill::handoff

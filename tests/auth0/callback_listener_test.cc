/*
 * Drives the loopback callback listener over real sockets and checks both ends: the page a client
 * receives and the Result the listening thread hands back. Listener binds a port and runs the loop
 * through std::async; a test connects to port(), reads the reply and then takes result().
 * Unrelated or malformed requests are answered and leave the loop running, while a code, a
 * provider error, the cancel flag or the deadline ends it. Tests with their own clock install it
 * before the Listener, so it is in force when the loop starts and is removed only after the loop
 * has ended.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "auth0/callback_listener.h"
#include "auth0/texts.h"
#include "fixture.h"
#include "util/base/manual_clock.h"

namespace quill::auth0 {
namespace {

using test::raw_exchange;

constexpr const char* kState = "expected-state";

// A listener on a free port, run on its own thread for one test.
class Listener {
 public:
  // prepare receives the bound descriptor before the loop starts, the one moment when a test can
  // set options on the listening socket ahead of any accept.
  explicit Listener(ListenerLimits limits = {}, std::function<void(int)> prepare = {})
      : cancel_(std::make_shared<std::atomic<bool>>(false)) {
    // Port 0 lets the kernel choose a free port, so getsockname has to report which one it was
    // before the callback URL can be built.
    auto sock = bind_loopback(0);
    if (!sock) throw std::runtime_error(sock.error());
    if (prepare) prepare(sock->fd());
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(sock->fd(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    url_ = *url::Url::parse("http://127.0.0.1:" + std::to_string(port_) + "/oauth2/callback");
    // The task reads url_ and cancel_ through this, so they are set before the launch and the
    // destructor waits for the task. The lambda is mutable because it moves the socket on into the
    // listener.
    result_ = std::async(std::launch::async, [this, s = std::move(*sock), limits]() mutable {
      return run_callback_listener(std::move(s), url_, kState, cancel_, limits);
    });
  }
  ~Listener() {
    // The flag goes first, or the wait could last until the deadline when no request settled the
    // sign-in. After result() the future is no longer valid and must not be waited on.
    cancel_->store(true);
    if (result_.valid()) result_.wait();
  }
  int port() const { return port_; }
  CancelFlag cancel() const { return cancel_; }
  // Blocks until the loop ends and works once, since get() empties the future; finished() must not
  // be called after it.
  Result<std::string> result() { return result_.get(); }
  bool finished() { return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

 private:
  int port_ = 0;
  url::Url url_;
  CancelFlag cancel_;
  std::future<Result<std::string>> result_;
};

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

TEST(Auth0CallbackListener, RequestsThatDoNotSettleTheSignInAreAnsweredAndListeningGoesOn) {
  Listener l;
  const std::string cb = "/oauth2/callback";
  const std::string abs = "http://127.0.0.1:" + std::to_string(l.port()) + cb;
  // The filler alone passes 8192 here. The edge request below is closer: 34 bytes before its
  // filler, 8164 of filler and 4 closing bytes make 8202, with the blank line starting at offset
  // 8198.
  const std::string big_head = "GET " + cb + " HTTP/1.1\r\nX: " + std::string(8200, 'a') + "\r\n\r\n";
  // The blank line falls inside the read that would pass 8192 bytes.
  const std::string edge = "GET " + cb + " HTTP/1.1\r\nX: " + std::string(8192 - 28, 'a') + "\r\n\r\n";
  struct Case {
    std::string name, request;
    int status;
    std::string_view message;
  };
  const Case cases[] = {
      {"favicon", get("/favicon.ico"), 404, texts::kNotFound},
      {"post", "POST " + cb + "?state=expected-state&code=c HTTP/1.1\r\n\r\n", 405, texts::kInvalidRequest},
      {"lower-case get", "get " + cb + "?state=expected-state&code=c HTTP/1.1\r\n\r\n", 405,
       texts::kInvalidRequest},
      {"no method", "\r\n\r\n", 405, texts::kInvalidRequest},
      {"localhost", get("http://localhost:" + std::to_string(l.port()) + cb + "?state=expected-state&code=c"),
       404, texts::kNotFound},
      {"state twice", get(cb + "?state=expected-state&state=expected-state&code=c"), 400, texts::kStateMessage},
      {"wrong state", get(cb + "?state=nope&code=c"), 400, texts::kStateMessage},
      {"error with wrong state", get(cb + "?state=nope&error=access_denied"), 400, texts::kStateMessage},
      {"empty code", get(cb + "?state=expected-state&code="), 400, texts::kStateMessage},
      {"no code", get(cb + "?state=expected-state"), 400, texts::kStateMessage},
      {"head too long", big_head, 400, texts::kInvalidRequest},
      {"blank line past the limit", edge, 400, texts::kInvalidRequest},
      {"not utf-8", "GET " + cb + "?state=\xff HTTP/1.1\r\n\r\n", 400, texts::kInvalidRequest},
      {"bad target", get("http://[::1"), 400, texts::kInvalidRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One listener serves the whole table, so each answered row also proves that the row before
    // did not end the loop. finished() alone might be asked a moment too early.
    auto page = raw_exchange(l.port(), c.request);
    EXPECT_EQ(page.status, c.status) << page.head;
    EXPECT_NE(page.body.find(std::string(c.message)), std::string::npos);
    EXPECT_FALSE(l.finished());
  }
  // A client that goes away without a word does not stop the listener either.
  for (int i = 0; i < 3; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(l.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The second client leaves 15 bytes of an unfinished request line; the first and third close
    // without sending anything.
    if (i == 1) ::send(fd, "GET /oauth2/cal", 15, MSG_NOSIGNAL);
    ::close(fd);
  }
  // The absolute form is accepted when it names the listener's own address, and the parameters may
  // come in either order. %2B is decoded once to a plus; a second decoding would turn that into a
  // space.
  auto page = raw_exchange(l.port(), get(abs + "?code=the%2Bcode&state=expected-state"));
  EXPECT_EQ(page.status, 200);
  auto r = l.result();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "the+code");
}

TEST(Auth0CallbackListener, SuccessPage) {
  Listener l;
  auto page = raw_exchange(l.port(), get("/oauth2/callback?state=expected-state&code=abc"));
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.head.substr(0, 15), "HTTP/1.1 200 OK");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page.head, m, std::regex("script-src 'nonce-([A-Za-z0-9_-]+)'")));
  // The nonce is taken from the policy header and must reappear in the script tag, because a
  // browser runs an inline script under such a policy only if the two agree.
  const std::string nonce = m[1];
  EXPECT_EQ(nonce.size(), 24u);
  EXPECT_NE(page.body.find("<script nonce=\"" + nonce + "\">"), std::string::npos);
  EXPECT_NE(page.body.find("Welcome back"), std::string::npos);
  EXPECT_NE(page.body.find("<p class=\"message\"></p>"), std::string::npos);
  EXPECT_NE(page.body.find("\"Plus Jakarta Sans\""), std::string::npos);
  // Every placeholder filled; the nonce is base64url and may itself hold "__".
  std::string rest = page.body;
  // Removes each occurrence of the nonce, searching from the start again after every cut; the text
  // shrinks each time, so the loop ends.
  for (auto at = rest.find(nonce); at != std::string::npos; at = rest.find(nonce)) rest.erase(at, nonce.size());
  EXPECT_EQ(rest.find("__"), std::string::npos);
  for (const char* h : {"Content-Type: text/html; charset=utf-8", "Cache-Control: no-store",
                        "Pragma: no-cache", "Referrer-Policy: no-referrer",
                        "X-Content-Type-Options: nosniff", "Connection: close"})
    EXPECT_NE(page.head.find(h), std::string::npos) << h;
  EXPECT_NE(page.head.find("Content-Length: " + std::to_string(page.body.size())), std::string::npos);
  EXPECT_EQ(*l.result(), "abc");
}

TEST(Auth0CallbackListener, ProviderErrorsEndTheSignIn) {
  const std::string long_desc = std::string(150, 'd') + "\t\n" + std::string(150, 'e');
  struct Case {
    std::string query, want;
  };
  // An empty description gives the short form, and an error wins over a code sent with it. In the
  // last row 150 d, a tab, a newline and 150 e make 302 characters. The control characters go
  // first and the cut to 240 comes after, leaving 150 d and 90 e; the other order would leave 88
  // e.
  const Case cases[] = {
      {"error=access_denied&error_description=User%20cancelled", "Auth0 login failed (access_denied): User cancelled"},
      {"error=access_denied&error_description=", "Auth0 login failed: access_denied"},
      {"error=access_denied&code=abc", "Auth0 login failed: access_denied"},
      {"error=x&error_description=" + std::string(150, 'd') + "%09%0A" + std::string(150, 'e'),
       "Auth0 login failed (x): " + std::string(150, 'd') + std::string(90, 'e')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Each row needs a new listener, since a provider error with the right state ends the loop.
    Listener l;
    auto page = raw_exchange(l.port(), get("/oauth2/callback?state=expected-state&" + c.query));
    EXPECT_EQ(page.status, 400);
    // The page is checked for fixed wording; the provider's own words are checked in the result.
    EXPECT_NE(page.body.find(std::string(texts::kProviderMessage)), std::string::npos);
    EXPECT_NE(page.body.find(std::string(texts::kFailedHeading)), std::string::npos);
    auto r = l.result();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
  }
}

TEST(Auth0CallbackListener, MessagesAreEscaped) {
  auto response = callback_response(400, "a & <b> \"c\" 'd'", "nonce");
  // The ampersand has to be handled before or together with the other characters, otherwise &lt;
  // would itself become &amp;lt;.
  EXPECT_NE(response.find("a &amp; &lt;b&gt; &quot;c&quot; &#39;d&#39;"), std::string::npos);
  EXPECT_EQ(response.find("<b>"), std::string::npos);
  EXPECT_EQ(response.substr(0, 24), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(callback_response(405, "", "n").substr(0, 31), "HTTP/1.1 405 Method Not Allowed");
  EXPECT_EQ(callback_response(404, "", "n").substr(0, 22), "HTTP/1.1 404 Not Found");
}

TEST(Auth0CallbackListener, SilentClientGetsBadRequestAfterTheReadTimeOut) {
  ListenerLimits limits;
  // Shortened so the test waits a tenth of a second. The client sends nothing, gets its 400, and
  // the listener goes on.
  limits.read_timeout = std::chrono::milliseconds(100);
  Listener l(limits);
  auto page = raw_exchange(l.port(), "");
  EXPECT_EQ(page.status, 400);
  EXPECT_NE(page.body.find(std::string(texts::kInvalidRequest)), std::string::npos);
  EXPECT_FALSE(l.finished());
}

TEST(Auth0CallbackListener, TimesOutAtTheDeadlineOnTheProcessClock) {
  // The 180 seconds pass as sleeps on this clock. The bounds below let the last sleep overshoot
  // the deadline by less than one second.
  auto clk = std::make_shared<ManualClock>();
  ClockOverride use(clk);
  Listener l;  // the default 180 s
  auto r = l.result();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), texts::kTimedOut);
  EXPECT_GE(clk->total_slept(), std::chrono::seconds(180));
  EXPECT_LT(clk->total_slept(), std::chrono::seconds(181));
}

// A client that trickles one byte at a time: each read is quick, so only a limit on the whole
// connection, and the cancel flag looked at while reading, keep the sign-in in hand.
class Trickler {
 public:
  explicit Trickler(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    thread_ = std::thread([this] {
      // At 5 ms a byte the loop can last some ten seconds, longer than the default connection
      // limit of 5 s. The bytes never form a blank line, so the request head stays incomplete. A
      // failed send means the listener has closed.
      for (int i = 0; i < 2000 && !stop_; ++i) {
        if (::send(fd_, "G", 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~Trickler() {
    // Stop and join come before the close, so the thread cannot send on a descriptor number that
    // has been given to something else.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  // Collects until the stream ends or fails. A reset after the reply ends the loop as well and
  // keeps what has arrived.
  std::string reply() {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, 0)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    return all;
  }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Auth0CallbackListener, TricklingClientIsCutOffByTheConnectionLimit) {
  ListenerLimits limits;
  // Bytes come every 5 ms, so no single read is slow, and it is the 200 ms for the whole
  // connection that runs out.
  limits.connection_limit = std::chrono::milliseconds(200);
  Listener l(limits);
  Trickler t(l.port());
  EXPECT_EQ(t.reply().substr(0, 24), "HTTP/1.1 400 Bad Request");
  EXPECT_FALSE(l.finished());
}

TEST(Auth0CallbackListener, CancelIsSeenWhileAClientTrickles) {
  Listener l;  // default limits: a whole connection may take 5 s
  Trickler t(l.port());
  l.cancel()->store(true);
  auto r = l.result();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), texts::kCancelled);
}

// Moves only when told: by sleeps, by a jump, or by a fixed step on every reading once ticking.
class SteppingClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::time_point{}; }
  std::chrono::steady_clock::time_point mono_now() override {
    std::lock_guard l(mu_);
    // Adds the step and returns the new time. With a 50 ms step, a loop that reads the clock uses
    // up one second in 20 readings without any real wait.
    return now_ += step_;
  }
  void sleep_for(std::chrono::milliseconds d) override {
    {
      std::lock_guard l(mu_);
      now_ += d;
    }
    // Yields after the lock is released, so the test thread can move the clock while the listener
    // loops through sleeps that take no real time.
    std::this_thread::yield();
  }
  void tick(std::chrono::milliseconds step) {
    std::lock_guard l(mu_);
    step_ = step;
  }
  void jump(std::chrono::hours h) {
    std::lock_guard l(mu_);
    now_ += h;
  }

 private:
  std::mutex mu_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  std::chrono::steady_clock::duration step_{0};
};

// After its reply the listener reads what the client still sends; a client that never stops
// must not keep it there. Small socket buffers make what the client got rid of a measure of
// what the listener read before it closed.
TEST(Auth0CallbackListener, ClientThatKeepsSendingAfterTheReplyDoesNotHoldTheListener) {
  struct Case {
    const char* name;
    std::function<void(SteppingClock&, const CancelFlag&)> after_reply;
    std::string_view want;
  };
  // The first row makes time pass at each reading. At 50 ms a step the 1000-day deadline is
  // 1,728,000,000 readings away, so the sign-in is still open and ends by the cancel after the
  // loop. The third row jumps 1001 days, past the deadline, hence the other text.
  const Case cases[] = {
      {"its own short time", [](SteppingClock& c, const CancelFlag&) { c.tick(std::chrono::milliseconds(50)); },
       texts::kCancelled},
      {"the cancel flag", [](SteppingClock&, const CancelFlag& f) { f->store(true); }, texts::kCancelled},
      {"the deadline", [](SteppingClock& c, const CancelFlag&) { c.jump(std::chrono::hours(24 * 1001)); },
       texts::kTimedOut},
  };
  constexpr std::size_t kDrainLimit = 16 * 8192;  // the most the listener ever reads after a reply
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clk = std::make_shared<SteppingClock>();
    ClockOverride use(clk);
    ListenerLimits limits;
    limits.deadline = std::chrono::hours(24 * 1000);  // far beyond any spinning of the loop
    const int small = 4096;
    // Set on the listening socket because accepted sockets take over its receive buffer size. The
    // lambda is called inside the constructor, so holding small by reference is enough.
    Listener l(limits, [&](int fd) { ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small); });

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    timeval guard{10, 0};  // bounds this client if the listener never closes
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(l.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string request = get("/favicon.ico");
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string reply;
    char buf[4096];
    // Reads to the end of the stream, so the reply is complete before after_reply touches the
    // clock or the flag.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(reply.substr(0, 22), "HTTP/1.1 404 Not Found");

    c.after_reply(*clk, l.cancel());
    std::size_t sent = 0;
    const std::string chunk(1024, 'x');
    // Ends when a send fails because the listener has closed, or at 1 MiB if it never does. A send
    // that hits the 10 s guard also returns -1.
    for (ssize_t n; sent < 8 * kDrainLimit &&
                    (n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL)) > 0;)
      sent += static_cast<std::size_t>(n);
    ::close(fd);
    // Ends the sign-in where only the one connection was dropped; without it result() would wait
    // for a deadline 1000 days off.
    l.cancel()->store(true);
    // The limit is 131072 bytes, so fewer than 65536 may have left the client. That shows the
    // listener stopped for the row's reason and not because it had read its full amount.
    EXPECT_LT(sent, kDrainLimit / 2);
    auto r = l.result();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
  }
}

}  // namespace
}  // namespace quill::auth0

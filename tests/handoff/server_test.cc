// The handoff server over real loopback sockets.
#include <dirent.h>

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "client.h"
#include "handoff/handoff.h"
#include "handoff/request.h"
#include "handoff/texts.h"
#include "util/base/manual_clock.h"

namespace quill::handoff {
namespace {

using namespace std::chrono_literals;
using testing::roundtrip;
using testing::refused;

// ServerRun opens a listener, runs serve_handoff on a thread and gives tests a port to talk to
// through roundtrip, whose result is compared byte for byte with a complete expected reply. The
// StartHandoff tests use start_handoff instead, where a HandoffGuard decides whether the server
// outlives its owner and on_end signals the end. Where a server should have ended, the test first
// joins or waits, and only then expects the port to refuse.
const std::string kSecret = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const std::string kToken = "aaa.bbb.ccc";
const std::string kBody = R"({"gameId":"quillmere-prod","idToken":"aaa.bbb.ccc"})";

std::string request(const std::string& secret) {
  return "POST /v1/quillmere-auth HTTP/1.1\r\nHost: 127.0.0.1\r\nx-velmorant-handoff-secret: " +
         secret + "\r\n\r\n";
}
std::string reply(Reply r, std::string_view body) { return reply_head(r, body.size()) + std::string(body); }
std::string error_reply(Reply r) { return reply(r, reply_body(r)); }

HandoffOptions quick() {
  HandoffOptions o;
  o.poll_interval = 1ms;
  return o;
}

// serve_handoff on a thread of the test's own, so the test can wait for its end.
class ServerRun {
 public:
  explicit ServerRun(HandoffOptions o = quick()) {
    auto l = open_handoff_listener();
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(l.ok());
    port = l->port;
    // All captures are copies, the stop flag through its shared_ptr, so the thread never reaches
    // into this object.
    thread_ = std::thread([fd = l->fd, stop = stop_, o] {
      serve_handoff(fd, "quillmere-prod", kToken, kSecret, stop, o);
    });
  }
  // The flag goes up before the join, which would otherwise last until the server ended by itself.
  ~ServerRun() {
    stop_->store(true);
    join();
  }
  // Does not ask the server to stop, so a test that calls this proves the server ends unaided. The
  // joinable check lets the destructor call it again afterwards.
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::uint16_t port = 0;

 private:
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

TEST(HandoffServer, ReadLevelRepliesOnTheWire) {
  const std::string line = "POST /v1/quillmere-auth HTTP/1.1\r\nx-velmorant-handoff-secret: " +
                           kSecret + "\r\n";
  // The 11 covers the header name, its colon and blank (7) and the final line ends (4). The "X"
  // put before pad in the next row makes 8193.
  const std::string pad = "X-Pad: " + std::string(8192 - line.size() - 11, 'p') + "\r\n\r\n";
  ASSERT_EQ((line + pad).size(), 8192u);
  struct Case {
    const char* name;
    std::string request;
    // Closes only the sending side, so the server sees the end of the stream while the client can
    // still read its reply.
    bool half_close;
    std::string want;
  };
  const Case cases[] = {
      {"head of exactly 8192 bytes", line + pad, false, reply(Reply::Ok, kBody)},
      {"one byte over", line + "X" + pad, false, error_reply(Reply::TooLarge)},
      {"far over", std::string(20000, 'a'), false, error_reply(Reply::TooLarge)},
      {"closed before end of head", line, true, error_reply(Reply::BadRequest)},
      {"wrong secret", request(std::string(64, 'f')), false, error_reply(Reply::Forbidden)},
      {"GET", "GET /v1/quillmere-auth HTTP/1.1\r\n\r\n", false, error_reply(Reply::MethodNotAllowed)},
      {"other path", "POST / HTTP/1.1\r\n\r\n", false, error_reply(Reply::NotFound)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each row, since a right secret ends the one that answered it.
    ServerRun server;
    EXPECT_EQ(roundtrip(server.port, c.request, c.half_close), c.want);
  }
}

TEST(HandoffServer, SilentClientGets400AfterReadTimeout) {
  HandoffOptions o = quick();
  // Far below the 10 seconds the client waits in its own reads, so the server gives up first.
  o.read_timeout = 50ms;
  ServerRun server(o);
  int fd = testing::connect_loopback(server.port);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(testing::read_all(fd), error_reply(Reply::BadRequest));
  close(fd);
  // The server goes on after a failed connection.
  EXPECT_EQ(roundtrip(server.port, request(kSecret)), reply(Reply::Ok, kBody));
}

TEST(HandoffServer, AnswersTheRightSecretOnceThenEnds) {
  ServerRun server;
  // A wrong secret is refused without using up the one answer.
  EXPECT_EQ(roundtrip(server.port, request("wrong")), error_reply(Reply::Forbidden));
  EXPECT_EQ(roundtrip(server.port, request(kSecret)), reply(Reply::Ok, kBody));
  server.join();  // ends by itself
  EXPECT_TRUE(refused(server.port));
}

TEST(HandoffServer, EndsAfterEightConnections) {
  ServerRun server;
  // Refused requests count towards the limit as well.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(roundtrip(server.port, "GET /v1/quillmere-auth HTTP/1.1\r\n\r\n"),
              error_reply(Reply::MethodNotAllowed));
  }
  server.join();
  EXPECT_TRUE(refused(server.port));  // the ninth, even with the right secret
}

TEST(HandoffServer, EndsSixtySecondsAfterStart) {
  auto clock = std::make_shared<ManualClock>();
  const auto start = clock->mono_now();
  HandoffOptions o;  // real limits, virtual time
  o.clock = clock;
  ServerRun server(o);
  // No client connects and the test never moves the clock, so the server has to reach the end
  // through its own sleeps.
  server.join();
  EXPECT_GE(clock->mono_now() - start, 60s);
  // The end may be noticed up to one poll late, not more.
  EXPECT_LT(clock->mono_now() - start, 60s + o.poll_interval + 1ms);
  // At 20ms a sleep, 60s takes about 3000 of them; ASSERT stops at the first wrong one.
  for (auto s : clock->sleeps()) ASSERT_EQ(s, 20ms);
  EXPECT_TRUE(refused(server.port));
}

// Linux lists a process's threads under /proc/self/task, each with its name in comm. Entries whose
// comm cannot be read, such as a thread that has just ended, are skipped.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      if (std::getline(f, name)) names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

TEST(StartHandoff, GuardStopsOrReleasesTheServer) {
  struct Started {
    HandoffGuard guard;
    std::future<void> ended;
  };
  auto start = [](std::string game) {
    // A promise cannot be copied; the shared_ptr lets the callback hold it after this lambda has
    // returned.
    auto done = std::make_shared<std::promise<void>>();
    HandoffOptions o = quick();
    o.on_end = [done] { done->set_value(); };
    auto g = start_handoff(std::move(game), kToken, o);
    EXPECT_TRUE(g.ok()) << (g.ok() ? "" : g.error());
    return Started{std::move(*g), done->get_future()};
  };

  // Dropped while armed: the launch failed, the server stops.
  std::uint16_t port;
  std::future<void> ended;
  {
    Started s = start("quillmere-prod");
    port = s.guard.port();
    // Moved out because s, and the armed guard in it, is destroyed at the end of this block.
    ended = std::move(s.ended);
  }
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(refused(port));

  // Disarmed: the game started, the server keeps serving on its own thread.
  Started s = start("quillmere-internal");
  EXPECT_EQ(s.guard.secret().size(), 64u);
  EXPECT_EQ(s.guard.secret().find_first_not_of("0123456789abcdef"), std::string::npos);
  auto env = handoff_env(s.guard);
  ASSERT_EQ(env.size(), 2u);
  EXPECT_EQ(env[0], std::make_pair(std::string(texts::kPortVar), std::to_string(s.guard.port())));
  EXPECT_EQ(env[1], std::make_pair(std::string(texts::kSecretVar), s.guard.secret()));
  // Secret and port are copied while the guard still holds them; the request below is sent after
  // it is gone.
  std::string secret = s.guard.secret();
  port = s.guard.port();
  s.guard.disarm();
  { HandoffGuard gone = std::move(s.guard); }
  auto names = thread_names();
  // Linux keeps at most 15 characters of a thread name, exactly the length of this one.
  EXPECT_NE(std::find(names.begin(), names.end(), "quillmere-auth-"), names.end());
  EXPECT_EQ(roundtrip(port, request(secret)),
            reply(Reply::Ok, R"({"gameId":"quillmere-internal","idToken":"aaa.bbb.ccc"})"));
  ASSERT_EQ(s.ended.wait_for(10s), std::future_status::ready);
}

TEST(StartHandoff, RefusesOtherProductsAndBadTokens) {
  struct Case {
    const char* game;
    std::string token;
    std::string_view want;
  };
  // The product is judged before the token: "other-game" with an empty token is reported as
  // unsupported. Its name must match in case too.
  const Case cases[] = {
      {"quillmere-PROD", kToken, texts::kUnsupportedProduct},
      {"other-game", "", texts::kUnsupportedProduct},
      {"quillmere-prod", "", texts::kBadToken},
      {"quillmere-dev", "a.b", texts::kBadToken},
      {"quillmere-dev", std::string(16385, 'a'), texts::kBadToken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    auto g = start_handoff(c.game, c.token);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error(), c.want);
  }
}

}  // namespace
}  // namespace quill::handoff

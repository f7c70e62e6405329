#pragma once
// A short-lived loopback server that hands a launched product the player's ID token once,
// to the caller that presents the secret given to the game in its environment.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/base/clock.h"
#include "util/base/result.h"

namespace quill::handoff {

// Limits of one server. Tests shrink them; the launch uses the defaults.
struct HandoffOptions {
  std::chrono::milliseconds poll_interval{20};
  std::chrono::milliseconds read_timeout{2000};  // per read and per write
  // Whole head of one connection: a client trickling bytes cannot hold the server longer.
  std::chrono::milliseconds connection_deadline{2000};
  std::chrono::milliseconds lifetime{60000};
  int max_connections = 8;
  std::shared_ptr<Clock> clock;   // null: the process clock
  std::function<void()> on_end;   // called after the listener is closed (tests wait on it)
};

// The launch's handle on one running server. Dropping it while armed stops the server at its
// next poll; disarm() once the game has started so the server lives on until its own end.
class HandoffGuard {
 public:
  HandoffGuard(std::string secret, std::uint16_t port, std::shared_ptr<std::atomic<bool>> stop);
  HandoffGuard(HandoffGuard&& other) noexcept;
  HandoffGuard& operator=(HandoffGuard&& other) noexcept;
  HandoffGuard(const HandoffGuard&) = delete;
  HandoffGuard& operator=(const HandoffGuard&) = delete;
  ~HandoffGuard();

  const std::string& secret() const { return secret_; }
  std::uint16_t port() const { return port_; }
  bool armed() const { return armed_; }
  void disarm();

 private:
  void release();

  std::string secret_;
  std::uint16_t port_ = 0;
  std::shared_ptr<std::atomic<bool>> stop_;
  bool armed_ = true;
};

// Body of the 200 reply: {"gameId":…,"idToken":…}, compact, in that order.
struct HandoffResponse {
  std::string game_id;
  std::string id_token;
  Result<std::string> to_json() const;
};

bool is_handoff_product(std::string_view game_id);
// A JWT-shaped token: 1 to 16384 bytes of UTF-8 without white space or control characters,
// three non-empty parts between two dots.
bool token_shape_ok(std::string_view token);

struct HandoffListener {
  int fd = -1;  // non-blocking, close-on-exec; the caller owns it
  std::uint16_t port = 0;
};
// A TCP listener on 127.0.0.1 at a port the system picks.
Result<HandoffListener> open_handoff_listener();

// Checks the product and the token, opens the listener on 127.0.0.1 and starts the detached
// server thread.
Result<HandoffGuard> start_handoff(std::string game_id, std::string id_token,
                                   HandoffOptions options = {});

// The server loop; owns and finally closes listener_fd (a non-blocking IPv4 listener).
void serve_handoff(int listener_fd, std::string game_id, std::string id_token,
                   std::string secret, std::shared_ptr<std::atomic<bool>> stop,
                   const HandoffOptions& options = {});

// The two variables the game receives, in the order they are set.
std::vector<std::pair<std::string, std::string>> handoff_env(const HandoffGuard& guard);

}  // namespace quill::handoff

/*
 * Checks the product and token, opens a loopback listener and runs serve_handoff on it in a
 * detached thread. The caller's HandoffGuard shares one atomic stop flag with that thread:
 * releasing an armed guard sets the flag, while disarm() lets go of it unset. The listener's
 * descriptor belongs to start_handoff until the thread exists and to the server loop from then on.
 * handoff_env reads the port and secret from the guard, which keeps both after disarm().
 */
#include "handoff/handoff.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "handoff/texts.h"
#include "util/base/random.h"
#include "util/base/text.h"

namespace quill::handoff {
namespace {

// Counted in bytes, not characters; a token of exactly this size still passes.
constexpr std::size_t kMaxToken = 16384;

// Follows Unicode's White_Space property and adds the control characters, so the range ends at
// U+200A: U+200B, the zero width space, does not have that property.
bool is_white_space_or_control(char32_t c) {
  if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;  // controls, space, U+0085, U+00A0
  if (c == 0x1680 || (c >= 0x2000 && c <= 0x200A)) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string os_text(int e) { return std::system_category().message(e); }

}  // namespace

HandoffGuard::HandoffGuard(std::string secret, std::uint16_t port,
                           std::shared_ptr<std::atomic<bool>> stop)
    : secret_(std::move(secret)), port_(port), stop_(std::move(stop)) {}

HandoffGuard::HandoffGuard(HandoffGuard&& o) noexcept
    : secret_(std::move(o.secret_)), port_(o.port_), stop_(std::move(o.stop_)), armed_(o.armed_) {
  // The moved-from stop_ is already null; clearing the flag as well makes armed() tell the truth
  // about the empty guard.
  o.armed_ = false;
}

HandoffGuard& HandoffGuard::operator=(HandoffGuard&& o) noexcept {
  if (this != &o) {
    // The server held until now is told to stop before its flag is overwritten; afterwards this
    // guard could no longer reach it.
    release();
    secret_ = std::move(o.secret_);
    port_ = o.port_;
    stop_ = std::move(o.stop_);
    armed_ = o.armed_;
    o.armed_ = false;
  }
  return *this;
}

HandoffGuard::~HandoffGuard() { release(); }

void HandoffGuard::disarm() {
  armed_ = false;
  stop_.reset();
}

// Only sets the flag and does not wait for the server thread. Both fields are cleared, so a second
// call, or the destructor after disarm(), does nothing.
void HandoffGuard::release() {
  if (armed_ && stop_) stop_->store(true);
  armed_ = false;
  stop_.reset();
}

Result<std::string> HandoffResponse::to_json() const {
  // dump() throws on a string that is not valid UTF-8. Caught here, since an exception leaving the
  // detached server thread would end the whole process.
  try {
    nlohmann::ordered_json j;
    j["gameId"] = game_id;
    j["idToken"] = id_token;
    return j.dump();
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

bool is_handoff_product(std::string_view game_id) {
  return game_id == "quillmere-prod" || game_id == "quillmere-dev" ||
         game_id == "quillmere-internal";
}

bool token_shape_ok(std::string_view token) {
  if (token.empty() || token.size() > kMaxToken || !is_valid_utf8(token)) return false;
  // "a.b.c" ends with parts 3 and part_len 1 and passes. "a..c" fails at its second dot, where
  // part_len is 0; "a.b." fails at the end for the same reason, and "a.b.c.d" because parts is 4.
  std::size_t parts = 1, part_len = 0;
  for (std::size_t i = 0; i < token.size();) {
    char32_t c = next_code_point(token, i);
    if (is_white_space_or_control(c)) return false;
    if (c == '.') {
      if (part_len == 0) return false;
      ++parts;
      part_len = 0;
    } else {
      ++part_len;
    }
  }
  return parts == 3 && part_len > 0;
}

Result<HandoffListener> open_handoff_listener() {
  // Close-on-exec: the game must not inherit the listener.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(texts::bind_failed(os_text(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname below reads the choice back into addr.
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    // Saved first, because close() may overwrite errno.
    int e = errno;
    close(fd);
    return err(texts::bind_failed(os_text(e)));
  }
  // With a blocking accept the server loop could not look at its stop flag or lifetime while no
  // client comes.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    int e = errno;
    close(fd);
    return err(texts::configure_failed(os_text(e)));
  }
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int e = errno;
    close(fd);
    return err(texts::port_failed(os_text(e)));
  }
  return HandoffListener{fd, ntohs(addr.sin_port)};
}

Result<HandoffGuard> start_handoff(std::string game_id, std::string id_token,
                                   HandoffOptions options) {
  // Both checks run before anything is opened, so a refusal has nothing to clean up.
  if (!is_handoff_product(game_id)) return err(std::string(texts::kUnsupportedProduct));
  if (!token_shape_ok(id_token)) return err(std::string(texts::kBadToken));

  Result<HandoffListener> listener = open_handoff_listener();
  if (!listener.ok()) return err(listener.error());
  const int fd = listener->fd;
  const std::uint16_t port = listener->port;

  // random_hex aborts rather than return a weak secret: no server starts without one.
  std::string secret = random_hex(32);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  try {
    // The thread gets its own copies, as it outlives this call; mutable lets it move them on into
    // the server loop.
    std::thread t([fd, game_id = std::move(game_id), id_token = std::move(id_token),
                   secret_copy = secret, stop, options = std::move(options)]() mutable {
      serve_handoff(fd, std::move(game_id), std::move(id_token), std::move(secret_copy),
                    std::move(stop), options);
    });
    // Named here rather than inside, so it carries the name before this call returns.
    pthread_setname_np(t.native_handle(), texts::kThreadName);
    t.detach();
  } catch (const std::system_error& e) {
    // No thread took over the listener, so it is still ours to close.
    close(fd);
    return err(texts::thread_failed(e.what()));
  }
  return HandoffGuard(std::move(secret), port, std::move(stop));
}

std::vector<std::pair<std::string, std::string>> handoff_env(const HandoffGuard& guard) {
  return {{std::string(texts::kPortVar), std::to_string(guard.port())},
          {std::string(texts::kSecretVar), guard.secret()}};
}

}  // namespace quill::handoff

#pragma once
// The loopback server the browser returns to after the provider's sign-in page: one connection
// at a time, one GET per connection, answered with the result page. Blocking.
#include <chrono>
#include <string>
#include <string_view>

#include "auth0/session.h"
#include "util/base/result.h"
#include "util/url/url.h"

namespace quill::auth0 {

// A listening TCP socket; closing it frees the port.
class ListeningSocket {
 public:
  ListeningSocket() = default;
  explicit ListeningSocket(int fd) : fd_(fd) {}
  ~ListeningSocket();
  ListeningSocket(ListeningSocket&& o) noexcept : fd_(o.release()) {}
  ListeningSocket& operator=(ListeningSocket&& o) noexcept;
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

  int fd() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void close();

 private:
  int fd_ = -1;
};

// Binds 127.0.0.1:port for listening, or the system's error text.
Result<ListeningSocket> bind_loopback(std::uint16_t port);

struct ListenerLimits {
  std::chrono::milliseconds deadline{180'000};
  std::chrono::milliseconds poll{50};
  std::chrono::milliseconds read_timeout{2'000};  // each read of a request head
  // A whole connection, however slowly its bytes trickle in.
  std::chrono::milliseconds connection_limit{5'000};
  // After a reply, at most this long for the client's last bytes before the close.
  std::chrono::milliseconds linger{500};
};

// Ends with the authorization code, or with the time-out, cancellation, provider-error or
// listener-failure text. Closes the socket before it returns. Time comes from quill::clock().
Result<std::string> run_callback_listener(ListeningSocket socket, const url::Url& callback_url,
                                          const std::string& expected_state, CancelFlag cancel,
                                          const ListenerLimits& limits = {});

// The whole HTTP response for a status and message, with the given page nonce.
std::string callback_response(int status, std::string_view message, std::string_view nonce);
// Writes the response (fresh nonce) to a connection; write failures are ignored.
void render_callback_page(int connection_fd, int status, std::string_view message);

namespace testing {
// Limits used by the sign-in flow in this process; nothing restores the defaults.
void set_listener_limits(std::optional<ListenerLimits> limits);
}  // namespace testing
ListenerLimits current_listener_limits();

}  // namespace quill::auth0

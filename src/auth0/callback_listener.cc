#include "auth0/callback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "auth0/callback_request.h"
#include "auth0/texts.h"
#include "util/base/clock.h"
#include "util/base/files.h"

namespace quill::auth0 {
namespace {

constexpr std::size_t kReadSize = 1024;
constexpr std::size_t kHeadLimit = 8192;

using Mono = std::chrono::steady_clock::time_point;

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

enum class HeadRead { complete, bad, stopped };

// Reads until the blank line ending the head. Each read waits at most the read time-out; the
// whole connection at most its own limit; and the listener's deadline and cancel flag are
// looked at between short waits, so a client trickling bytes cannot hold the sign-in.
HeadRead read_head(int fd, std::string& buf, const ListenerLimits& limits, Mono listener_deadline,
                   const CancelFlag& cancel) {
  const Mono start = clock().mono_now();
  const Mono conn_deadline = start + limits.connection_limit;
  const auto slice = std::max(limits.poll, std::chrono::milliseconds(1));
  for (;;) {
    const Mono read_deadline = clock().mono_now() + limits.read_timeout;
    bool readable = false;
    while (!readable) {
      Mono now = clock().mono_now();
      if (now >= listener_deadline || cancel->load()) return HeadRead::stopped;
      if (now >= read_deadline || now >= conn_deadline) return HeadRead::bad;
      auto left = std::min({read_deadline, conn_deadline, listener_deadline}) - now;
      auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(left), slice);
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(wait.count(), 1)));
      if (r < 0 && errno != EINTR) return HeadRead::bad;
      readable = r > 0;
    }
    char chunk[kReadSize];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return HeadRead::bad;
    if (buf.size() + static_cast<std::size_t>(n) > kHeadLimit) return HeadRead::bad;
    buf.append(chunk, static_cast<std::size_t>(n));
    if (buf.find("\r\n\r\n") != std::string::npos) return HeadRead::complete;
  }
}

// Half-closes after the reply and discards what the client still sends for a moment, so the
// close does not reset the connection before the browser has read the page. The moment is
// short and ends at the deadline or on cancellation too: a client that keeps sending cannot
// hold the sign-in.
void finish(int fd, const ListenerLimits& limits, Mono listener_deadline, const CancelFlag& cancel) {
  ::shutdown(fd, SHUT_WR);
  const Mono end = std::min(clock().mono_now() + limits.linger, listener_deadline);
  char sink[kReadSize];
  std::size_t drained = 0;
  while (drained < 16 * kHeadLimit && !cancel->load()) {
    const Mono now = clock().mono_now();
    if (now >= end) break;
    auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(end - now), limits.poll);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(wait.count(), 1))) <= 0) break;
    ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
}

std::mutex g_limits_mu;
std::optional<ListenerLimits> g_limits;

}  // namespace

ListeningSocket::~ListeningSocket() { close(); }

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.release();
  }
  return *this;
}

void ListeningSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<ListeningSocket> bind_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(os_error_text(errno));
  ListeningSocket s(fd);
  // Connections this listener closed linger in TIME_WAIT; without this a second sign-in within
  // a minute could not bind the port again. Linux still refuses a second live listener.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0)
    return err(os_error_text(errno));
  return s;
}

Result<std::string> run_callback_listener(ListeningSocket socket, const url::Url& callback_url,
                                          const std::string& expected_state, CancelFlag cancel,
                                          const ListenerLimits& limits) {
  const int lfd = socket.fd();
  int flags = ::fcntl(lfd, F_GETFL);
  if (flags < 0 || ::fcntl(lfd, F_SETFL, flags | O_NONBLOCK) != 0)
    return err(texts::listener_setup_failed(os_error_text(errno)));
  const Mono deadline = clock().mono_now() + limits.deadline;

  for (;;) {
    if (clock().mono_now() >= deadline) return err(std::string(texts::kTimedOut));
    if (cancel->load()) return err(std::string(texts::kCancelled));
    int cfd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (cfd < 0) {
      int e = errno;
      if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED) {
        if (e == EAGAIN || e == EWOULDBLOCK) clock().sleep_for(limits.poll);
        continue;
      }
      return err(texts::listener_failed(os_error_text(e)));
    }
    Connection conn(cfd);
    // Replies go out in blocking mode but never wait long on a client that stops reading.
    timeval tv{static_cast<time_t>(limits.read_timeout.count() / 1000),
               static_cast<suseconds_t>((limits.read_timeout.count() % 1000) * 1000)};
    if (::setsockopt(cfd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        ::setsockopt(cfd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
      continue;

    std::string buf;
    HeadRead head = read_head(cfd, buf, limits, deadline, cancel);
    if (head == HeadRead::stopped) continue;  // the loop's checks end the listener
    if (head == HeadRead::bad) {
      render_callback_page(cfd, 400, texts::kInvalidRequest);
      finish(cfd, limits, deadline, cancel);
      continue;
    }
    CallbackVerdict o = judge_callback_request(buf, callback_url, expected_state);
    render_callback_page(cfd, o.status, o.message);
    finish(cfd, limits, deadline, cancel);
    if (o.ends) return std::move(*o.ends);
  }
}

namespace testing {
void set_listener_limits(std::optional<ListenerLimits> limits) {
  std::lock_guard lock(g_limits_mu);
  g_limits = limits;
}
}  // namespace testing

ListenerLimits current_listener_limits() {
  std::lock_guard lock(g_limits_mu);
  return g_limits.value_or(ListenerLimits{});
}

}  // namespace quill::auth0

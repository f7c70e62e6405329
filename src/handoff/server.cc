/*
 * Runs the accept loop of the handoff server and answers its connections one at a time on the
 * calling thread. Each accepted socket goes through serve_connection, which reads and judges the
 * head and answers through send_reply, where the socket is closed. A request with the right secret
 * ends the loop; so do the stop flag, the lifetime, the connection limit and a lasting accept
 * error.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "handoff/handoff.h"
#include "handoff/request.h"

namespace quill::handoff {
namespace {

// 2500 ms becomes 2 s and 500000 µs; tv_usec has to stay below one million.
timeval to_timeval(std::chrono::milliseconds d) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(d.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
  return tv;
}

// Borrows the descriptor; finish() closes it.
class SocketSource : public HeadSource {
 public:
  explicit SocketSource(int fd) : fd_(fd) {}
  ssize_t read(char* buf, std::size_t n, std::chrono::milliseconds timeout) override {
    // A zero SO_RCVTIMEO would mean "wait forever".
    timeval tv = to_timeval(std::max(timeout, std::chrono::milliseconds(1)));
    // Set again for each read, because read_head passes a shorter timeout as the deadline nears.
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (;;) {
      ssize_t got = recv(fd_, buf, n, 0);
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }

 private:
  int fd_;
};

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send() may take only part of the data, hence the loop. Without MSG_NOSIGNAL, writing to a
    // closed connection would raise SIGPIPE, which by default ends the process.
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the game went away; nothing to tell anyone
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Unread input at close() makes the kernel answer with a reset, which can destroy the reply
// before the client reads it; take what already arrived first.
void finish(int fd) {
  // Tells the client that the reply is complete. The drain after it never waits and stops after 16
  // reads, at most 64 KiB, so a client that keeps sending cannot hold the server.
  shutdown(fd, SHUT_WR);
  char sink[4096];
  for (int i = 0; i < 16 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  close(fd);
}

void send_reply(int fd, Reply r, std::string_view body) {
  send_all(fd, reply_head(r, body.size()));
  send_all(fd, body);
  finish(fd);
}

// Returns true when the request carried the right secret and was answered.
bool serve_connection(int fd, const sockaddr_storage& peer, const std::string& game_id,
                      const std::string& id_token, const std::string& secret, Clock& clk,
                      const HandoffOptions& o) {
  // Decided from the address alone, before any byte is read.
  if (!is_loopback_peer(peer)) {
    send_reply(fd, Reply::Forbidden, reply_body(Reply::Forbidden));
    return false;
  }
  // The socket timeouts only work on a blocking socket; otherwise recv would fail at once when no
  // data is there, and read_head would take that for a bad request.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  timeval tv = to_timeval(o.read_timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

  SocketSource src(fd);
  auto head = read_head(src, clk, clk.mono_now() + o.connection_deadline, o.read_timeout);
  Reply r = std::holds_alternative<Reply>(head)
                ? std::get<Reply>(head)
                : judge_request(std::get<std::string>(head), secret);
  if (r != Reply::Ok) {
    send_reply(fd, r, reply_body(r));
    return false;
  }
  // The token enters a reply only after the verdict is Ok. The result is true even when building
  // the body fails, so the server ends in that case too.
  Result<std::string> body = HandoffResponse{game_id, id_token}.to_json();
  if (body.ok()) {
    send_reply(fd, Reply::Ok, *body);
  } else {
    send_reply(fd, Reply::Failed, reply_body(Reply::Failed));
  }
  return true;
}

}  // namespace

void serve_handoff(int listener_fd, std::string game_id, std::string id_token,
                   std::string secret, std::shared_ptr<std::atomic<bool>> stop,
                   const HandoffOptions& o) {
  Clock& clk = o.clock ? *o.clock : clock();
  const auto end = clk.mono_now() + o.lifetime;
  int accepted = 0;
  for (;;) {
    // Looked at between connections only, so a stop during one takes effect once that client is
    // answered.
    if (stop && stop->load()) break;
    if (clk.mono_now() >= end) break;
    if (accepted >= o.max_connections) break;

    sockaddr_storage peer{};
    // accept4 overwrites len, so it is set anew each round.
    socklen_t len = sizeof peer;
    int fd = accept4(listener_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      // A connection reset before it was taken is the client's problem, not the listener's.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
        clk.sleep_for(o.poll_interval);
        continue;
      }
      break;
    }
    // Counted before the request is judged: refused clients use up max_connections as well.
    ++accepted;
    if (serve_connection(fd, peer, game_id, id_token, secret, clk, o)) break;
  }
  // Every way out of the loop leads here, and the port is closed before on_end hears of it.
  close(listener_fd);
  if (o.on_end) o.on_end();
}

}  // namespace quill::handoff

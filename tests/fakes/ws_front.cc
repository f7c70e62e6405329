/*
 * Accepts loopback connections on one thread and serves each accepted one on its own. serve reads
 * the request head, then either upgrades the connection and runs the handler on a WebSocket, or
 * replays the bytes to the backend and relays both directions. mu_ guards the open descriptors,
 * the connection list and the stopping flag. When accept_loop ends it shuts the open sockets down,
 * which unblocks their threads so that stop can join them. A WebSocket only borrows its
 * descriptor; untrack closes it.
 */
#include "fakes/ws_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "util/base/encoding.h"
#include "util/base/text.h"

namespace quill::fakes {
namespace {

constexpr std::size_t kMaxHead = 16384;
constexpr const char* kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// send may take only part of the data, so this loops until nothing is left. MSG_NOSIGNAL turns a
// vanished peer into a false return instead of a SIGPIPE that would kill the process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

// The limit applies to each blocking call, not to the connection as a whole. Zero would mean no
// limit.
void set_timeouts(int fd, std::chrono::seconds idle) {
  timeval tv{static_cast<time_t>(idle.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

struct Head {
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> fields;  // names lower-cased

  // The first field of that name wins; a missing field and an empty one both give "".
  std::string field(std::string_view name) const {
    for (const auto& [k, v] : fields)
      if (k == name) return v;
    return "";
  }
  // Whether a comma-separated field lists `token` (case-insensitive).
  bool lists(std::string_view name, std::string_view token) const {
    // Only the field's value is folded, so callers must pass `token` in lower case.
    std::string all = lower(field(name));
    std::size_t at = 0;
    while (at <= all.size()) {
      std::size_t comma = all.find(',', at);
      // For "keep-alive, Upgrade" the comma is at 10, so the second round starts at 11 and trims
      // to "upgrade". After the last comma the count is huge and substr clamps it to the end.
      if (trim(std::string_view(all).substr(at, comma - at)) == token) return true;
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    return false;
  }
};

// Expects every line, the last included, to end in CRLF; a field line without a colon is skipped.
std::optional<Head> parse_head(std::string_view text) {
  Head h;
  std::size_t eol = text.find("\r\n");
  std::string_view line = text.substr(0, eol);
  std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  // With a single space both searches find the same one, leaving no room for a target.
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  h.method = line.substr(0, sp1);
  h.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  for (std::size_t at = eol + 2; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos || end == at) break;
    std::string_view f = text.substr(at, end - at);
    std::size_t colon = f.find(':');
    if (colon != std::string_view::npos)
      h.fields.emplace_back(lower(std::string(f.substr(0, colon))), trim(f.substr(colon + 1)));
    at = end + 2;
  }
  return h;
}

// A refusal, then whatever the client still sends is read and dropped (a little, briefly), so
// closing does not reset the line before the client has read the answer.
void answer(int fd, std::string_view status, std::string_view extra = "") {
  // `extra` must be whole header lines, each with its CRLF, since the blank line follows directly.
  std::string reply = "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n" +
                      std::string(extra) + "\r\n";
  if (!send_all(fd, reply)) return;
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  for (std::size_t dropped = 0; dropped < 1024 * 1024;) {
    ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    dropped += std::size_t(n);
  }
}

// The RFC 6455 handshake proof: SHA-1 over the key as sent, still in base64, plus the fixed GUID,
// then base64 of the digest.
std::string accept_value(const std::string& key) {
  const std::string joined = key + kAcceptGuid;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  return base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace

// --- WebSocket ---

WebSocket::WebSocket(int fd, std::string early_bytes, std::size_t max_message)
    : fd_(fd), buffered_(std::move(early_bytes)), max_message_(max_message) {}

// Bytes received beyond `n` stay in buffered_ for the next call. Zero succeeds without reading,
// which an empty payload relies on.
bool WebSocket::read_exact(std::string& out, std::size_t n) {
  while (buffered_.size() < n) {
    char buf[16384];
    ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // closed, broken or idle too long
    buffered_.append(buf, std::size_t(got));
  }
  out = buffered_.substr(0, n);
  buffered_.erase(0, n);
  return true;
}

bool WebSocket::send_frame(std::uint8_t opcode, std::string_view data) {
  std::string frame;
  frame += char(0x80 | opcode);  // FIN; a server never masks
  if (data.size() <= 125) {
    frame += char(data.size());
  } else if (data.size() <= 0xffff) {
    frame += char(126);
    // Big-endian length: 300 bytes go out as 126, 0x01, 0x2C.
    for (int shift = 8; shift >= 0; shift -= 8) frame += char((data.size() >> shift) & 0xff);
  } else {
    frame += char(127);
    // Widened first, because shifting a 32-bit size by 56 would be undefined.
    for (int shift = 56; shift >= 0; shift -= 8) frame += char((std::uint64_t(data.size()) >> shift) & 0xff);
  }
  frame.append(data);
  return send_all(fd_, frame);
}

std::nullopt_t WebSocket::failed(std::uint16_t code) {
  fail(code);
  return std::nullopt;
}

void WebSocket::fail(std::uint16_t code) {
  // At most one close frame is sent, whichever side starts the closing.
  if (!sent_close_) {
    const char body[2] = {char(code >> 8), char(code & 0xff)};
    send_frame(0x8, std::string_view(body, 2));
    sent_close_ = true;
  }
  closed_ = true;
}

// Joins fragments into one message and handles control frames that arrive between them. Each empty
// return leaves closed_ set, so later calls return at once.
std::optional<WebSocket::Message> WebSocket::receive() {
  std::string message;
  bool in_message = false, binary = false;
  while (!closed_) {
    std::string head, ext, mask, payload;
    if (!read_exact(head, 2)) break;
    const auto b0 = static_cast<std::uint8_t>(head[0]), b1 = static_cast<std::uint8_t>(head[1]);
    const bool fin = b0 & 0x80;
    const std::uint8_t op = b0 & 0x0f;
    const bool control = op & 0x8;
    std::uint64_t len = b1 & 0x7f;
    // No extension was agreed, so no reserved bit may be set; clients always mask.
    if ((b0 & 0x70) || !(b1 & 0x80)) return failed(1002);
    if (len >= 126) {
      // 126 announces a two-byte length and 127 an eight-byte one; the bytes 0x01, 0x2C give 300.
      if (!read_exact(ext, len == 126 ? 2 : 8)) break;
      len = 0;
      for (char c : ext) len = (len << 8) | static_cast<std::uint8_t>(c);
      // The protocol keeps the top bit of a 64-bit length clear.
      if (len >> 63) return failed(1002);
    }
    // Control frames may not be fragmented or carry more than 125 bytes.
    if (control && (!fin || len > 125)) return failed(1002);
    // Checked against the sum of all fragments and before the payload is read, so an oversized
    // message is refused on its header alone.
    if (!control && message.size() + len > max_message_) return failed(1009);
    if (!read_exact(mask, 4) || !read_exact(payload, std::size_t(len))) break;
    for (std::size_t k = 0; k < payload.size(); ++k) payload[k] = char(payload[k] ^ mask[k % 4]);

    switch (op) {
      case 0x8: {  // close: answer with the same code and stop
        // A close body is either empty or begins with a two-byte code.
        if (payload.size() == 1) return failed(1002);
        // The bytes 0x03, 0xE8 give 1000. 1005 is a local marker that must not be sent, so the
        // reply below is then empty.
        peer_code_ = payload.size() >= 2 ? std::uint16_t((std::uint8_t(payload[0]) << 8) | std::uint8_t(payload[1]))
                                         : 1005;
        if (!sent_close_) {
          send_frame(0x8, peer_code_ == 1005 ? std::string_view() : std::string_view(payload).substr(0, 2));
          sent_close_ = true;
        }
        closed_ = true;
        return std::nullopt;
      }
      // `continue` goes on to the next frame, leaving a half-assembled message untouched.
      case 0x9: send_frame(0xA, payload); continue;  // ping
      case 0xA: continue;                              // pong
      case 0x0:
        // A continuation needs a message already begun; a text or binary frame needs that none is.
        if (!in_message) return failed(1002);
        break;
      case 0x1:
      case 0x2:
        if (in_message) return failed(1002);
        in_message = true;
        binary = op == 0x2;
        break;
      default: return failed(1002);
    }
    message += payload;
    if (!fin) continue;
    // Validated only once complete, because a character may be split across fragments.
    if (!binary && !is_valid_utf8(message)) return failed(1007);
    return Message{binary, std::move(message)};
  }
  closed_ = true;
  return std::nullopt;
}

void WebSocket::close(std::uint16_t code) {
  if (closed_) return;
  fail(code);
  // fail marked the socket closed, which would stop receive at once. sent_close_ stays set, so the
  // peer's close frame is not answered a second time.
  closed_ = false;
  // Give the peer its chance to answer; anything else it sends now is dropped.
  while (receive()) {
  }
}

// --- SessionFront ---

SessionFront::SessionFront(Options options, SessionHandler handler)
    : options_(std::move(options)), handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("session front: no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("session front: cannot listen on 127.0.0.1");
  // The port was left zero in the bind, so the kernel chose one and getsockname reported it.
  port_ = ntohs(addr.sin_port);
  // Started last, since the thread uses the listener and the pipe.
  acceptor_ = std::thread([this] { accept_loop(); });
}

SessionFront::~SessionFront() { stop(); }

// Can be called again, as the destructor does after an explicit stop. A handler must not call it:
// it would wait for its own thread.
void SessionFront::stop() {
  if (acceptor_.joinable()) {
    char c = 1;
    (void)!::write(wake_[1], &c, 1);
    acceptor_.join();
  }
  std::list<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard lock(mu_);
    // Taken out under the lock but joined outside it, because ending threads need mu_ in untrack.
    connections.swap(connections_);
  }
  for (auto& c : connections) c->thread.join();
  for (int* fd : {&listen_fd_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

bool SessionFront::track(int fd) {
  std::lock_guard lock(mu_);
  if (stopping_ || int(open_fds_.size()) >= options_.max_connections) return false;
  open_fds_.insert(fd);
  return true;
}

void SessionFront::untrack(int fd) {
  std::lock_guard lock(mu_);
  open_fds_.erase(fd);
  ::close(fd);  // under the lock, so stop never shuts down a number reused meanwhile
}

void SessionFront::accept_loop() {
  const auto deadline = std::chrono::steady_clock::now() + options_.lifetime;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The cap keeps the wait within an int; a longer lifetime just takes more rounds.
    int n = ::poll(fds, 2, int(std::min<long long>(left.count(), 60000)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    // Joining with mu_ held cannot deadlock: a thread sets `done` only after untrack has released
    // the lock.
    connections_.remove_if([](const std::unique_ptr<Connection>& c) {
      if (!c->done) return false;
      c->thread.join();
      return true;
    });
    if (stopping_ || int(open_fds_.size()) >= options_.max_connections) {
      ::close(fd);
      continue;
    }
    // Registered before the thread starts, so the thread's untrack is sure to find it.
    open_fds_.insert(fd);
    auto c = std::make_unique<Connection>();
    // The Connection lives on the heap and leaves the list only to be joined, so this pointer
    // stays valid for the thread.
    Connection* raw = c.get();
    raw->thread = std::thread([this, fd, raw] {
      try {
        serve(fd);
      } catch (...) {
        // a handler's failure ends its connection only
      }
      untrack(fd);
      raw->done = true;
    });
    connections_.push_back(std::move(c));
  }
  // Every connection still open ends now: their reads return at once.
  std::lock_guard lock(mu_);
  stopping_ = true;
  // Shut down but not closed: each descriptor still belongs to its thread.
  for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
}

void SessionFront::serve(int fd) {
  set_timeouts(fd, options_.idle);
  std::string buf;
  std::size_t end = std::string::npos;
  // Searches the whole buffer each time, so a blank line split between two reads is found.
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    if (buf.size() > kMaxHead) return answer(fd, "431 Request Header Fields Too Large");
    char chunk[4096];
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    buf.append(chunk, std::size_t(got));
  }
  // The last read may have pushed the end of the head past the limit after the check in the loop.
  if (end > kMaxHead) return answer(fd, "431 Request Header Fields Too Large");
  // Two more characters keep the last field's CRLF, which parse_head needs.
  auto head = parse_head(std::string_view(buf).substr(0, end + 2));
  if (!head) return answer(fd, "400 Bad Request");

  if (head->method == "GET" && head->lists("upgrade", "websocket")) {
    const std::string path = head->target.substr(0, head->target.find('?'));
    // "/games/7/session" passes, "/sessions" does not.
    if (!(path.size() >= 8 && path.compare(path.size() - 8, 8, "/session") == 0))
      return answer(fd, "404 Not Found");
    if (head->field("sec-websocket-version") != "13")
      return answer(fd, "426 Upgrade Required", "Sec-WebSocket-Version: 13\r\n");
    const std::string key = head->field("sec-websocket-key");
    auto raw_key = base64_decode(key);
    if (!head->lists("connection", "upgrade") || !raw_key || raw_key->size() != 16)
      return answer(fd, "400 Bad Request");
    const std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                              "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept_value(key) + "\r\n\r\n";
    if (!send_all(fd, reply)) return;
    ++upgrades_;
    // A client may send frames right behind its request; what follows the blank line is handed on
    // as early bytes.
    WebSocket ws(fd, buf.substr(end + 4), options_.max_message);
    handler_(ws, path);
    // Does nothing if the connection already closed during the handler.
    ws.close(1000);
    return;
  }
  if (!options_.backend_port) return answer(fd, "404 Not Found");
  // Passes all bytes read so far, including any start of a body, so the backend sees the request
  // from its first byte.
  splice(fd, buf);
}

void SessionFront::splice(int client, const std::string& head) {
  int backend = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(std::uint16_t(*options_.backend_port));
  if (backend < 0 || ::connect(backend, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      !send_all(backend, head)) {
    if (backend >= 0) ::close(backend);
    return answer(client, "502 Bad Gateway");
  }
  // Both directions until both have ended, the front stops or the line goes quiet.
  bool open[2] = {true, true};  // client to backend, backend to client
  while (open[0] || open[1]) {
    // poll ignores a negative descriptor, so a direction that has ended no longer wakes the loop.
    pollfd fds[2] = {{open[0] ? client : -1, POLLIN, 0}, {open[1] ? backend : -1, POLLIN, 0}};
    int n = ::poll(fds, 2, int(options_.idle.count() * 1000));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (int side = 0; side < 2; ++side) {
      // Hang-ups and errors also go on to recv, which reports them as the end of that direction.
      if (!fds[side].revents) continue;
      const int from = side == 0 ? client : backend, to = side == 0 ? backend : client;
      char chunk[65536];
      ssize_t got = ::recv(from, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || !send_all(to, std::string_view(chunk, std::size_t(got)))) {
        // Passes on the end of one direction only: a client that has finished sending can still
        // receive its response.
        open[side] = false;
        ::shutdown(to, SHUT_WR);
      }
    }
  }
  ::close(backend);
}

}  // namespace quill::fakes

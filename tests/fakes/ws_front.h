#pragma once
// A loopback listener in front of a fake game server: it answers WebSocket upgrades on paths
// ending in "/session" itself (RFC 6455, on raw sockets, since cpp-httplib has no WebSocket
// server) and hands every other connection, byte for byte, to a backend HTTP server, so one
// address serves both. Bounded: a lifetime, a cap on open connections, an idle limit per read
// and a size limit per message; it stops by itself when the lifetime runs out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace quill::fakes {

class WebSocket {
 public:
  struct Message {
    bool binary = false;
    std::string data;
  };

  WebSocket(int fd, std::string early_bytes, std::size_t max_message);

  // The next text or binary message. Nothing once the peer closed (answered in kind), broke
  // the protocol (closed with 1002, 1007 or 1009) or stayed silent past the idle limit.
  std::optional<Message> receive();
  bool send_binary(std::string_view data) { return send_frame(0x2, data); }
  bool send_text(std::string_view data) { return send_frame(0x1, data); }
  // Sends a close frame with `code` and waits a moment for the peer's.
  void close(std::uint16_t code);

  // The status code of the peer's close frame, 1005 when it named none, 0 before any.
  std::uint16_t peer_close_code() const { return peer_code_; }

 private:
  bool read_exact(std::string& out, std::size_t n);
  bool send_frame(std::uint8_t opcode, std::string_view data);
  // Closes with `code` after a protocol fault; nothing more is read.
  void fail(std::uint16_t code);
  std::nullopt_t failed(std::uint16_t code);

  int fd_;
  std::string buffered_;
  std::size_t max_message_;
  bool closed_ = false;
  bool sent_close_ = false;
  std::uint16_t peer_code_ = 0;
};

class SessionFront {
 public:
  struct Options {
    std::optional<int> backend_port;  // plain HTTP goes to 127.0.0.1 here; 404 without one
    std::chrono::seconds lifetime{60};
    std::chrono::seconds idle{10};
    int max_connections = 32;
    std::size_t max_message = 4 * 1024 * 1024 + 65536;
  };
  // Runs on the connection's own thread; `path` is the request path without its query.
  using SessionHandler = std::function<void(WebSocket&, const std::string& path)>;

  SessionFront(Options options, SessionHandler handler);
  ~SessionFront();
  SessionFront(const SessionFront&) = delete;
  SessionFront& operator=(const SessionFront&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int upgrades() const { return upgrades_; }
  void stop();

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void accept_loop();
  void serve(int fd);
  void splice(int client, const std::string& head);
  bool track(int fd);
  void untrack(int fd);

  Options options_;
  SessionHandler handler_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> upgrades_{0};
  std::thread acceptor_;

  std::mutex mu_;
  bool stopping_ = false;
  std::set<int> open_fds_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace quill::fakes

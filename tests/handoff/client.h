#pragma once
// A bare loopback client for the handoff suites.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace quill::handoff::testing {

inline int connect_loopback(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{10, 0};  // bounds a broken server; no test relies on it
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

inline bool refused(std::uint16_t port) {
  int fd = connect_loopback(port);
  if (fd >= 0) close(fd);
  return fd < 0 && errno == ECONNREFUSED;
}

inline std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Sends the request (half-closing when asked) and returns everything the server wrote.
inline std::string roundtrip(std::uint16_t port, std::string_view request, bool half_close = false) {
  int fd = connect_loopback(port);
  if (fd < 0) return "connect failed";
  while (!request.empty()) {
    ssize_t n = send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    request.remove_prefix(static_cast<std::size_t>(n));
  }
  if (half_close) shutdown(fd, SHUT_WR);
  std::string reply = read_all(fd);
  close(fd);
  return reply;
}

}  // namespace quill::handoff::testing

/*
 * Answers HTTP or HTTPS requests on a loopback port, one after the other, from a single background
 * thread. The constructor binds the port and loads the certificate before it starts that thread,
 * so a client may connect as soon as the object exists. The thread accepts a connection, reads the
 * request head and answers by mode without looking at the path or method. The stop flag and the
 * end of the lifetime are checked between short waits, which is how the destructor gets the thread
 * to finish.
 */
#include "servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until fd is readable, the server is stopping or its lifetime is over.
bool wait_readable(int fd, const std::atomic<bool>& stop, Clock::time_point until) {
  while (!stop && Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // The 200 ms limit bounds how long a stop can go unnoticed. A hang-up also counts as readable,
    // and the read that follows reports it.
    int rc = ::poll(&p, 1, 200);
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
  return false;
}

}  // namespace

LoopbackServer::LoopbackServer(Options o) : o_(std::move(o)) {
  until_ = Clock::now() + o_.lifetime;
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays zero here, which lets the kernel pick a free one; getsockname then tells which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("bench: loopback server");
    std::exit(1);
  }
  port_ = ntohs(a.sin_port);
  if (o_.tls) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, o_.tls->cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, o_.tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
      std::fprintf(stderr, "bench: the test certificate cannot be used\n");
      std::exit(1);
    }
    tls_ctx_ = ctx;
  }
  // Started last, because the loop reads the socket, the deadline and the TLS context without a
  // lock.
  thread_ = std::thread([this] { loop(); });
}

LoopbackServer::~LoopbackServer() {
  // The thread uses the socket and the TLS context, so it must have ended before either is
  // released.
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
  if (tls_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_ctx_));
}

std::string LoopbackServer::url(const std::string& path) const {
  return std::string(o_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::loop() {
  while (wait_readable(listen_fd_, stop_, until_)) {
    int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    serve(c);
    ::close(c);
  }
}

// Handles one connection; closing `fd` is left to the caller on every path, a failed handshake
// included.
void LoopbackServer::serve(int fd) {
  SSL* ssl = nullptr;
  if (tls_ctx_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(tls_ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      return;
    }
  }
  auto receive = [&](char* buf, int n) -> int {
    if (ssl) return SSL_read(ssl, buf, n);
    return int(::recv(fd, buf, std::size_t(n), 0));
  };
  auto send_all = [&](const char* p, std::size_t n) {
    while (n > 0) {
      // Either call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
      // that has hung up into an error return instead of a SIGPIPE that would end the bench.
      int w = ssl ? SSL_write(ssl, p, int(n)) : int(::send(fd, p, n, MSG_NOSIGNAL));
      if (w <= 0) return false;
      p += w;
      n -= std::size_t(w);
    }
    return true;
  };

  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    // Only plain sockets are polled: TLS may already hold decrypted bytes in its own buffer, which
    // poll on the socket cannot see.
    if (!ssl && !wait_readable(fd, stop_, until_)) break;
    int n = receive(buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, std::size_t(n));
  }

  if (o_.mode == Mode::Silent) {
    // Holds the connection without a word until the client gives up or the server stops.
    while (wait_readable(fd, stop_, until_) && ::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  } else if (o_.mode == Mode::Delayed) {
    // The delay counts from the end of the request head and is slept in 10 ms steps, so a stop
    // cuts it short.
    auto at = Clock::now() + o_.delay;
    while (!stop_ && Clock::now() < at) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(o_.body.size()) + "\r\nConnection: close\r\n\r\n" + o_.body;
    send_all(reply.data(), reply.size());
  } else {
    int f = ::open(o_.file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(f, &st);
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                        std::to_string(st.st_size) + "\r\nConnection: close\r\n\r\n";
    send_all(reply.data(), reply.size());
    const auto start = Clock::now();
    // Pacing works per piece, so a paced body uses smaller pieces to flow more evenly. At
    // 1,048,576 bytes per second, the piece at offset 65,536 is due 62.5 ms after the start.
    const std::size_t piece = o_.bytes_per_second ? 64 * 1024 : 1 << 20;
    // Only TLS needs the bytes in user memory to encrypt them; plain HTTP lets sendfile copy from
    // the file inside the kernel.
    std::vector<char> data(ssl ? piece : 0);
    off_t off = 0;
    while (off < st.st_size && !stop_) {
      std::size_t n = std::size_t(std::min<off_t>(off_t(piece), st.st_size - off));
      if (o_.bytes_per_second) {
        // Pace to the rate: this piece leaves once the bytes before it have had their time.
        auto due = start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(double(off) / *o_.bytes_per_second));
        std::this_thread::sleep_until(due);
      }
      if (ssl) {
        ssize_t r = ::pread(f, data.data(), n, off);
        if (r <= 0 || !send_all(data.data(), std::size_t(r))) break;
        // pread leaves the offset alone, so it is advanced here, while sendfile moves `off`
        // itself.
        off += r;
      } else if (::sendfile(fd, f, &off, n) <= 0) {
        break;
      }
    }
    ::close(f);
  }
  if (ssl) {
    // Tells the client that the stream ended on purpose, and must come before the caller closes
    // the socket.
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
}

}  // namespace bench

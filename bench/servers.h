#pragma once
// Loopback servers of the benchmark, on 127.0.0.1 only. Each serves one connection at a time on
// its own thread, stops when destroyed and by itself once its lifetime has passed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace bench {

struct TlsFiles {
  std::filesystem::path cert, key;
};

class LoopbackServer {
 public:
  enum class Mode { File, Delayed, Silent };
  struct Options {
    Mode mode = Mode::File;
    std::filesystem::path file;                   // File: the body of every answer
    std::optional<TlsFiles> tls;                  // File: HTTPS instead of HTTP
    std::optional<double> bytes_per_second;       // File: paced to this rate
    std::string body;                             // Delayed: the answer, after `delay`
    std::chrono::milliseconds delay{0};
    std::chrono::seconds lifetime{600};
  };
  explicit LoopbackServer(Options o);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http[s]://127.0.0.1:PORT/path"
  std::string url(const std::string& path) const;

 private:
  void loop();
  void serve(int fd);

  Options o_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::time_point until_;
  void* tls_ctx_ = nullptr;
  std::thread thread_;
};

}  // namespace bench

#pragma once
// A scripted HTTP(S) server on a loopback address for tests. It records every request,
// answers through per-test handlers, and stops itself: on destruction, or when its
// lifetime bound runs out, whichever comes first.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quill::fakes {

struct RecordedPart {
  std::string name;
  std::string file_name;
  std::string content_type;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string query;   // raw, as sent, without '?'
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased by the server
  std::string body;                // empty for multipart bodies: see parts
  std::vector<RecordedPart> parts;  // multipart/form-data parts in the order sent
  std::string remote_addr;
  std::string local_addr;  // the address the client reached

  std::optional<std::string> header(std::string_view name) const;
};

// Handlers fill the httplib response (status, set_content, headers, content providers).
using Handler = std::function<void(const RecordedRequest&, httplib::Response&)>;

class LoopbackServer {
 public:
  struct Options {
    bool https = false;
    std::string bind_ip = "127.0.0.1";  // any 127.0.0.0/8 address
    std::chrono::seconds lifetime{60};  // hard upper bound
  };

  LoopbackServer();
  explicit LoopbackServer(Options options);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Exact path match; a later handler for the same method and path replaces the earlier.
  void on(std::string method, std::string path, Handler handler);
  // Answers what no `on` handler matches (default: 404 with an empty body).
  void on_unmatched(Handler handler);

  int port() const { return port_; }
  const std::string& ip() const { return options_.bind_ip; }
  std::string origin() const;                 // "http://127.0.0.1:PORT"
  std::string url(std::string_view target) const;  // origin() + target

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;

  // For handlers that must stall: blocks until release() or stop (or the lifetime runs out).
  void wait_for_release();
  void release();

  // Points the HTTP client's test seam at this server for host:port_from (443 for https,
  // 80 for http by default) and, for https, trusts the test CA.
  void route(const std::string& host, std::optional<int> port_from = std::nullopt) const;

  void stop();

 private:
  void dispatch(RecordedRequest rec, httplib::Response& res);
  RecordedRequest record(const httplib::Request& req) const;

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread listener_;
  std::thread watchdog_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  Handler unmatched_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace quill::fakes

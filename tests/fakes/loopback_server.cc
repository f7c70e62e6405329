/*
 * Runs an HTTP or HTTPS server on its own thread and sends each request it accepts through record
 * and then dispatch, which logs it and picks a handler by exact method and path. A second thread
 * enforces the lifetime. One mutex guards the handlers, the log and the stop and release flags,
 * and one condition variable wakes both the watchdog and stalled handlers. The constructor binds
 * before starting the listener, so the port is known by the time the object can be used.
 */
#include "fakes/loopback_server.h"

#include <cstdio>
#include <cstdlib>

#include "fakes/test_certs.h"
#include "util/http/testing.h"

namespace quill::fakes {
namespace {

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

// Ignores ASCII case on both sides; when a header was sent more than once, the first stored value
// is returned.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  std::string want = lower(std::string(name));
  for (const auto& [k, v] : headers) {
    if (lower(k) == want) return v;
  }
  return std::nullopt;
}

LoopbackServer::LoopbackServer() : LoopbackServer(Options{}) {}

LoopbackServer::LoopbackServer(Options options) : options_(std::move(options)) {
  if (options_.https) {
    const auto& certs = test_certificates();
    server_ = std::make_unique<httplib::SSLServer>(certs.cert_pem.c_str(), certs.key_pem.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) {
    std::fprintf(stderr, "LoopbackServer: server could not be set up\n");
    std::abort();
  }
  // Short limits keep idle or stalled connections from holding server threads for long.
  server_->set_keep_alive_timeout(1);
  server_->set_read_timeout(5);
  server_->set_write_timeout(5);

  auto plain = [this](const httplib::Request& req, httplib::Response& res) {
    dispatch(record(req), res);
  };
  // With a content reader the body has not been read yet, so record leaves it empty and the
  // callbacks below fill it. Data may come in several pieces, hence the appends; a part's header
  // callback runs before its data, so back() is the current part.
  auto with_body = [this](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
    RecordedRequest rec = record(req);
    if (req.is_multipart_form_data()) {
      reader(
          [&](const httplib::MultipartFormData& head) {
            rec.parts.push_back({head.name, head.filename, head.content_type, {}});
            return true;
          },
          [&](const char* data, size_t n) {
            rec.parts.back().content.append(data, n);
            return true;
          });
    } else {
      reader([&](const char* data, size_t n) {
        rec.body.append(data, n);
        return true;
      });
    }
    dispatch(std::move(rec), res);
  };
  // Every path matches here, so dispatch alone decides what is found. httplib also sends HEAD to
  // the Get handlers, but the recorded method stays HEAD and does not match a handler registered
  // for GET.
  const std::string any = ".*";
  server_->Get(any, plain);
  server_->Options(any, plain);
  server_->Post(any, httplib::Server::HandlerWithContentReader(with_body));
  server_->Put(any, httplib::Server::HandlerWithContentReader(with_body));
  server_->Patch(any, httplib::Server::HandlerWithContentReader(with_body));
  server_->Delete(any, httplib::Server::HandlerWithContentReader(with_body));

  port_ = server_->bind_to_any_port(options_.bind_ip);
  if (port_ <= 0) {
    std::fprintf(stderr, "LoopbackServer: cannot bind %s\n", options_.bind_ip.c_str());
    std::abort();
  }
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop that comes before the listener runs would be lost and the join would hang, so the
  // server is only handed out once it listens.
  for (int i = 0; i < 10000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The predicate keeps release(), which notifies the same condition variable, from ending this
  // wait. On timeout stopping_ is set to free stalled handlers, and the lock is dropped so that
  // they can take it again while the server stops.
  watchdog_ = std::thread([this] {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, options_.lifetime, [this] { return stopping_; })) {
      std::fprintf(stderr, "LoopbackServer: lifetime bound reached, stopping\n");
      stopping_ = true;
      cv_.notify_all();
      lock.unlock();
      server_->stop();
    }
  });
}

LoopbackServer::~LoopbackServer() { stop(); }

// The flag goes first: it ends the watchdog's wait and frees handlers in wait_for_release, which
// would otherwise keep the listener from finishing. A repeated call finds nothing left to join. Do
// not call it from a handler, since joining the listener waits for running handlers.
void LoopbackServer::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
  server_->stop();
  if (listener_.joinable()) listener_.join();
}

void LoopbackServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(mu_);
  handlers_[{std::move(method), std::move(path)}] = std::move(handler);
}

void LoopbackServer::on_unmatched(Handler handler) {
  std::lock_guard lock(mu_);
  unmatched_ = std::move(handler);
}

std::string LoopbackServer::origin() const {
  return std::string(options_.https ? "https://" : "http://") + options_.bind_ip + ":" +
         std::to_string(port_);
}

std::string LoopbackServer::url(std::string_view target) const {
  return origin() + std::string(target);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t LoopbackServer::request_count() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

// A release is permanent: calls made after it return at once.
void LoopbackServer::wait_for_release() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return released_ || stopping_; });
}

void LoopbackServer::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

void LoopbackServer::route(const std::string& host, std::optional<int> port_from) const {
  int from = port_from.value_or(options_.https ? 443 : 80);
  http::testing::route_host(host, from, options_.bind_ip, port_);
  if (options_.https) http::testing::trust_ca(test_certificates().ca_pem.string());
}

RecordedRequest LoopbackServer::record(const httplib::Request& req) const {
  RecordedRequest rec;
  rec.method = req.method;
  rec.path = req.path;
  rec.target = req.target;
  // "/a?x=1" gives the query "x=1"; without a question mark it stays empty.
  auto q = req.target.find('?');
  if (q != std::string::npos) rec.query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers) {
    // httplib adds these itself; they were not sent by the client.
    if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT")
      continue;
    rec.headers.emplace_back(k, v);
  }
  rec.body = req.body;
  rec.remote_addr = req.remote_addr;
  rec.local_addr = req.local_addr;
  return rec;
}

void LoopbackServer::dispatch(RecordedRequest rec, httplib::Response& res) {
  Handler handler;
  {
    // The request is logged before its handler runs, so a test can see it while the handler still
    // stalls. The handler is copied and called after unlocking because it may itself use on(),
    // requests() or wait_for_release(), which take the same mutex.
    std::lock_guard lock(mu_);
    requests_.push_back(rec);
    auto it = handlers_.find({rec.method, rec.path});
    handler = it != handlers_.end() ? it->second : unmatched_;
  }
  if (handler) {
    handler(rec, res);
  } else {
    res.status = 404;
  }
}

}  // namespace quill::fakes

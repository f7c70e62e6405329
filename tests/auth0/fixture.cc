/*
 * Gives the Auth0 tests loopback sockets, a scripted browser and an environment of their own. The
 * fixture's constructor points the data home at a temporary directory, installs a product table
 * that names the fake provider and freshly picked callback ports, and clears Auth0 state; the
 * destructor clears that state again and deletes the directory. The browser records a URL as soon
 * as it is asked to open one and, in play mode, fetches it on a separate thread, so the sign-in
 * that asked can go on to wait for its callback.
 */
#include "fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "auth0/jwks_cache.h"
#include "auth0/session.h"
#include "auth0/callback_listener.h"
#include "manifest/dirs.h"
#include "util/base/random.h"
#include "util/http/client.h"
#include "util/http/testing.h"

namespace quill::auth0::test {

std::vector<int> free_ports(int n) {
  std::vector<int> fds, out;
  // The sockets stay open until all ports are picked; closing one inside the loop would let the
  // kernel hand out the same port twice.
  for (int i = 0; i < n; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The address was bound with port 0, so the kernel chose the port and only getsockname can
    // tell which.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    out.push_back(ntohs(a.sin_port));
    fds.push_back(fd);
  }
  for (int fd : fds) ::close(fd);
  return out;
}

Page raw_exchange(int port, const std::string& request) {
  Page page;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Limits each recv to ten seconds, so a peer that keeps the connection open can't hang the test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return page;
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string all;
  char buf[4096];
  for (;;) {
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    // Zero means the peer closed and a negative value a timeout or error; either way, what has
    // arrived is still parsed.
    if (r <= 0) break;
    all.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  auto end = all.find("\r\n\r\n");
  // Without a blank line `end` is npos, so everything becomes the head and the body stays empty.
  page.head = all.substr(0, end);
  if (end != std::string::npos) page.body = all.substr(end + 4);
  // The prefix is nine characters long, so "HTTP/1.1 404 Not Found" gives 404; any other start
  // leaves the status 0.
  if (all.rfind("HTTP/1.1 ", 0) == 0) page.status = std::atoi(all.c_str() + 9);
  return page;
}

// The threads use this object's members, and destroying a joinable std::thread would end the
// process.
BrowserOpener::~BrowserOpener() {
  for (auto& t : threads_) t.join();
}

Result<int> BrowserOpener::open(const std::string& url) {
  std::lock_guard l(mu_);
  opened_.push_back(url);
  // A promise can be fulfilled only once; without the flag a second open() would throw.
  if (!signalled_) {
    signalled_ = true;
    opened_promise_.set_value();
  }
  if (mode_ == Mode::fail) return err("no browser in this test");
  if (mode_ == Mode::hold) return 0;
  threads_.emplace_back([this, url] {
    http::Request req;
    req.url = url;
    req.redirects = http::RedirectPolicy::none();
    req.timeout = std::chrono::seconds(10);
    auto r = http::send(req);
    if (!r || !r->location) return;
    // Read on the browser thread without the lock, so a test must set `visits` before the sign-in
    // starts.
    std::vector<std::string> targets = visits ? visits(*r->location) : std::vector{*r->location};
    for (const auto& t : targets) {
      http::Request cb;
      cb.url = t;
      cb.redirects = http::RedirectPolicy::none();
      cb.timeout = std::chrono::seconds(10);
      auto page = http::send(cb);
      std::lock_guard l2(mu_);
      // A request that fails adds no page, so there may be fewer pages than targets.
      if (page) pages_.push_back({page->status, "", page->body});
    }
  });
  return 0;
}

// Waits for the browser to finish its visits: the launcher may answer before the page arrived.
std::vector<Page> BrowserOpener::pages() {
  std::vector<std::thread> running;
  {
    std::lock_guard l(mu_);
    // The threads are moved out and joined without the lock, because they need it to store their
    // pages; joining under it would deadlock.
    running.swap(threads_);
  }
  for (auto& t : running) t.join();
  std::lock_guard l(mu_);
  return pages_;
}

std::vector<std::string> BrowserOpener::opened() {
  std::lock_guard l(mu_);
  return opened_;
}

namespace {

std::string security_manifest(const fakes::FakeIdp& idp, const std::vector<int>& ports) {
  std::ifstream in(std::string(QUILL_SOURCE_DIR) + "/manifests/company_manifest.json");
  std::stringstream ss;
  ss << in.rdbuf();
  auto doc = nlohmann::ordered_json::parse(ss.str());
  auto& a = doc["auth"]["auth0"];
  a["domain"] = idp.options().host;
  a["clientId"] = idp.options().client_id;
  a["entitlementClaim"] = idp.options().entitlement_claim;
  a["callbackUrls"] = nlohmann::ordered_json::array();
  for (int p : ports)
    a["callbackUrls"].push_back("http://127.0.0.1:" + std::to_string(p) + "/oauth2/callback");
  return doc.dump();
}

}  // namespace

Auth0Test::Auth0Test() {
  home_ = std::filesystem::temp_directory_path() / ("auth0-test-" + random_hex(6));
  std::filesystem::create_directories(home_ / "bin");
  ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
  manifest::testing::set_executable_dir(home_ / "bin");
  // The ports must be known before the product table is built, since its callback URLs contain
  // them.
  ports_ = free_ports(3);
  security_ = std::make_unique<security::testing::ScopedSecurityConfig>(security_manifest(idp_, ports_));
  idp_.route();
  testing::reset_auth0_state();
  auth0::testing::clear_jwks_cache();
  auth0::testing::set_listener_limits(std::nullopt);
}

Auth0Test::~Auth0Test() {
  testing::reset_auth0_state();
  auth0::testing::set_listener_limits(std::nullopt);
  http::testing::reset();
  security_.reset();
  manifest::testing::set_executable_dir(std::nullopt);
  // The error_code overload keeps a failed delete from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

Auth0Config Auth0Test::config() const {
  Auth0Config c;
  c.domain = idp_.options().host;
  c.client_id = idp_.options().client_id;
  c.scopes = {"openid", "profile", "email", "offline_access"};
  for (int p : ports_)
    c.callback_urls.push_back("http://127.0.0.1:" + std::to_string(p) + "/oauth2/callback");
  c.entitlement_claim = idp_.options().entitlement_claim;
  return c;
}

core::AppHandle Auth0Test::app(std::shared_ptr<BrowserOpener> opener) const {
  core::AppHandle h;
  h.opener = std::move(opener);
  return h;
}

std::filesystem::path Auth0Test::cache_dir() const { return manifest::persistent_cache_dir(); }

}  // namespace quill::auth0::test

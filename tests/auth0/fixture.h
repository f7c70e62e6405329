#pragma once
// A temporary data home, a product table whose Auth0 tenant is the fake provider on free
// loopback callback ports, and a browser that plays the player's part.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth0/config.h"
#include "core/app.h"
#include "fakes/fake_idp.h"
#include "security/testing.h"

namespace quill::auth0::test {

// Loopback ports that were free a moment ago.
std::vector<int> free_ports(int n);

// What the browser saw at the callback.
struct Page {
  int status = 0;
  std::string head;
  std::string body;
};
// Sends raw bytes to 127.0.0.1:port and reads the whole reply (bounded).
Page raw_exchange(int port, const std::string& request);

// Plays the browser: fetches the authorize URL, then visits the callback URLs that `visits`
// makes of the provider's redirect (by default just that redirect).
class BrowserOpener : public core::Opener {
 public:
  enum class Mode { play, hold, fail };
  explicit BrowserOpener(Mode mode = Mode::play) : mode_(mode) {}
  ~BrowserOpener() override;

  Result<int> open(const std::string& url) override;

  std::function<std::vector<std::string>(const std::string& location)> visits;
  std::vector<Page> pages();
  std::vector<std::string> opened();
  std::shared_future<void> opened_signal() { return opened_future_; }

 private:
  Mode mode_;
  std::mutex mu_;
  std::vector<std::string> opened_;
  std::vector<Page> pages_;
  std::vector<std::thread> threads_;
  std::promise<void> opened_promise_;
  std::shared_future<void> opened_future_ = opened_promise_.get_future().share();
  bool signalled_ = false;
};

class Auth0Test : public ::testing::Test {
 protected:
  Auth0Test();
  ~Auth0Test() override;

  // The settings the page would send: exactly the product table's.
  Auth0Config config() const;
  core::AppHandle app(std::shared_ptr<BrowserOpener> opener) const;
  std::filesystem::path cache_dir() const;

  std::filesystem::path home_;
  std::vector<int> ports_;
  std::unique_ptr<security::testing::ScopedSecurityConfig> security_;
  fakes::FakeIdp idp_;
};

}  // namespace quill::auth0::test

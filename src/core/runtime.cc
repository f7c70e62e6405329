#include "core/runtime.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace quill::core {
namespace {

// A pool that grows when every thread is busy and lets idle threads go. Command tasks may wait
// minutes for a browser, so a fixed pool could starve the calls behind them.
class ElasticPool {
 public:
  explicit ElasticPool(std::size_t max_threads) : max_(max_threads) {}

  void post(std::function<void()> job) {
    std::unique_lock lock(mu_);
    jobs_.push_back(std::move(job));
    // An idle thread claims one job; jobs beyond the idle threads need a thread of their own,
    // or a call could sit queued behind one that waits minutes for the browser.
    if (jobs_.size() > idle_ && threads_ < max_) {
      ++threads_;
      std::thread([this] { loop(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      bool got = cv_.wait_for(lock, std::chrono::seconds(30), [this] { return !jobs_.empty(); });
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: a background task failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "ERROR: a background task failed\n");
      }
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t max_;
};

}  // namespace

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

struct Runtime::Impl {
  ElasticPool workers{256};
  ElasticPool blocking{512};
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {}
Runtime::~Runtime() = default;

Runtime& Runtime::shared() {
  // Never destroyed: detached pool threads may still run while the process exits.
  static Runtime* rt = new Runtime();
  return *rt;
}

void Runtime::spawn(std::function<void()> task) { impl_->workers.post(std::move(task)); }

void Runtime::post_blocking(std::function<void()> job) { impl_->blocking.post(std::move(job)); }

}  // namespace quill::core

/*
 * Passes jobs from posting threads to one worker through a deque guarded by a mutex. The
 * destructor sets a flag under that mutex, wakes the worker and joins it.
 */
#include "core/lane.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace quill::core {

struct SerialLane::Impl {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::thread thread;

  void loop() {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [this] { return !jobs.empty() || stopping; });
      // Waking with no jobs means stopping is set; testing the deque rather than the flag lets
      // queued jobs finish first.
      if (jobs.empty()) return;
      auto job = std::move(jobs.front());
      jobs.pop_front();
      // A job may itself post to this lane, which would deadlock if the mutex were still held.
      lock.unlock();
      try {
        job();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: a queued command failed: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "ERROR: a queued command failed\n");
      }
      job = nullptr;  // released outside the lock: what it held may post to the lane again
      lock.lock();
    }
  }
};

SerialLane::SerialLane() : impl_(std::make_unique<Impl>()) {
  impl_->thread = std::thread([this] { impl_->loop(); });
  // Linux limits thread names to 15 characters; this one has 14.
  pthread_setname_np(impl_->thread.native_handle(), "quill-commands");
}

SerialLane::~SerialLane() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->thread.join();
}

SerialLane& SerialLane::commands() {
  static SerialLane* lane = new SerialLane();
  return *lane;
}

void SerialLane::post(std::function<void()> job) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->jobs.push_back(std::move(job));
  }
  impl_->cv.notify_one();
}

}  // namespace quill::core

#pragma once
// A clock for tests: time moves only when the test says so, and sleeping moves it instead of
// waiting. Install it with ClockOverride for the length of a test.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "util/base/clock.h"

namespace quill {

class ManualClock final : public Clock {
 public:
  using Wall = std::chrono::system_clock::time_point;
  using Mono = std::chrono::steady_clock::time_point;

  // Starts at 2023-11-14T22:13:20Z; the monotonic time starts well away from zero.
  ManualClock()
      : wall_(std::chrono::seconds(1'700'000'000)), mono_(std::chrono::seconds(1'000'000)) {}

  Wall wall_now() override {
    std::lock_guard<std::mutex> l(m_);
    return wall_;
  }
  Mono mono_now() override {
    std::lock_guard<std::mutex> l(m_);
    return mono_;
  }
  // Records the sleep and advances both times by it, then runs the hook (if any), which may
  // change the world the sleeper will see when it wakes.
  void sleep_for(std::chrono::milliseconds d) override {
    std::function<void(std::chrono::milliseconds)> hook;
    {
      std::lock_guard<std::mutex> l(m_);
      sleeps_.push_back(d);
      wall_ += d;
      mono_ += d;
      hook = on_sleep_;
    }
    if (hook) hook(d);
  }

  void set_wall(Wall t) {
    std::lock_guard<std::mutex> l(m_);
    wall_ = t;
  }
  void set_mono(Mono t) {
    std::lock_guard<std::mutex> l(m_);
    mono_ = t;
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard<std::mutex> l(m_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    mono_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
  }
  std::vector<std::chrono::milliseconds> sleeps() const {
    std::lock_guard<std::mutex> l(m_);
    return sleeps_;
  }
  std::chrono::milliseconds total_slept() const {
    std::lock_guard<std::mutex> l(m_);
    std::chrono::milliseconds sum{0};
    for (auto s : sleeps_) sum += s;
    return sum;
  }
  void on_sleep(std::function<void(std::chrono::milliseconds)> hook) {
    std::lock_guard<std::mutex> l(m_);
    on_sleep_ = std::move(hook);
  }

 private:
  mutable std::mutex m_;
  Wall wall_;
  Mono mono_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::function<void(std::chrono::milliseconds)> on_sleep_;
};

// Installs a clock for the process while in scope; the real clock comes back afterwards.
class ClockOverride {
 public:
  explicit ClockOverride(std::shared_ptr<Clock> c) { set_clock_for_testing(std::move(c)); }
  ~ClockOverride() { set_clock_for_testing(nullptr); }
  ClockOverride(const ClockOverride&) = delete;
  ClockOverride& operator=(const ClockOverride&) = delete;
};

}  // namespace quill

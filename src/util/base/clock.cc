#include "util/base/clock.h"

#include <mutex>
#include <thread>

namespace quill {
namespace {

class RealClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall_now() override {
    return std::chrono::system_clock::now();
  }
  std::chrono::steady_clock::time_point mono_now() override {
    return std::chrono::steady_clock::now();
  }
  void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

std::mutex& clock_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Clock>& installed() {
  static std::shared_ptr<Clock> c = std::make_shared<RealClock>();
  return c;
}

std::shared_ptr<Clock> current() {
  std::lock_guard<std::mutex> lock(clock_mutex());
  return installed();
}

// What clock() hands out: each call goes to the clock installed at that moment and keeps it
// alive for the call, so swapping clocks while other threads sleep or read time is safe.
class ForwardingClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall_now() override { return current()->wall_now(); }
  std::chrono::steady_clock::time_point mono_now() override { return current()->mono_now(); }
  void sleep_for(std::chrono::milliseconds d) override { current()->sleep_for(d); }
};

}  // namespace

Clock& clock() {
  static ForwardingClock forwarder;
  return forwarder;
}

void set_clock_for_testing(std::shared_ptr<Clock> c) {
  if (!c) c = std::make_shared<RealClock>();
  std::lock_guard<std::mutex> lock(clock_mutex());
  installed() = std::move(c);
}

}  // namespace quill

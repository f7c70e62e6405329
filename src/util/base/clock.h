#pragma once
// Process-wide clocks and sleep, replaceable by tests so time rules are checked without waiting
// (util/base/manual_clock.h has the test clock).
#include <chrono>
#include <memory>

namespace quill {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  virtual std::chrono::steady_clock::time_point mono_now() = 0;
  virtual void sleep_for(std::chrono::milliseconds d) = 0;
};

Clock& clock();
// Installs a clock for the whole process (tests); nullptr restores the real one.
void set_clock_for_testing(std::shared_ptr<Clock> c);

}  // namespace quill

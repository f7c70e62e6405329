#include "util/base/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "util/base/manual_clock.h"

namespace quill {
namespace {

using namespace std::chrono_literals;

TEST(Clock, ManualClockReplacesTheProcessClockUntilRestored) {
  auto manual = std::make_shared<ManualClock>();
  const auto wall0 = std::chrono::system_clock::time_point(1'700'000'000s);
  {
    ClockOverride guard(manual);
    manual->set_wall(wall0);
    const auto mono0 = clock().mono_now();
    EXPECT_EQ(clock().wall_now(), wall0);

    clock().sleep_for(25ms);
    clock().sleep_for(25ms);
    manual->advance(10s);
    EXPECT_EQ(clock().wall_now(), wall0 + 10s + 50ms);
    EXPECT_EQ(clock().mono_now(), mono0 + 10s + 50ms);
    EXPECT_EQ(manual->sleeps(), (std::vector<std::chrono::milliseconds>{25ms, 25ms}));
    EXPECT_EQ(manual->total_slept(), 50ms);

    // The wall clock may jump (a user changing the date); the monotonic one is set apart.
    manual->set_wall(wall0 - 1h);
    EXPECT_EQ(clock().wall_now(), wall0 - 1h);
    EXPECT_EQ(clock().mono_now(), mono0 + 10s + 50ms);
  }
  // The real clock is back: its wall time is nowhere near the manual one.
  EXPECT_GT(clock().wall_now(), wall0 + 24h * 30);
}

TEST(Clock, SleepHookSeesEachSleep) {
  auto manual = std::make_shared<ManualClock>();
  ClockOverride guard(manual);
  int woken = 0;
  manual->on_sleep([&](std::chrono::milliseconds d) {
    EXPECT_EQ(d, 5ms);
    ++woken;
  });
  for (int i = 0; i < 3; ++i) clock().sleep_for(5ms);
  EXPECT_EQ(woken, 3);
}

TEST(Clock, SwappingWhileOtherThreadsUseItIsSafe) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        clock().wall_now();
        clock().mono_now();
      }
    });
  for (int i = 0; i < 500; ++i) set_clock_for_testing(std::make_shared<ManualClock>());
  set_clock_for_testing(nullptr);
  stop = true;
  for (auto& t : readers) t.join();
  SUCCEED();  // meaningful under a sanitizer: no use of a freed clock
}

}  // namespace
}  // namespace quill

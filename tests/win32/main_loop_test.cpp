// The message pump: tasks from other threads, timers, quit and the end of the loop.
#include <gtest/gtest.h>
#include "platform/win32/win32_api.hpp"

#include <thread>
#include <vector>

#include "platform/win32/win32_main_loop.hpp"

namespace quorv::win32 {
namespace {

TEST(Win32MainLoop, TasksFromOtherThreadsRunOnTheMainThreadInOrder) {
  Win32MainLoop loop;
  std::vector<int> order;
  bool all_on_main = true;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      loop.post([&, i] {
        all_on_main = all_on_main && loop.is_main_thread();
        order.push_back(i);
      });
    }
    loop.post([&] { loop.quit(7); });
  });
  EXPECT_EQ(loop.run(), 7);
  worker.join();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(all_on_main);
  EXPECT_FALSE(loop.post([] {}));  // the loop has ended
}

TEST(Win32MainLoop, TimersRepeatUntilCancelledAndOneShotsRunOnce) {
  Win32MainLoop loop;
  int repeats = 0;
  int once = 0;
  TimerId repeating = 0;
  repeating = loop.add_timer(std::chrono::milliseconds(10), true, [&] {
    if (++repeats == 3) {
      loop.cancel_timer(repeating);
      // Later than three more repeats would take: a cancelled timer that fired again shows.
      loop.add_timer(std::chrono::milliseconds(80), false, [&] { loop.quit(0); });
    }
  });
  loop.add_timer(std::chrono::milliseconds(1), false, [&] { ++once; });
  const TimerId cancelled =
      loop.add_timer(std::chrono::milliseconds(20), false, [&] { once += 100; });
  loop.cancel_timer(cancelled);
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(repeats, 3);
  EXPECT_EQ(once, 1);
}

TEST(Win32MainLoop, ACloseRequestRunsTheTerminationHandler) {
  Win32MainLoop loop;
  loop.set_termination_handler([&] { loop.quit(3); });
  // What `taskkill /PID` does: WM_CLOSE to the process's top-level windows.
  loop.post([] {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM) {
          PostMessageW(window, WM_CLOSE, 0, 0);
          return TRUE;
        },
        0);
  });
  EXPECT_EQ(loop.run(), 3);
}

TEST(Win32MainLoop, TasksLeftWhenTheLoopEndsAreDroppedNotRun) {
  int ran = 0;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  {
    Win32MainLoop loop;
    loop.post([&] { loop.quit(0); });
    loop.post([&ran, held = std::move(held)] { ++ran; });
    EXPECT_EQ(loop.run(), 0);
  }
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace quorv::win32

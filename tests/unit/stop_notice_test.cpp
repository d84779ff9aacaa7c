// What runs when the program ends its background work: a notice that fires on the stop, and waits
// that the stop cuts short — on every platform, including one whose C++ library can lose the
// wake-up std::stop_callback's destructor waits for.
#include "platform/stop_notice.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "clipboard/cycle_wakeup.hpp"
#include "platform/background_tasks.hpp"

namespace quorv {
namespace {

using namespace std::chrono_literals;

TEST(StopNotice, RunsOnceOnTheStoppingThread) {
  std::stop_source source;
  std::atomic<int> runs{0};
  std::thread::id ran_on;
  const StopNotice notice(source.get_token(), [&] {
    ++runs;
    ran_on = std::this_thread::get_id();
  });
  EXPECT_EQ(runs, 0);
  std::thread stopper([&] { source.request_stop(); });
  const auto stopper_id = stopper.get_id();
  stopper.join();
  source.request_stop();  // a second request changes nothing
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ran_on, stopper_id);
}

TEST(StopNotice, RunsAtOnceWhenTheStopCameFirst) {
  std::stop_source source;
  source.request_stop();
  int runs = 0;
  {
    const StopNotice notice(source.get_token(), [&] { ++runs; });
    EXPECT_EQ(runs, 1);
  }
  EXPECT_EQ(runs, 1);
}

TEST(StopNotice, NeverRunsOnceDestroyedOrWithoutAStopSource) {
  std::stop_source source;
  int runs = 0;
  {
    const StopNotice notice(source.get_token(), [&] { ++runs; });
  }
  source.request_stop();
  EXPECT_EQ(runs, 0);

  const StopNotice unstoppable(std::stop_token{}, [&] { ++runs; });
  EXPECT_EQ(runs, 0);
}

TEST(StopNotice, DestroyingItWhileItRunsWaitsForTheRunToEnd) {
  std::stop_source source;
  std::promise<void> entered;
  std::promise<void> may_finish;
  std::atomic<bool> finished{false};
  auto notice = std::make_unique<StopNotice>(source.get_token(), [&] {
    entered.set_value();
    may_finish.get_future().wait();
    finished = true;
  });
  std::thread stopper([&] { source.request_stop(); });
  entered.get_future().wait();
  std::atomic<bool> finished_when_destroyed{false};
  std::thread owner([&] {
    notice.reset();
    finished_when_destroyed = finished.load();
  });
  std::this_thread::sleep_for(50ms);
  may_finish.set_value();
  owner.join();
  stopper.join();
  EXPECT_TRUE(finished_when_destroyed);
}

// A waiter woken by the stop leaves at once, while the stopping thread may still be inside the
// stop callback: where the C++ library loses the wake-up the destructor of a std::stop_callback
// waits for, one round in a few dozen never ended. Many rounds of each wait the program has.
TEST(StopNotice, WaitersWokenByTheStopAlwaysReturn) {
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    std::stop_source source;
    CycleWakeup cycle;
    std::promise<void> waiting;
    std::atomic<int> returned{0};
    std::thread sleeper([&] {
      waiting.set_value();
      if (!wait_unless_stopped(source.get_token(), std::chrono::hours(1))) ++returned;
    });
    std::thread watcher([&] {
      if (!cycle.wait(source.get_token(), std::chrono::hours(1))) ++returned;
    });
    waiting.get_future().wait();
    if (round % 2 == 0) std::this_thread::yield();
    source.request_stop();
    sleeper.join();
    watcher.join();
    ASSERT_EQ(returned, 2) << "round " << round;
  }
}

}  // namespace
}  // namespace quorv

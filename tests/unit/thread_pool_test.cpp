// The owner of the host's background work: it runs what it is given and, when the program ends,
// ends all of it before anything the work uses goes away.
#include "platform/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace quorv {
namespace {

using namespace std::chrono_literals;

TEST(ThreadPool, RunsEveryTaskEvenWithMoreTasksThanWorkers) {
  std::atomic<int> ran{0};
  {
    ThreadPool pool(2);
    std::vector<std::promise<void>> done(20);
    for (auto& promise : done) {
      ASSERT_TRUE(pool.submit("count", [&ran, &promise](std::stop_token) {
        ++ran;
        promise.set_value();
      }));
    }
    for (auto& promise : done) promise.get_future().wait();
  }
  EXPECT_EQ(ran, 20);
}

TEST(ThreadPool, StopEndsLongWaitsAndWaitsForTheirTasks) {
  ThreadPool pool;
  std::promise<void> waiting;
  std::atomic<bool> finished{false};
  std::atomic<bool> slept_whole_hour{true};
  pool.submit("sleeper", [&](std::stop_token stop) {
    waiting.set_value();
    slept_whole_hour = wait_unless_stopped(stop, std::chrono::hours(1));
    std::this_thread::sleep_for(50ms);  // clean-up after the wake-up still completes
    finished = true;
  });
  waiting.get_future().wait();
  pool.stop();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(slept_whole_hour);
  EXPECT_TRUE(pool.stop_token().stop_requested());
}

TEST(ThreadPool, NothingStartsOnceStoppingAndWaitingTasksAreDropped) {
  ThreadPool pool(1);
  std::promise<void> started;
  std::atomic<int> later_runs{0};
  auto dropped = std::make_shared<int>(0);
  pool.submit("blocker", [&started](std::stop_token stop) {
    started.set_value();
    wait_unless_stopped(stop, std::chrono::hours(1));
  });
  started.get_future().wait();
  // The only worker is busy: this one waits its turn, and its turn never comes.
  pool.submit("queued", [&later_runs, dropped](std::stop_token) { ++later_runs; });
  EXPECT_EQ(dropped.use_count(), 2);
  pool.stop();
  EXPECT_EQ(dropped.use_count(), 1);  // destroyed without running
  EXPECT_FALSE(pool.submit("after", [&later_runs](std::stop_token) { ++later_runs; }));
  EXPECT_EQ(later_runs, 0);
}

TEST(ThreadPool, AShortWaitRunsItsCourse) {
  std::stop_source source;
  EXPECT_TRUE(wait_unless_stopped(source.get_token(), 10ms));
  source.request_stop();
  EXPECT_FALSE(wait_unless_stopped(source.get_token(), std::chrono::hours(1)));
}

}  // namespace
}  // namespace quorv

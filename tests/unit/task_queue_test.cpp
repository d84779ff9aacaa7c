// The main-thread task queue every backend's loop runs (GTK, Win32 and the fake alike): order,
// wakes, the end of a batch once a quit is asked, and what an ended loop does with tasks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_platform.hpp"
#include "platform/task_queue.hpp"

namespace quorv {
namespace {

TEST(TaskQueue, OnlyTheFirstTaskSinceABatchAsksForAWake) {
  TaskQueue queue;
  std::vector<std::string> ran;
  EXPECT_EQ(queue.push([&] { ran.push_back("a"); }), TaskQueue::Pushed::Wake);
  EXPECT_EQ(queue.push([&] { ran.push_back("b"); }), TaskQueue::Pushed::Queued);
  // A task posted while the batch runs waits for a wake of its own (a nested loop still gets it).
  EXPECT_EQ(queue.push([&] {
    ran.push_back("c");
    EXPECT_EQ(queue.push([&] { ran.push_back("d"); }), TaskQueue::Pushed::Wake);
  }),
            TaskQueue::Pushed::Queued);
  EXPECT_EQ(queue.run_batch([] { return false; }), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(queue.run_batch([] { return false; }), 1u);
  EXPECT_EQ(ran.back(), "d");
}

TEST(TaskQueue, AQuitAskedInABatchStopsItAndTheRestIsDroppedWithTheLoop) {
  TaskQueue queue;
  bool quit = false;
  std::vector<std::string> ran;
  auto held = std::make_shared<int>(0);
  queue.push([&] { ran.push_back("a"); });
  queue.push([&] {
    ran.push_back("quit");
    quit = true;
  });
  queue.push([&, held] { ran.push_back("after the quit"); });
  EXPECT_EQ(queue.run_batch([&] { return quit; }), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "quit"}));
  EXPECT_EQ(held.use_count(), 2);
  queue.close();
  EXPECT_EQ(held.use_count(), 1) << "a dropped task is destroyed when the loop ends";
  EXPECT_EQ(queue.push([&] { ran.push_back("late"); }), TaskQueue::Pushed::Refused);
  EXPECT_EQ(queue.run_batch([] { return false; }), 0u);
  EXPECT_EQ(ran.size(), 2u);
}

TEST(TaskQueue, TasksFromOtherThreadsKeepTheirOrder) {
  TaskQueue queue;
  std::vector<int> ran;
  std::thread poster([&] {
    for (int i = 0; i < 200; ++i) queue.push([&ran, i] { ran.push_back(i); });
  });
  poster.join();
  while (!queue.empty()) queue.run_batch([] { return false; });
  ASSERT_EQ(ran.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

// The fake loop runs the same queue, so the host's tests see the rule the real loops follow.
TEST(TaskQueue, TheFakeLoopStopsAtAQuitLikeTheRealOnes) {
  fake::FakeMainLoop loop;
  std::vector<std::string> ran;
  loop.post([&] { ran.push_back("a"); });
  loop.post([&] { EXPECT_TRUE(loop.quit(0)); });
  loop.post([&] { ran.push_back("after the quit"); });
  EXPECT_EQ(loop.run_pending(), 2);
  EXPECT_EQ(ran, std::vector<std::string>{"a"});
  loop.end();
  EXPECT_FALSE(loop.post([] {}));
}

}  // namespace
}  // namespace quorv

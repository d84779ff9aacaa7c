#include "conversion_slots.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

namespace quorv::service {
namespace {

using Refusal = ConversionSlots::Refusal;

// Waits for a lease on another thread; `give_up` ends the wait.
struct Waiter {
  std::atomic<bool> give_up{false};
  std::future<ConversionSlots::Admission> admission;
  Waiter(ConversionSlots& slots, std::int64_t user) {
    admission = std::async(std::launch::async, [&slots, user, this] {
      return slots.acquire(user, [this] { return give_up.load(); });
    });
  }
  // Whether the wait ended with a lease, which is then held until the waiter goes.
  bool granted() {
    result.emplace(admission.get());
    return result->lease.has_value();
  }
  std::optional<ConversionSlots::Admission> result;
};

TEST(ConversionSlots, OneUserGetsItsShareAndAnotherUserIsNotKeptWaiting) {
  ConversionSlots slots({.workers = 4, .per_user_running = 2});
  auto a1 = slots.acquire(1);
  auto a2 = slots.acquire(1);
  ASSERT_TRUE(a1.lease && a2.lease);
  // User 1 holds its share; its third conversion waits although workers are free...
  Waiter a3(slots, 1);
  // ...while user 2 starts at once.
  auto b1 = slots.acquire(2);
  ASSERT_TRUE(b1.lease);
  EXPECT_EQ(slots.running(), 3);
  EXPECT_EQ(a3.admission.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  a1.lease.reset();  // a worker of user 1 is free again
  EXPECT_TRUE(a3.granted());
}

TEST(ConversionSlots, AFreedWorkerGoesToTheUserRunningFewest) {
  ConversionSlots slots({.workers = 2, .per_user_running = 2});
  auto a1 = slots.acquire(1);
  auto a2 = slots.acquire(1);
  ASSERT_TRUE(a1.lease && a2.lease);
  Waiter a3(slots, 1);  // waits first...
  while (slots.waiting() != 1) std::this_thread::yield();
  Waiter b1(slots, 2);  // ...but user 2 runs nothing
  while (slots.waiting() != 2) std::this_thread::yield();
  a1.lease.reset();
  EXPECT_TRUE(b1.granted());
  EXPECT_EQ(a3.admission.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  a2.lease.reset();
  EXPECT_TRUE(a3.granted());
}

TEST(ConversionSlots, RefusesTooManyAndStopsWaitingWhenAsked) {
  ConversionSlots slots({.workers = 1, .per_user_running = 1, .per_user_queued = 2});
  auto running = slots.acquire(7);
  ASSERT_TRUE(running.lease);
  Waiter waiting(slots, 7);
  while (slots.waiting() != 1) std::this_thread::yield();
  // The user's second conversion waits; a third is refused at once.
  const auto third = slots.acquire(7);
  EXPECT_FALSE(third.lease);
  EXPECT_EQ(third.refusal, Refusal::too_many);
  waiting.give_up = true;
  const auto given_up = waiting.admission.get();
  EXPECT_FALSE(given_up.lease);
  EXPECT_EQ(given_up.refusal, Refusal::stopped);
  EXPECT_EQ(slots.running(), 1);
}

TEST(ConversionSlots, WaitingIsBoundedInNumberAndTime) {
  ConversionSlots slots({.workers = 1, .per_user_running = 1, .max_waiting = 1});
  auto running = slots.acquire(1);
  Waiter first(slots, 2);
  while (slots.waiting() != 1) std::this_thread::yield();
  // One waits already: another user's conversion is refused at once.
  EXPECT_EQ(slots.acquire(3).refusal, Refusal::busy);
  first.give_up = true;
  EXPECT_FALSE(first.granted());

  ConversionSlots brief({.workers = 1, .max_wait = std::chrono::milliseconds(200)});
  auto busy = brief.acquire(1);
  const auto late = brief.acquire(2);
  EXPECT_FALSE(late.lease);
  EXPECT_EQ(late.refusal, Refusal::waited_too_long);
}

}  // namespace
}  // namespace quorv::service

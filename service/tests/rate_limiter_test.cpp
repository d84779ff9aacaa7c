#include "rate_limiter.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace quorv::service {
namespace {

class SteppedClock final : public Clock {
 public:
  std::int64_t now() const override { return now_; }
  void advance(std::int64_t seconds) { now_ += seconds; }

 private:
  std::atomic<std::int64_t> now_{1'000'000};
};

TEST(RateLimiter, WaitsDoubleAfterTheFreeFailuresUpToAMinutePerClientAndName) {
  SteppedClock clock;
  RateLimiter limiter(clock, 3, 15 * 60);
  // Each entry: the wait after that many failures of one name from one client.
  const std::int64_t expected[] = {0, 0, 0, 1, 2, 4, 8, 16, 32, 60, 60};
  for (int failures = 1; failures <= 11; ++failures) {
    limiter.record_failure("alice", "10.0.0.1");
    EXPECT_EQ(limiter.blocked_for("alice", "10.0.0.1"), expected[failures - 1]) << failures;
    // The owner signing in from elsewhere is not held by it.
    EXPECT_EQ(limiter.blocked_for("alice", "10.0.1.1"), 0) << failures;
    clock.advance(expected[failures - 1]);
  }
  // Never locked for long: after the longest wait the client may try again.
  clock.advance(60);
  EXPECT_EQ(limiter.blocked_for("alice", "10.0.0.1"), 0);
  // Failures spread over many clients hold none of them, nor another name.
  for (int i = 0; i < 30; ++i) limiter.record_failure("bob", "10.0.2." + std::to_string(i));
  EXPECT_EQ(limiter.blocked_for("bob", "10.0.3.1"), 0);
  EXPECT_EQ(limiter.blocked_for("carol", "10.0.0.1"), 0);
  // A successful sign-in clears the name for its client.
  limiter.record_failure("alice", "10.0.0.1");
  EXPECT_GT(limiter.blocked_for("alice", "10.0.0.1"), 0);
  limiter.clear("alice", "10.0.0.1");
  EXPECT_EQ(limiter.blocked_for("alice", "10.0.0.1"), 0);
}

TEST(RateLimiter, SignUpsAreCountedPerClientAndHour) {
  SteppedClock clock;
  RateLimiter limiter(clock, 3, 15 * 60, 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow_sign_up("10.0.0.1")) << i;
  EXPECT_FALSE(limiter.allow_sign_up("10.0.0.1"));
  EXPECT_TRUE(limiter.allow_sign_up("10.0.0.2"));
  clock.advance(3600);
  EXPECT_TRUE(limiter.allow_sign_up("10.0.0.1"));
}

TEST(RateLimiter, OneClientGuessingManyNamesWaitsLonger) {
  SteppedClock clock;
  RateLimiter limiter(clock, 2, 15 * 60);
  for (int i = 0; i < 8; ++i) limiter.record_failure("name" + std::to_string(i), "10.0.0.9");
  EXPECT_EQ(limiter.blocked_for("fresh", "10.0.0.9"), 0);  // 4 x 2 free failures per client
  for (int i = 0; i < 12; ++i) limiter.record_failure("more" + std::to_string(i), "10.0.0.9");
  EXPECT_EQ(limiter.blocked_for("fresh", "10.0.0.9"), 15 * 60);  // up to the whole window
  EXPECT_EQ(limiter.blocked_for("fresh", "10.0.0.10"), 0);
  // Failures are forgotten after a quiet window.
  clock.advance(15 * 60);
  EXPECT_EQ(limiter.blocked_for("fresh", "10.0.0.9"), 0);
}

}  // namespace
}  // namespace quorv::service

/*
 * Runs real child processes through run_process and checks how each limit ends them and how the
 * result reports it. The process limits hold a time limit, a memory cap and a should_stop
 * callback, and are passed in together. hit_limit(limits) must be true only when a limit ended the
 * child. It stays false when the caller gave up or the program simply failed.
 */
#include "subprocess.hpp"

#include "process_probe.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

namespace quorv::service {
namespace {

// `$!` prints the background sleep's process id, and `wait` keeps the shell alive past the 500 ms
// limit. The grandchild also dies only if the kill reaches the whole group and not just the shell.
TEST(RunProcess, TimeLimitKillsTheWholeProcessGroup) {
  ProcessLimits limits;
  limits.timeout = std::chrono::milliseconds(500);
  // The shell starts a grandchild that would outlive it and keeps the output open.
  const auto r = run_process({"sh", "-c", "sleep 300 & echo $!; wait"}, {}, limits);
  ASSERT_TRUE(r.started) << r.spawn_error;
  EXPECT_TRUE(r.timed_out);
  EXPECT_TRUE(r.hit_limit(limits));
  // The output is the id followed by a newline; stoi stops at the newline, so only the number is
  // read.
  const pid_t grandchild = std::stoi(r.out);
  EXPECT_TRUE(test::process_ends_within(grandchild, std::chrono::seconds(20))) << grandchild;
}

// should_stop is polled while the child runs and flips to true about 200 ms in. The result counts
// as stopped, not timed out, and a caller giving up is not counted as a limit.
TEST(RunProcess, StopsWhenTheCallerGivesUp) {
  std::atomic<bool> give_up{false};
  ProcessLimits limits;
  limits.timeout = std::chrono::minutes(5);
  limits.should_stop = [&] { return give_up.load(); };
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    give_up = true;
  });
  const auto r = run_process({"sleep", "300"}, {}, limits);
  later.join();
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.timed_out);
  EXPECT_FALSE(r.hit_limit(limits));
  EXPECT_EQ(r.signal, SIGKILL);
}

// A 16 MiB cap (16 << 20) makes pandoc fail, and hit_limit must still tell that apart from an
// ordinary nonzero exit. At 768 MiB the same input converts normally.
TEST(RunProcess, MemoryLimitEndsTheChildAndIsRecognised) {
  ProcessLimits limits;
  limits.timeout = std::chrono::seconds(60);
  limits.memory_bytes = 16u << 20;  // far less than pandoc's runtime needs to start
  const auto starved = run_process({"pandoc", "-f", "markdown", "-t", "html"}, "# x\n", limits);
  ASSERT_TRUE(starved.started) << starved.spawn_error;
  EXPECT_NE(starved.exit_code, 0);
  EXPECT_TRUE(starved.hit_limit(limits)) << starved.exit_code << " " << starved.err;

  limits.memory_bytes = 768u << 20;
  const auto fed = run_process({"pandoc", "-f", "markdown", "-t", "html"}, "# x\n", limits);
  EXPECT_EQ(fed.exit_code, 0) << fed.err;
  EXPECT_NE(fed.out.find("<h1"), std::string::npos);
  EXPECT_FALSE(fed.hit_limit(limits));
}

// The memory limit is set, but a plain exit 3 must not be read as hitting it. A program that
// cannot be found never starts, and its name appears in spawn_error.
TEST(RunProcess, AFailureWithoutLimitsIsNotTakenForOne) {
  ProcessLimits limits;
  limits.memory_bytes = 768u << 20;
  const auto r = run_process({"sh", "-c", "echo broken >&2; exit 3"}, {}, limits);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.hit_limit(limits));
  const auto missing = run_process({"quorv-no-such-program"}, {}, limits);
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.spawn_error.find("quorv-no-such-program"), std::string::npos);
}

}  // namespace
}  // namespace quorv::service

#pragma once
// Runs a program directly (no shell) with text on its standard input, collecting its output. The
// child runs in its own process group under memory, CPU and file-size limits, dies with the
// service (even on kill -9), and its whole group is killed when it takes too long or the caller
// gives up on it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::service {

struct ProcessLimits {
  std::chrono::milliseconds timeout{60'000};
  // The child's data segment (heap and private mappings); 0 leaves it unlimited.
  std::size_t memory_bytes = 0;
  std::size_t max_output = 64u << 20;
  // Asked about every 100 ms while the child runs; true kills it (the client left, the service
  // stops).
  std::function<bool()> should_stop;
};

struct ProcessResult {
  bool started = false;
  bool timed_out = false;
  bool stopped = false;  // killed because should_stop said so
  int exit_code = -1;    // -1 when it did not exit normally
  int signal = 0;        // the signal that ended it, if any
  std::string out;
  std::string err;
  std::string spawn_error;

  // Ended by one of its limits: the time limit, or (with a memory limit set) a failure that
  // running out of memory causes.
  bool hit_limit(const ProcessLimits& limits) const;
};

ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input,
                          const ProcessLimits& limits);

inline ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input,
                                 std::chrono::milliseconds timeout,
                                 std::size_t max_output = 64u << 20) {
  ProcessLimits limits;
  limits.timeout = timeout;
  limits.max_output = max_output;
  return run_process(argv, input, limits);
}

}  // namespace quorv::service
